// SPDX-License-Identifier: MIT
#include "TrayStatusNotifier.h"

#include <cstring>

#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <PopUpMenuCapture.h>
#include <View.h>
#include <WindowPrivate.h>

#include "HostItemWindow.h"
#include "HostMailbox.h"


namespace {

// Shows an item through snapshots posted to the mailbox and works its menu by simulated clicks.
// _Click() sends the view a secondary press and release under a capture that copies the menu into
// fMenu; _Publish() compares title, pixels and fMenu with fLast and posts when they differ.
// Requests from the tray run _Click(), and the Dispatched() call after the message publishes the
// outcome. Separators keep their place in the copied list, so an index from the tray fits the
// view's own menu.
std::vector<TrayMenuEntry>
read_menu(const BPopUpMenu& menu)
{
	std::vector<TrayMenuEntry> entries;
	for (int32 i = 0; i < menu.CountItems(); i++) {
		const BMenuItem* item = menu.ItemAt(i);
		TrayMenuEntry entry;
		entry.separator = dynamic_cast<const BSeparatorItem*>(item) != nullptr;
		if (!entry.separator) {
			entry.label = item->Label() != nullptr ? item->Label() : "";
			entry.enabled = item->IsEnabled();
			entry.marked = item->IsMarked();
		}
		entries.push_back(std::move(entry));
	}
	return entries;
}

} // namespace


bool
TrayStatusNotifier::Handles(uint32 what)
{
	return what == kTrayMenuChoose || what == kTrayMenuOpen || what == kTrayMenuRead;
}


void
TrayStatusNotifier::Enter()
{
	window_draw_unseen(&fWindow);
	// Drawing and reading the menu come before _Publish(), or the first snapshot would lack them.
	_Click(-1, nullptr);
	_Publish();
}


void
TrayStatusNotifier::Leave()
{
	fWindow.Mailbox()->Post(HostEvent(HostEvent::kTrayWithdrawn, fWindow.Id()));
}


void
TrayStatusNotifier::Dispatched()
{
	_Publish();
}


void
TrayStatusNotifier::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kTrayMenuChoose:
		{
			int32 index = -1;
			if (message->FindInt32("index", &index) == B_OK)
				_Click(index, nullptr);
			break;
		}
		case kTrayMenuOpen:
		{
			BPoint where;
			if (message->FindPoint("where", &where) == B_OK)
				_Click(-1, &where);
			break;
		}
		case kTrayMenuRead:
			_Click(-1, nullptr);
			break;
	}
}


void
TrayStatusNotifier::_Click(int32 choose, const BPoint* openAt)
{
	BView* view = fWindow.ItemView();
	if (view == nullptr)
		return;
	bool seen = false;
	PopUpMenuCapture capture([&](BPopUpMenu& menu, BPoint* where, BMenuItem** chosen) {
		seen = true;
		fMenu = read_menu(menu);
		// Returning false lets the menu open at the given point; the true below keeps it off the
		// screen.
		if (openAt != nullptr) {
			*where = *openAt;
			return false;
		}
		// The index was picked from an earlier snapshot and the menu may have shrunk since: 5 in a
		// menu of four entries chooses nothing, and neither does -1.
		if (choose >= 0 && choose < menu.CountItems()) {
			BMenuItem* item = menu.ItemAt(choose);
			if (item->IsEnabled() && item->IsSelectable())
				*chosen = item;
		}
		return true;
	});
	const BRect frame = view->Frame();
	// The click lands in the middle of the view: left 0 and right 31 give 15.5.
	const BPoint where((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
	const BPoint screen = fWindow.ConvertToScreen(where);
	BMessage down = MakeMouseDown(where, screen, B_SECONDARY_MOUSE_BUTTON, 1, 0);
	fWindow.DispatchMessage(&down, &fWindow);
	BMessage up = MakeMouseUp(where, screen, 0, 0);
	fWindow.DispatchMessage(&up, &fWindow);
	// The view opened no menu this time, so entries from an earlier click must not be published
	// again.
	if (!seen)
		fMenu.clear();
}


// Only what changed since the last snapshot makes a new one.
void
TrayStatusNotifier::_Publish()
{
	const Framebuffer& buffer = fWindow._Display()->Buffer();
	const size_t count = size_t(buffer.Width()) * size_t(buffer.Height());
	const char* title = fWindow.Title();
	// The sizes are compared first because memcmp reads count * 4 bytes from both sides: 32 by 32
	// pixels make 4096 bytes. An empty buffer skips it.
	if (fLast != nullptr && fLast->picture.width == buffer.Width()
		&& fLast->picture.height == buffer.Height() && fLast->menu == fMenu
		&& fLast->title == (title != nullptr ? title : "")
		&& (count == 0
			|| std::memcmp(fLast->picture.pixels.data(), buffer.Pixels(), count * 4) == 0))
		return;
	auto snapshot = std::make_shared<TraySnapshot>();
	snapshot->title = title != nullptr ? title : "";
	snapshot->picture.width = buffer.Width();
	snapshot->picture.height = buffer.Height();
	snapshot->picture.pixels.assign(buffer.Pixels(), buffer.Pixels() + count);
	snapshot->menu = fMenu;
	// fLast and the event share this one object, so it must not be written to from here on.
	fLast = snapshot;
	HostEvent event(HostEvent::kTrayShown, fWindow.Id());
	event.snapshot = std::move(snapshot);
	fWindow.Mailbox()->Post(std::move(event));
}
