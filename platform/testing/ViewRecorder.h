// Test seam: records the drawing calls a view makes, in order, with their
// arguments as the view passed them (before any rounding by the painter).
//
// Install one on a view for the length of a test; the view still draws
// normally. Used on the view's own thread (the window's, or the test's when
// the view is not in a running window).
#ifndef _VIEW_RECORDER_H
#define _VIEW_RECORDER_H

#include <string>
#include <vector>

#include <GraphicsDefs.h>
#include <Rect.h>

class BView;

struct DrawCall {
	enum Kind {
		kSetDrawingMode,
		kSetHighColor,
		kSetLowColor,
		kStrokeRect,
		kFillRect,
		kStrokeLine,
		kStrokeEllipse,
		kFillEllipse,
		kInvertRect,
		kDrawString,
		kInvalidate,
	};

	explicit DrawCall(Kind kind, BRect rect = BRect(), rgb_color color = rgb_color{})
		: kind(kind), rect(rect), color(color)
	{
	}

	Kind kind;
	BRect rect;          // rectangles; for lines, (start, end)
	rgb_color color;     // colours
	drawing_mode mode = B_OP_COPY;
	bool solidHigh = true; // pattern was B_SOLID_HIGH
	std::string text;    // strings
};

class ViewRecorder {
public:
	explicit ViewRecorder(BView* view);
	~ViewRecorder();

	ViewRecorder(const ViewRecorder&) = delete;
	ViewRecorder& operator=(const ViewRecorder&) = delete;

	const std::vector<DrawCall>& Calls() const { return fCalls; }
	size_t Count(DrawCall::Kind kind) const;
	void Clear() { fCalls.clear(); }

private:
	friend class BView;

	void _Record(const DrawCall& call) { fCalls.push_back(call); }

	BView* fView;
	std::vector<DrawCall> fCalls;
};

#endif // _VIEW_RECORDER_H
