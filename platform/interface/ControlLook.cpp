// SPDX-License-Identifier: MIT
#include "ControlLook.h"

#include <cmath>

#include <InterfaceDefs.h>
#include <View.h>
#include <Window.h>

namespace {

// The palette. A calm light grey panel with dark text and a blue accent.
constexpr rgb_color kPanel = {216, 216, 216, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kAccent = {0, 96, 200, 255};
constexpr rgb_color kDocument = {255, 255, 255, 255};
constexpr rgb_color kBorder = {128, 128, 128, 255};
constexpr rgb_color kShine = {255, 255, 255, 255};
constexpr rgb_color kShadow = {128, 128, 128, 255};
constexpr rgb_color kDesktop = {51, 102, 152, 255};
constexpr rgb_color kMenuSelection = {160, 184, 220, 255};
constexpr rgb_color kWindowTab = {255, 203, 0, 255};
// How far disabled text fades towards the panel.
constexpr float kDisabledTextFade = 0.55f;

// Shades of the bevels, tuned against the 216 grey of the panel.
constexpr rgb_color kButtonTop = {246, 246, 246, 255};
constexpr rgb_color kButtonBottom = {214, 214, 214, 255};
constexpr rgb_color kPressedTop = {184, 184, 184, 255};
constexpr rgb_color kPressedBottom = {204, 204, 204, 255};
constexpr rgb_color kDisabledFace = {228, 228, 228, 255};
constexpr rgb_color kDisabledBorder = {176, 176, 176, 255};
constexpr rgb_color kDefaultBorder = {64, 64, 64, 255};
constexpr rgb_color kFieldShadow = {140, 140, 140, 255};
constexpr rgb_color kFieldShine = {236, 236, 236, 255};
constexpr rgb_color kEtchDark = {160, 160, 160, 255};
constexpr rgb_color kEtchLight = {248, 248, 248, 255};
constexpr rgb_color kPlainBoxBorder = {152, 152, 152, 255};
constexpr rgb_color kMarkOn = {36, 36, 36, 255};

// Rows below which a bevel has no room for a second ring.
constexpr float kRoomForDoubleRing = 17;


// A one-pixel frame whose corner pixels are softened into the background,
// so buttons read as slightly rounded.
void
StrokeSoftRect(BView* view, BRect rect, rgb_color color)
{
	view->SetHighColor(color);
	// Too narrow or flat to have pixels between its corners: the shortened lines below would run
	// backwards, so the whole frame is stroked at full strength instead.
	if (rect.Width() < 2 || rect.Height() < 2) {
		view->StrokeRect(rect);
		return;
	}
	view->StrokeLine(BPoint(rect.left + 1, rect.top), BPoint(rect.right - 1, rect.top));
	view->StrokeLine(BPoint(rect.left + 1, rect.bottom), BPoint(rect.right - 1, rect.bottom));
	view->StrokeLine(BPoint(rect.left, rect.top + 1), BPoint(rect.left, rect.bottom - 1));
	view->StrokeLine(BPoint(rect.right, rect.top + 1), BPoint(rect.right, rect.bottom - 1));
	// The view colour stands for the background here. A border of 128 on a panel of 216 gives
	// corners of 128 + 88 * 0.6 = 180.8, so 181.
	view->SetHighColor(ControlLook::Mix(color, view->ViewColor(), 0.6f));
	for (BPoint corner : {rect.LeftTop(), rect.RightTop(), rect.LeftBottom(), rect.RightBottom()})
		view->StrokeLine(corner, corner);
}

}


rgb_color
ControlLook::Color(color_which which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
		case B_MENU_BACKGROUND_COLOR:
		case B_CONTROL_BACKGROUND_COLOR:
			return kPanel;
		case B_WINDOW_TAB_COLOR:
			return kWindowTab;
		case B_KEYBOARD_NAVIGATION_COLOR:
		case B_CONTROL_HIGHLIGHT_COLOR:
			return kAccent;
		case B_DESKTOP_COLOR:
			return kDesktop;
		case B_MENU_SELECTION_BACKGROUND_COLOR:
			return kMenuSelection;
		case B_DOCUMENT_BACKGROUND_COLOR:
			return kDocument;
		case B_CONTROL_BORDER_COLOR:
			return kBorder;
		case B_SHINE_COLOR:
			return kShine;
		case B_SHADOW_COLOR:
			return kShadow;
		case B_MENU_ITEM_TEXT_COLOR:
		case B_MENU_SELECTED_ITEM_TEXT_COLOR:
		case B_PANEL_TEXT_COLOR:
		case B_DOCUMENT_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
		// ui_color() casts whatever number it is given, so values outside the enum arrive here and
		// get the text colour.
		default:
			return kText;
	}
}


