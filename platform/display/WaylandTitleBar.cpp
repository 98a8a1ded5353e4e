// SPDX-License-Identifier: MIT
#include "WaylandTitleBar.h"

#include <Font.h>
#include <Painter.h>


namespace {

// The close box: a square at the tab's left, inset from its edges.
constexpr float kCloseLeft = 5;
constexpr float kCloseTop = 5;
constexpr float kCloseSide = 12;
// Where the title starts, right of the close box.
constexpr float kTitleLeft = kCloseLeft + kCloseSide + 8;
// The tab of a window without the keyboard is drawn paler, towards grey.
constexpr float kInactiveMix = 0.55f;
constexpr uint32 kInactiveGrey = 0xd8d8d8;


// Blends each channel linearly, so an amount of 0 gives color and 1 gives with; the result is
// opaque.
rgb_color
mixed(uint32 color, uint32 with, float amount)
{
	const rgb_color a = Framebuffer::Unpack(color);
	const rgb_color b = Framebuffer::Unpack(with);
	// The uint8 operands promote to int, so the difference may be negative, and 0.5 rounds to
	// nearest: 255 towards 216 at 0.55 gives 234.
	auto mix = [amount](uint8 x, uint8 y) { return uint8(x + (y - x) * amount + 0.5f); };
	return rgb_color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), 255};
}

} // namespace


// commit_pending() calls this under the window's lock when the bar is dirty or its width differs
// from the staging copy's.
void
draw_wayland_title_bar(Framebuffer* out, int32 width, const std::string& title, bool active,
	const DisplayWindowParams& params)
{
	out->Resize(width, kWaylandTitleBarHeight);
	Painter painter(*out);
	const float right = float(width - 1);
	const float bottom = float(kWaylandTitleBarHeight - 1);
	painter.SetHighColor(active ? Framebuffer::Unpack(params.tabColor)
								: mixed(params.tabColor, kInactiveGrey, kInactiveMix));
	painter.FillRect(BRect(0, 0, right, bottom));
	const rgb_color frame = Framebuffer::Unpack(params.tabFrameColor);
	painter.SetHighColor(frame);
	painter.StrokeLine(BPoint(0, bottom), BPoint(right, bottom));

	// Rect edges are inclusive, hence the - 1: the box covers pixels 5 to 16 both ways.
	const BRect box(kCloseLeft, kCloseTop, kCloseLeft + kCloseSide - 1, kCloseTop + kCloseSide - 1);
	painter.SetHighColor(rgb_color{255, 255, 255, 255});
	painter.FillRect(box.InsetByCopy(1, 1));
	painter.SetHighColor(frame);
	painter.StrokeRect(box);

	painter.SetFont(*be_bold_font);
	painter.SetHighColor(Framebuffer::Unpack(params.tabTextColor));
	painter.SetLowColor(Framebuffer::Unpack(params.tabColor));
	font_height height;
	be_bold_font->GetHeight(&height);
	// Centres ascent plus descent in the bar: with 10 and 3, the baseline is (22 + 10 - 3) / 2 =
	// 14.5, leaving 4.5 above and below.
	const float baseline = (float(kWaylandTitleBarHeight) + height.ascent - height.descent) / 2;
	painter.DrawString(title.c_str(), int32(title.size()), BPoint(kTitleLeft, baseline));
}


bool
wayland_title_bar_closes(BPoint where)
{
	// Half-open, so 5 up to but not including 17 matches the drawn box, fractional positions
	// included.
	return where.x >= kCloseLeft && where.x < kCloseLeft + kCloseSide && where.y >= kCloseTop
		&& where.y < kCloseTop + kCloseSide;
}
