// SPDX-License-Identifier: MIT
#include <Menu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <MenuItem.h>

namespace {

// The frame around the items.
constexpr float kBorder = 1;
// Least content width, without the border, so an empty menu or one with short labels is still 62
// pixels wide.
constexpr float kMinimumWidth = 60;

}


BMenu::BMenu(const char* name, menu_layout layout) :
	BView(BRect(0, 0, kMinimumWidth, 10), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	fLayout(layout)
{
	SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
	SetLowColor(ViewColor());
}


BMenu::~BMenu()
{
	// The items leave fItems and lose their fMenu before any is deleted. Otherwise ~BMenuItem
	// would call RemoveItem and erase from the list being walked.
	std::vector<BMenuItem*> items;
	items.swap(fItems);
	for (BMenuItem* item : items) {
		item->fMenu = nullptr;
		delete item;
	}
}


bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}


bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item belongs to one menu at a time, so one that already has a menu is refused and stays
	// the caller's. An index equal to CountItems() appends.
	if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fMenu = this;
	_InvalidateLayout();
	return true;
}


bool
BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem);
}


bool
BMenu::RemoveItem(BMenuItem* item)
{
	auto it = std::find(fItems.begin(), fItems.end(), item);
	if (it == fItems.end())
		return false;
	fItems.erase(it);
	item->fMenu = nullptr;
	// ~BMenuItem also comes through here, so a highlight kept on the item would soon point at
	// freed memory.
	if (fHighlighted == item)
		fHighlighted = nullptr;
	_InvalidateLayout();
	return true;
}


BMenuItem*
BMenu::RemoveItem(int32 index)
{
	BMenuItem* item = ItemAt(index);
	if (item != nullptr)
		RemoveItem(item);
	return item;
}


BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[static_cast<size_t>(index)];
}


int32
BMenu::CountItems() const
{
	return static_cast<int32>(fItems.size());
}


int32
BMenu::IndexOf(const BMenuItem* item) const
{
	auto it = std::find(fItems.begin(), fItems.end(), item);
	return it == fItems.end() ? -1 : static_cast<int32>(it - fItems.begin());
}


BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == nullptr)
		return nullptr;
	for (BMenuItem* item : fItems) {
		if (std::strcmp(item->Label(), label) == 0)
			return item;
	}
	return nullptr;
}


BMenuItem*
BMenu::FindMarked() const
{
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return nullptr;
}


status_t
BMenu::SetTargetForItems(BHandler* target)
{
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		// A failure doesn't stop the loop: the remaining items still get the target, and the last
		// error is the one returned.
		status_t status = item->SetTarget(target);
		if (status != B_OK)
			result = status;
	}
	return result;
}


status_t
BMenu::SetTargetForItems(BMessenger messenger)
{
	for (BMenuItem* item : fItems)
		item->SetTarget(messenger);
	return B_OK;
}


menu_layout
BMenu::Layout() const
{
	return fLayout;
}


void
BMenu::SetRadioMode(bool on)
{
	// Marks already set stay as they are; the mode is consulted the next time
	// BMenuItem::SetMarked(true) runs.
	fRadioMode = on;
}


bool
BMenu::IsRadioMode() const
{
	return fRadioMode;
}


void
BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
}


bool
BMenu::IsLabelFromMarked() const
{
	return fLabelFromMarked;
}


void
BMenu::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	Invalidate();
}


bool
BMenu::IsEnabled() const
{
	return fEnabled;
}


void
BMenu::SetFont(const BFont* font, uint32 mask)
{
	BView::SetFont(font, mask);
	_InvalidateLayout();
}


// A rectangle's extent is one less than the pixels it covers, hence the + 1 per item and the - 1
// at the end. Items with ContentHeight 18 and 6 take 19 + 7 = 26 rows, and the height is 26 + 2 -
// 1 = 27, covering rows 0 to 27. Either pointer may be null.
void
BMenu::GetPreferredSize(float* width, float* height)
{
	float contentWidth = kMinimumWidth;
	float contentHeight = 0;
	for (BMenuItem* item : fItems) {
		contentWidth = std::max(contentWidth, std::ceil(item->ContentWidth(this)));
		contentHeight += item->ContentHeight(this) + 1;
	}
	if (width != nullptr)
		*width = contentWidth + 2 * kBorder - 1;
	if (height != nullptr)
		*height = std::max(contentHeight, 1.0f) + 2 * kBorder - 1;
}


// Items stack top to bottom inside a one-pixel border; the menu takes the
// size they need.
void
BMenu::_LayoutItems()
{
	float width, height;
	GetPreferredSize(&width, &height);
	float top = kBorder;
	// With heights 18 and 6 the frames run from 1 to 19 and from 20 to 26, leaving rows 0 and 27
	// to the border.
	for (BMenuItem* item : fItems) {
		float itemHeight = item->ContentHeight(this);
		item->fFrame = BRect(kBorder, top, width - kBorder, top + itemHeight);
		top += itemHeight + 1;
	}
	ResizeTo(width, height);
	Invalidate();
	fLayoutStale = false;
}


void
BMenu::_InvalidateLayout()
{
	fLayoutStale = true;
	Invalidate();
}


void
BMenu::_LayoutIfNeeded()
{
	if (fLayoutStale)
		_LayoutItems();
}


BMenuItem*
BMenu::ItemAtPoint(BPoint where) const
{
	// Laying out changes no item and no setting of the menu's, only the
	// frames this reads.
	const_cast<BMenu*>(this)->_LayoutIfNeeded();
	for (BMenuItem* item : fItems) {
		// The first frame holding the point settles the answer, so a separator or a disabled item
		// gives NULL and the search goes no further.
		if (item->fFrame.Contains(where))
			return item->IsSelectable() && item->IsEnabled() ? item : nullptr;
	}
	return nullptr;
}


void
BMenu::Draw(BRect)
{
	// Layout may resize the view, so it comes before Bounds() is read.
	_LayoutIfNeeded();
	BRect bounds = Bounds();
	for (BMenuItem* item : fItems)
		item->Draw(this, item->fFrame, item == fHighlighted);
	SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
	StrokeRect(bounds);
}


void
BMenu::_SetHighlighted(BMenuItem* item)
{
	if (item == fHighlighted)
		return;
	BMenuItem* previous = fHighlighted;
	fHighlighted = item;
	// The highlight changes no sizes, so redrawing the old and the new row is enough.
	if (previous != nullptr)
		Invalidate(previous->fFrame);
	if (item != nullptr)
		Invalidate(item->fFrame);
}


BMenuItem*
BMenu::_Highlighted() const
{
	return fHighlighted;
}
