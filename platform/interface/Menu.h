// SPDX-License-Identifier: MIT
// A menu: a view that lists items and lets the user choose one.
//
// The menu owns the items it holds and deletes them with itself; RemoveItem
// hands an item back to the caller. A menu that is not open lives on no
// thread in particular and may be built and destroyed without a display.
//
// Items are laid out (and the menu sized to them) when the menu opens, draws,
// or is asked for an item's frame or the item at a point, not as they are
// added: laying out measures text, which loads the fonts, and a menu that is
// never opened should not cost its program those.
#ifndef _MENU_H
#define _MENU_H

#include <vector>

#include <Messenger.h>
#include <View.h>

class BMenuItem;

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX,
};

class BMenu : public BView {
public:
	explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu();

	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	bool AddSeparatorItem();
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);
	BMenuItem* ItemAt(int32 index) const;
	int32 CountItems() const;
	int32 IndexOf(const BMenuItem* item) const;
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindMarked() const;
	virtual status_t SetTargetForItems(BHandler* target);
	virtual status_t SetTargetForItems(BMessenger messenger);

	menu_layout Layout() const;
	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const;
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	// Lays the items out in a column and returns the size the menu needs.
	virtual void GetPreferredSize(float* width, float* height);
	// The selectable item at a point of the menu's coordinates, or NULL.
	BMenuItem* ItemAtPoint(BPoint where) const;

	void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
	void Draw(BRect updateRect) override;

protected:
	friend class BMenuItem;

	void _LayoutItems();
	// Marks the layout out of date, to be redone when next needed.
	void _InvalidateLayout();
	void _LayoutIfNeeded();
	void _SetHighlighted(BMenuItem* item);
	BMenuItem* _Highlighted() const;

private:
	std::vector<BMenuItem*> fItems; // owned
	menu_layout fLayout;
	bool fRadioMode = false;
	bool fLabelFromMarked = false;
	bool fEnabled = true;
	bool fLayoutStale = false;
	BMenuItem* fHighlighted = nullptr;
};

#endif // _MENU_H
