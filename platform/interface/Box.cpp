// SPDX-License-Identifier: MIT
#include <Box.h>

#include <cmath>

#include "ControlLook.h"
#include "ViewLabel.h"

namespace {

// Where the label starts along the top border, and the space kept clear of
// the line on each side of it.
constexpr float kLabelInset = 10;
constexpr float kLabelGap = 3;

}


BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border) :
	BView(frame, name, resizingMode, flags | B_FRAME_EVENTS),
	fBorder(border)
{
	SetViewColor(ControlLook::PanelColor());
	SetLowColor(ControlLook::PanelColor());
}


BBox::~BBox() = default;


void
BBox::SetBorder(border_style border)
{
	if (border == fBorder)
		return;
	fBorder = border;
	Invalidate();
}


border_style
BBox::Border() const
{
	return fBorder;
}


void
BBox::SetLabel(const char* label)
{
	set_view_label(this, fLabel, label);
}


const char*
BBox::Label() const
{
	return fLabel.empty() ? nullptr : fLabel.c_str();
}


// The top line runs through the middle of the label's capitals.
float
BBox::_TopBorderOffset() const
{
	if (fLabel.empty())
		return 0;
	font_height fh;
	GetFontHeight(&fh);
	return std::floor(fh.ascent / 2 + 0.5f);
}


BRect
BBox::InnerFrame() const
{
	BRect inner = Bounds();
	float border = fBorder == B_FANCY_BORDER ? 2 : (fBorder == B_PLAIN_BORDER ? 1 : 0);
	inner.InsetBy(border, border);
	if (!fLabel.empty()) {
		font_height fh;
		GetFontHeight(&fh);
		inner.top = std::ceil(fh.ascent + fh.descent);
	}
	return inner;
}


void
BBox::AttachedToWindow()
{
	ControlLook::TakeParentColor(this);
}


void
BBox::Draw(BRect)
{
	BRect frame = Bounds();
	frame.top += _TopBorderOffset();
	switch (fBorder) {
		case B_FANCY_BORDER:
			ControlLook::DrawEtchedRect(this, frame);
			break;
		case B_PLAIN_BORDER:
			ControlLook::DrawPlainRect(this, frame);
			break;
		case B_NO_BORDER:
			break;
	}
	if (fLabel.empty())
		return;

	// Clear the border behind the label, then write it.
	font_height fh;
	GetFontHeight(&fh);
	float width = StringWidth(fLabel.c_str());
	BRect behind(kLabelInset - kLabelGap, 0, kLabelInset + width + kLabelGap - 1,
		std::ceil(fh.ascent + fh.descent));
	SetHighColor(ViewColor());
	FillRect(behind);
	float baseline = std::floor(fh.ascent + 0.5f);
	ControlLook::DrawLabel(this, fLabel.c_str(), kLabelInset, baseline, ControlLook::kEnabled);
}


void
BBox::FrameResized(float, float)
{
	// The right and bottom lines move with the frame.
	Invalidate();
}