rgb_color
ControlLook::PanelColor()
{
	return kPanel;
}


rgb_color
ControlLook::TextColor()
{
	return kText;
}


rgb_color
ControlLook::DisabledTextColor()
{
	// Black moved 0.55 of the way to 216 is 118.8, so each colour channel becomes 119. It is
	// worked out against the standard panel, whatever the view's own colour is.
	return Mix(kText, kPanel, kDisabledTextFade);
}


rgb_color
ControlLook::FocusColor()
{
	return kAccent;
}


rgb_color
ControlLook::FieldColor()
{
	return kDocument;
}


rgb_color
ControlLook::SelectionColor()
{
	return kMenuSelection;
}


rgb_color
ControlLook::BorderColor()
{
	return kBorder;
}


rgb_color
ControlLook::Mix(rgb_color from, rgb_color to, float amount)
{
	auto mix = [amount](uint8 a, uint8 b) {
		// The difference is taken in float, so it may be negative: from 246 to 214 at 0.5 is 246 -
		// 16 = 230.
		float value = a + (static_cast<float>(b) - a) * amount;
		// An amount outside 0 to 1 overshoots the end colours. It is clamped before the cast,
		// because a float outside the range of uint8 has no defined conversion.
		return static_cast<uint8>(std::lround(std::fmin(255.0f, std::fmax(0.0f, value))));
	};
	return make_color(mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue),
		mix(from.alpha, to.alpha));
}


void
ControlLook::TakeParentColor(BView* view)
{
	BView* parent = view->Parent();
	rgb_color color = parent != nullptr ? parent->ViewColor() : PanelColor();
	// The transparent colour is a sentinel, not a shade: copied, it would stop this view's own
	// background from being erased. The colour is read once, so a parent that changes later is not
	// followed until this is called again.
	if (color == B_TRANSPARENT_COLOR)
		color = PanelColor();
	view->SetViewColor(color);
	view->SetLowColor(color);
}


bool
ControlLook::ShowsFocus(const BView* view)
{
	// The window is tested before it is asked whether it is active, since a detached view has
	// none.
	return view != nullptr && view->IsFocus() && view->Window() != nullptr
		&& view->Window()->IsActive();
}


float
ControlLook::BaselineFor(const BView* view, BRect rect)
{
	font_height height;
	view->GetFontHeight(&height);
	// The rect includes its last row, hence the + 1: rows 0 to 19 have their centre at 10. With
	// ascent 12 and descent 3 the baseline is floor(10 + 4.5 + 0.5) = 15, a whole row.
	float centre = (rect.top + rect.bottom + 1) / 2;
	return std::floor(centre + (height.ascent - height.descent) / 2 + 0.5f);
}


BRect
ControlLook::DrawButton(BView* view, BRect rect, uint32 flags)
{
	bool enabled = (flags & kEnabled) != 0;
	// A disabled button shows neither press nor focus, whatever the flags say. Default still
	// counts, so a disabled default button keeps its ring, only paler.
	bool pressed = (flags & kPressed) != 0 && enabled;
	bool focused = (flags & kFocused) != 0 && enabled;
	bool isDefault = (flags & kDefault) != 0;
	bool roomy = rect.Height() >= kRoomForDoubleRing;

	// The outer ring says default (dark) or focus (blue) or neither; a
	// roomy button that is both gets the dark ring outside the blue one.
	BRect inside = rect;
	// Each ring moves inside in by a pixel. A roomy button gives up two pixels a side when it is
	// default, focused or both, and one when neither. A lower one gives up one, or two when it is
	// both.
	if (isDefault) {
		StrokeSoftRect(view, inside, enabled ? kDefaultBorder : kDisabledBorder);
		inside.InsetBy(1, 1);
		if (roomy && !focused) {
			view->StrokeRect(inside);
			inside.InsetBy(1, 1);
		}
	}
	if (focused) {
		if (isDefault) {
			view->SetHighColor(FocusColor());
			view->StrokeRect(inside);
		} else {
			StrokeSoftRect(view, inside, FocusColor());
		}
		inside.InsetBy(1, 1);
		if (roomy && !isDefault) {
			view->StrokeRect(inside);
			inside.InsetBy(1, 1);
		}
	} else if (!isDefault) {
		StrokeSoftRect(view, inside, enabled ? kBorder : kDisabledBorder);
		inside.InsetBy(1, 1);
	}
	// The insets can use up a tiny button: a rect one unit wide is inverted after a single inset.
	// The caller then gets an invalid rect and must not count on room for a label.
	if (!inside.IsValid())
		return inside;

	// The face: a soft vertical gradient, turned over while pressed.
	rgb_color top = pressed ? kPressedTop : kButtonTop;
	rgb_color bottom = pressed ? kPressedBottom : kButtonBottom;
	// Height is the distance from the first row to the last, so the last row gets the bottom
	// colour exactly. For a height of 16, the row 8 below the top is mixed at 0.5. A single row
	// has height 0 and takes the top colour, avoiding a division by zero.
	float rows = inside.Height();
	for (float y = inside.top; y <= inside.bottom; y++) {
		float amount = rows > 0 ? (y - inside.top) / rows : 0;
		view->SetHighColor(enabled ? Mix(top, bottom, amount) : kDisabledFace);
		view->StrokeLine(BPoint(inside.left, y), BPoint(inside.right, y));
	}
	// Painted after the gradient, as it replaces the first row of the face with a white highlight.
	// A pressed, disabled or low button goes without.
	if (enabled && !pressed && roomy) {
		view->SetHighColor(255, 255, 255);
		view->StrokeLine(inside.LeftTop(), inside.RightTop());
	}
	return inside;
}


