// SPDX-License-Identifier: MIT
// A box: a frame that groups other views, with an optional label set into
// its top border. B_FANCY_BORDER draws an etched line, B_PLAIN_BORDER a
// single line, B_NO_BORDER nothing (the label still shows).
//
// Lives on its window's thread and locks nothing.
#ifndef _BOX_H
#define _BOX_H

#include <string>

#include <View.h>

class BBox : public BView {
public:
	BBox(BRect frame, const char* name = NULL, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
		border_style border = B_FANCY_BORDER);
	virtual ~BBox();

	virtual void SetBorder(border_style border);
	border_style Border() const;
	// NULL or "" removes the label.
	virtual void SetLabel(const char* label);
	const char* Label() const;
	// The part inside the border and below the label, where children go.
	BRect InnerFrame() const;

	// Takes the parent's view colour, as a box sits on its panel.
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void FrameResized(float width, float height) override;

private:
	float _TopBorderOffset() const;

	border_style fBorder;
	std::string fLabel;
};

#endif // _BOX_H
