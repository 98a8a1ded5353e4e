// SPDX-License-Identifier: MIT
#include "RTColorControl.h"


namespace {

const float kCellSize = 6.0f;

} // namespace


RTColorControl::RTColorControl(BPoint leftTop, BMessage* message) :
	BColorControl(leftTop, B_CELLS_32x8, kCellSize, "ColorControl", message, false)
{
}


RTColorControl::~RTColorControl()
{
}


void
RTColorControl::SetValue(int32 value)
{
	// The qualified name matters: a plain SetValue(value) would call this override again without
	// end.
	BColorControl::SetValue(value);
	// NULL sends the message given at construction.
	Invoke(NULL);
}
