// SPDX-License-Identifier: MIT
// A menu that opens on its own at a point of the screen, in a pop-up window
// above everything else, and closes when an item is chosen or the user
// clicks elsewhere or presses Escape.
#ifndef _POP_UP_MENU_H
#define _POP_UP_MENU_H

#include <Menu.h>

class BPopUpMenu : public BMenu {
public:
	BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
		menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();

	// Opens the menu with its top-left corner at `where` (screen
	// coordinates). With async true it returns NULL at once; otherwise it
	// blocks until the menu closes and returns the chosen item or NULL. With
	// deliversMessage true the chosen item's message goes to its target.
	BMenuItem* Go(BPoint where, bool deliversMessage = false, bool openAnyway = false,
		bool async = false);
	BMenuItem* Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen,
		bool async = false);

	void SetAsyncAutoDestruct(bool on);
	bool AsyncAutoDestruct() const;

private:
	bool fAutoDestruct = false;
};

#endif // _POP_UP_MENU_H
