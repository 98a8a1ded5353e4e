#include "HostItemWindow.h"

#include <Deskbar.h>
#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <Message.h>
#include <View.h>

#include "HostMailbox.h"
#include "HostTray.h"


namespace {

// Stands in until the view gives its own size; never shown.
const BRect kInitialFrame(0, 0, 8, 15);
const uint32 kWindowFlags = B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE
	| B_NOT_RESIZABLE | B_AVOID_FOCUS;

} // namespace


HostItemWindow::HostItemWindow(int32 id, deskbar_instantiate_function instantiate, HostTray* tray,
	HostMailbox* mailbox) :
	BWindow(kInitialFrame, "Deskbar item", B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
		kWindowFlags, B_ALL_WORKSPACES),
	fId(id),
	fInstantiate(instantiate),
	fTray(tray),
	fMailbox(mailbox)
{
}


// Runs on the window's thread as the host quits the window, before the
// window itself comes apart: the view leaves and is deleted where all its
// other code ran.
HostItemWindow::~HostItemWindow()
{
	if (fPlaced)
		fTray->Remove(fId);
	if (fView != nullptr) {
		if (fAdopted)
			RemoveChild(fView);
		delete fView;
		fView = nullptr;
	}
}


bool
HostItemWindow::QuitRequested()
{
	return false;
}


void
HostItemWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kHostBuildView:
			_BuildView();
			break;
		case kHostAdoptView:
			_AdoptView();
			break;
		case kHostTrayMoveTo:
		{
			BPoint where;
			if (!fDocked && message->FindPoint("where", &where) == B_OK)
				MoveTo(where);
			break;
		}
		case kTrayDockChanged:
		{
			bool docked = false;
			if (message->FindBool("docked", &docked) == B_OK)
				_SetDocked(docked);
			break;
		}
		default:
			BWindow::MessageReceived(message);
			break;
	}
}


void
HostItemWindow::DispatchFinished()
{
	_FollowView();
	BWindow::DispatchFinished();
}


void
HostItemWindow::_BuildView()
{
	if (fView != nullptr)
		return;
	HostEvent report(HostEvent::kViewBuilt, fId);
	// An exception stops at the add-on's edge: the add fails, the host lives.
	bool threw = false;
	try {
		fView = fInstantiate();
	} catch (...) {
		threw = true;
	}
	const char* name = fView != nullptr ? fView->Name() : nullptr;
	if (threw) {
		report.status = B_DESKBAR_ADD_ON_THREW;
	} else if (fView == nullptr) {
		report.status = B_DESKBAR_NO_VIEW;
	} else if (name == nullptr || name[0] == '\0') {
		report.status = B_DESKBAR_UNNAMED_VIEW;
		delete fView;
		fView = nullptr;
	} else {
		report.name = name;
		SetTitle(name);
	}
	fMailbox->Post(std::move(report));
}


void
HostItemWindow::_AdoptView()
{
	if (fView == nullptr || fAdopted)
		return;
	fAdopted = true;
	fView->MoveTo(0, 0);
	AddChild(fView);
	_FollowView();
	// Into the desktop's tray whenever there is one; the rest of an icon
	// taller than the view shows the view's colour.
	const rgb_color color = fView->ViewColor();
	_Display()->DockInTray((uint32(color.red) << 16) | (uint32(color.green) << 8) | color.blue);
	Show();
}


// In the tray the tray says where the window is; out of it, the row does.
void
HostItemWindow::_SetDocked(bool docked)
{
	if (docked == fDocked)
		return;
	fDocked = docked;
	if (fDocked) {
		if (fPlaced)
			fTray->Remove(fId);
		fPlaced = false;
		return;
	}
	_FollowView();
}


// The view follows all sides of the window, so resizing the window resizes
// it by as much again: it is put back to its own size after.
void
HostItemWindow::_FollowView()
{
	if (!fAdopted || fView == nullptr)
		return;
	const BRect view = fView->Frame();
	const BRect bounds = Bounds();
	const bool resized = view.Width() != bounds.Width() || view.Height() != bounds.Height();
	if (!resized && (fPlaced || fDocked))
		return;
	if (resized) {
		ResizeTo(view.Width(), view.Height());
		fView->ResizeTo(view.Width(), view.Height());
		fView->MoveTo(0, 0);
	}
	if (fDocked)
		return;
	const BPoint where = fTray->Place(fId, this, view.Width(), view.Height());
	fPlaced = true;
	MoveTo(where);
}
