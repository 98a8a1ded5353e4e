// SPDX-License-Identifier: MIT
// One entry of a menu: a label and the message it sends when chosen.
//
// An item owns its message; a menu owns the items it holds.
#ifndef _MENU_ITEM_H
#define _MENU_ITEM_H

#include <string>

#include <Archivable.h>
#include <Invoker.h>
#include <Rect.h>

class BMenu;

class BMenuItem : public BArchivable, public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	virtual ~BMenuItem();

	const char* Label() const;
	virtual void SetLabel(const char* label);
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	virtual void SetMarked(bool marked);
	bool IsMarked() const;
	char Shortcut(uint32* modifiers = NULL) const;
	BMenu* Menu() const;
	// The item's rectangle in its menu's coordinates, once laid out.
	BRect Frame() const;
	// False for separators and other items that cannot be chosen.
	virtual bool IsSelectable() const;

protected:
	friend class BMenu;

	// Drawing inside a menu; `frame` is in the menu view's coordinates.
	virtual void Draw(BMenu* menu, BRect frame, bool highlighted);
	virtual float ContentHeight(const BMenu* menu) const;
	virtual float ContentWidth(const BMenu* menu) const;

private:
	std::string fLabel;
	char fShortcut;
	uint32 fModifiers;
	bool fEnabled = true;
	bool fMarked = false;
	BMenu* fMenu = nullptr;
	BRect fFrame;
};

// A line between groups of items; never chosen.
class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();

	void SetEnabled(bool enabled) override;
	bool IsSelectable() const override;

protected:
	void Draw(BMenu* menu, BRect frame, bool highlighted) override;
	float ContentHeight(const BMenu* menu) const override;
	float ContentWidth(const BMenu* menu) const override;
};

#endif // _MENU_ITEM_H
