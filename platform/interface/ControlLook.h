// SPDX-License-Identifier: MIT
// The one look every control of the kit shares: the kit's palette, the
// bevels of buttons and fields, the radio mark, the focus indicator and where
// a label's baseline goes.
//
// The palette is the only source of the kit's colours: ui_color() answers
// from it, and the kit's views draw with it, so a colour a program asks for
// is the one the kit draws.
//
// Plain functions over a BView: they draw with the view's own calls, so they
// run on whatever thread draws that view (its window's) and lock nothing.
// The drawers leave the view's high colour changed; the low colour and
// drawing mode are left as they were.
#ifndef CONTROL_LOOK_H
#define CONTROL_LOOK_H

#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Rect.h>

class BView;

namespace ControlLook {

// Flags for the frame drawers.
enum : uint32 {
	kEnabled = 0x01,
	kPressed = 0x02,
	kFocused = 0x04,
	kDefault = 0x08,
	kActivated = 0x10, // a radio button that is on
};

// The colour ui_color(which) answers; black for an unknown one.
rgb_color Color(color_which which);
rgb_color PanelColor();
rgb_color TextColor();
// Text of a disabled control or menu item, on the panel.
rgb_color DisabledTextColor();
rgb_color FocusColor();
rgb_color FieldColor();
rgb_color SelectionColor();
// The frame of controls, menus and colour ramps.
rgb_color BorderColor();
// The colour halfway (amount 0.5) or any part of the way from one to another.
rgb_color Mix(rgb_color from, rgb_color to, float amount);

// Gives the view its parent's view colour as view and low colour, so it
// sits on its panel; the panel colour when it has no parent or the
// parent's is transparent.
void TakeParentColor(BView* view);

// True when the view should show that it has the keyboard: it is the focus
// view of a window that is active.
bool ShowsFocus(const BView* view);

// The baseline that centres one line of the view's font in rect.
float BaselineFor(const BView* view, BRect rect);

// A push button's bevelled face, filling rect. Returns the inside left free
// for the label.
BRect DrawButton(BView* view, BRect rect, uint32 flags);
// The sunken frame of a text field around rect (rect is the outside).
void DrawFieldFrame(BView* view, BRect rect, uint32 flags);
// A radio button's round mark, filling rect (a square).
void DrawRadioMark(BView* view, BRect rect, uint32 flags);
// A label with its left end at x on baseline, in the text colour for flags.
void DrawLabel(BView* view, const char* label, float x, float baseline, uint32 flags);
// The etched line of a group box: dark, with a light line below and right.
void DrawEtchedRect(BView* view, BRect rect);
// The single line of a plain group box.
void DrawPlainRect(BView* view, BRect rect);

} // namespace ControlLook

#endif // CONTROL_LOOK_H
