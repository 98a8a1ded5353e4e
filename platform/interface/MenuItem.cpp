// SPDX-License-Identifier: MIT
#include <MenuItem.h>

#include <cmath>

#include <Menu.h>
#include <Message.h>

#include "ControlLook.h"

namespace {

// Space around a label inside its row.
constexpr float kLabelInsetLeft = 14;
constexpr float kLabelInsetRight = 14;
constexpr float kRowPadding = 3;
constexpr float kSeparatorHeight = 7;

}


BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers) :
	BInvoker(message, nullptr, nullptr),
	fLabel(label != nullptr ? label : ""),
	fShortcut(shortcut),
	fModifiers(modifiers)
{
	// BMenuItem has two bases, so its address can differ from that of its BInvoker part; the
	// source must be the item's own.
	SetInvokeSource(this);
}


BMenuItem::~BMenuItem()
{
	// A menu being destroyed has already cleared fMenu, so this runs when an item is deleted on
	// its own, and keeps the menu from holding a dead pointer.
	if (fMenu != nullptr)
		fMenu->RemoveItem(this);
}


const char*
BMenuItem::Label() const
{
	return fLabel.c_str();
}


void
BMenuItem::SetLabel(const char* label)
{
	// The text decides the item's width, so the menu must be laid out again, not just redrawn.
	// Pointers from an earlier Label() call may no longer be valid.
	fLabel = label != nullptr ? label : "";
	if (fMenu != nullptr)
		fMenu->_InvalidateLayout();
}


void
BMenuItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	if (fMenu != nullptr)
		fMenu->Invalidate();
}


bool
BMenuItem::IsEnabled() const
{
	return fEnabled && (fMenu == nullptr || fMenu->IsEnabled());
}


void
BMenuItem::SetMarked(bool marked)
{
	// In radio mode marking one item clears the rest, written straight to fMarked without calling
	// their SetMarked. Unmarking touches no other item and can leave none marked.
	if (marked && fMenu != nullptr && fMenu->IsRadioMode()) {
		for (int32 i = 0; BMenuItem* item = fMenu->ItemAt(i); i++) {
			if (item != this)
				item->fMarked = false;
		}
	}
	fMarked = marked;
	if (fMenu != nullptr)
		fMenu->Invalidate();
}


bool
BMenuItem::IsMarked() const
{
	return fMarked;
}


char
BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != nullptr)
		*modifiers = fModifiers;
	return fShortcut;
}


BMenu*
BMenuItem::Menu() const
{
	return fMenu;
}


BRect
BMenuItem::Frame() const
{
	if (fMenu != nullptr)
		fMenu->_LayoutIfNeeded();
	return fFrame;
}


bool
BMenuItem::IsSelectable() const
{
	return true;
}


float
BMenuItem::ContentHeight(const BMenu* menu) const
{
	font_height height;
	menu->GetFontHeight(&height);
	// With ascent 9.3 and descent 2.4 this is 10 + 3 + 6 - 1 = 18, an extent covering 19 rows.
	return std::ceil(height.ascent) + std::ceil(height.descent) + 2 * kRowPadding - 1;
}


float
BMenuItem::ContentWidth(const BMenu* menu) const
{
	return kLabelInsetLeft + menu->StringWidth(fLabel.c_str()) + kLabelInsetRight;
}


void
BMenuItem::Draw(BMenu* menu, BRect frame, bool highlighted)
{
	rgb_color background = highlighted && IsEnabled() ? ui_color(B_MENU_SELECTION_BACKGROUND_COLOR)
													  : menu->ViewColor();
	menu->SetHighColor(background);
	menu->FillRect(frame);

	font_height height;
	menu->GetFontHeight(&height);
	float baseline = frame.top + kRowPadding + std::ceil(height.ascent);
	rgb_color text = ui_color(
		highlighted ? B_MENU_SELECTED_ITEM_TEXT_COLOR : B_MENU_ITEM_TEXT_COLOR);
	if (!IsEnabled())
		text = ControlLook::DisabledTextColor();
	// The dot lies within the left inset, 4 to 8 of its 14 pixels, so marking an item never moves
	// its label.
	if (fMarked) {
		menu->SetHighColor(text);
		float y = frame.top + (frame.Height()) / 2;
		menu->FillEllipse(BRect(frame.left + 4, y - 2, frame.left + 8, y + 2));
	}
	// Needed again for unmarked items, whose high colour is still the background.
	menu->SetHighColor(text);
	menu->SetLowColor(background);
	menu->DrawString(fLabel.c_str(), BPoint(frame.left + kLabelInsetLeft, baseline));
}


BSeparatorItem::BSeparatorItem() :
	BMenuItem("", nullptr)
{
	// Qualified because this class's own SetEnabled ignores its argument and would leave the item
	// enabled.
	BMenuItem::SetEnabled(false);
}


BSeparatorItem::~BSeparatorItem() = default;


void
BSeparatorItem::SetEnabled(bool)
{
	// A separator stays disabled.
}


bool
BSeparatorItem::IsSelectable() const
{
	return false;
}


float
BSeparatorItem::ContentHeight(const BMenu*) const
{
	return kSeparatorHeight - 1;
}


float
BSeparatorItem::ContentWidth(const BMenu*) const
{
	return 0;
}


void
BSeparatorItem::Draw(BMenu* menu, BRect frame, bool)
{
	menu->SetHighColor(menu->ViewColor());
	menu->FillRect(frame);
	// A frame from 20 to 26 puts the shadow line at 23 and the shine line at 24.
	float y = std::floor(frame.top + frame.Height() / 2);
	menu->SetHighColor(ui_color(B_SHADOW_COLOR));
	menu->StrokeLine(BPoint(frame.left + 2, y), BPoint(frame.right - 2, y));
	menu->SetHighColor(ui_color(B_SHINE_COLOR));
	menu->StrokeLine(BPoint(frame.left + 2, y + 1), BPoint(frame.right - 2, y + 1));
}
