#include <ViewRecorder.h>

#include <algorithm>

#include <View.h>


ViewRecorder::ViewRecorder(BView* view)
	:
	fView(view)
{
	fView->fRecorder = this;
}


ViewRecorder::~ViewRecorder()
{
	// The view clears fView when it goes first.
	if (fView != nullptr && fView->fRecorder == this)
		fView->fRecorder = nullptr;
}


size_t
ViewRecorder::Count(DrawCall::Kind kind) const
{
	return std::count_if(fCalls.begin(), fCalls.end(),
		[kind](const DrawCall& call) { return call.kind == kind; });
}