void
ControlLook::DrawFieldFrame(BView* view, BRect rect, uint32 flags)
{
	// The focus frame takes the place of the bevel. A disabled field falls through to the pale
	// bevel even when it is flagged as focused.
	if ((flags & kFocused) != 0 && (flags & kEnabled) != 0) {
		view->SetHighColor(FocusColor());
		view->StrokeRect(rect);
		return;
	}
	bool enabled = (flags & kEnabled) != 0;
	view->SetHighColor(enabled ? kFieldShadow : kDisabledBorder);
	view->StrokeLine(rect.LeftBottom(), rect.LeftTop());
	view->StrokeLine(rect.LeftTop(), rect.RightTop());
	view->SetHighColor(enabled ? kFieldShine : kDisabledFace);
	// The light lines start one pixel in from the ends of the dark ones, so the top right and
	// bottom left corners stay dark.
	view->StrokeLine(BPoint(rect.right, rect.top + 1), rect.RightBottom());
	view->StrokeLine(rect.RightBottom(), BPoint(rect.left + 1, rect.bottom));
}


void
ControlLook::DrawRadioMark(BView* view, BRect rect, uint32 flags)
{
	bool enabled = (flags & kEnabled) != 0;
	bool pressed = (flags & kPressed) != 0 && enabled;
	bool focused = (flags & kFocused) != 0 && enabled;

	view->SetHighColor(focused ? FocusColor() : (enabled ? kBorder : kDisabledBorder));
	// The rings are made by painting ever smaller discs over each other, so the order matters:
	// what a later disc leaves uncovered is the ring.
	view->FillEllipse(rect);
	BRect inside = rect.InsetByCopy(1, 1);
	// From a width of 10 the face is inset once more, which leaves a focus ring two pixels thick.
	// A smaller mark keeps one pixel so that some face remains.
	if (focused && rect.Width() >= 10) {
		view->FillEllipse(inside);
		inside.InsetBy(1, 1);
	}
	rgb_color face = enabled ? FieldColor() : kDisabledFace;
	view->SetHighColor(pressed ? kPressedBottom : face);
	view->FillEllipse(inside);
	if ((flags & kActivated) != 0) {
		// Measured from rect and not from inside, so the dot keeps its size when the focus ring
		// comes and goes. A width of 12 gives an inset of 3 and a dot 6 wide.
		float inset = std::floor(rect.Width() / 4 + 0.5f);
		view->SetHighColor(enabled ? kMarkOn : kDisabledBorder);
		view->FillEllipse(rect.InsetByCopy(inset, inset));
	}
}


void
ControlLook::DrawLabel(BView* view, const char* label, float x, float baseline, uint32 flags)
{
	// Nothing to draw, and the view's high colour is then left alone too.
	if (label == nullptr || label[0] == '\0')
		return;
	view->SetHighColor((flags & kEnabled) != 0 ? TextColor() : DisabledTextColor());
	view->DrawString(label, BPoint(x, baseline));
}


void
ControlLook::DrawEtchedRect(BView* view, BRect rect)
{
	// The light frame goes first, one pixel right and down. The dark one is painted over it and
	// wins where the two cross. Both are a pixel smaller than rect, so the pair stays within it.
	view->SetHighColor(kEtchLight);
	view->StrokeRect(BRect(rect.left + 1, rect.top + 1, rect.right, rect.bottom));
	view->SetHighColor(kEtchDark);
	view->StrokeRect(BRect(rect.left, rect.top, rect.right - 1, rect.bottom - 1));
}


void
ControlLook::DrawPlainRect(BView* view, BRect rect)
{
	view->SetHighColor(kPlainBoxBorder);
	view->StrokeRect(rect);
}
