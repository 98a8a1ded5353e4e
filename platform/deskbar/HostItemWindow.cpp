// SPDX-License-Identifier: MIT
#include "HostItemWindow.h"

#include <Deskbar.h>
#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <Message.h>
#include <View.h>

#include "HostLog.h"
#include "HostMailbox.h"
#include "HostTray.h"
#include "TrayStatusNotifier.h"


namespace {

// Stands in until the view gives its own size; never shown.
const BRect kInitialFrame(0, 0, 8, 15);
const uint32 kWindowFlags = B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE
	| B_NOT_RESIZABLE | B_AVOID_FOCUS;

} // namespace


HostItemWindow::HostItemWindow(int32 id, deskbar_instantiate_function instantiate, HostTray* row,
	HostMailbox* mailbox, TrayForce force, bool watcher) :
	BWindow(kInitialFrame, "Deskbar item", B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
		kWindowFlags, B_ALL_WORKSPACES),
	fId(id),
	fInstantiate(instantiate),
	fRow(row),
	fMailbox(mailbox),
	fForce(force),
	fWatcher(watcher)
{
}


// Runs on the window's thread as the host quits the window, before the
// window itself comes apart: the view leaves and is deleted where all its
// other code ran.
HostItemWindow::~HostItemWindow()
{
	if (fTray != nullptr) {
		fTray->Leave();
		fTray.reset();
	}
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


TrayKind
HostItemWindow::CurrentTray() const
{
	return fTray != nullptr ? fTray->Kind() : TrayKind::kOwnWindow;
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
			if (CurrentTray() == TrayKind::kOwnWindow && fTray != nullptr
				&& message->FindPoint("where", &where) == B_OK)
				MoveTo(where);
			break;
		}
		case kTrayDockChanged:
		{
			bool docked = false;
			if (message->FindBool("docked", &docked) == B_OK && docked != fDocked) {
				fDocked = docked;
				_Choose();
			}
			break;
		}
		case kHostTrayFacts:
		{
			bool watcher = false;
			if (message->FindBool("watcher", &watcher) == B_OK && watcher != fWatcher) {
				fWatcher = watcher;
				_Choose();
			}
			break;
		}
		default:
			if (fTray != nullptr && fTray->Kind() == TrayKind::kStatusNotifier
				&& TrayStatusNotifier::Handles(message->what)) {
				static_cast<TrayStatusNotifier*>(fTray.get())->MessageReceived(message);
				break;
			}
			BWindow::MessageReceived(message);
			break;
	}
}


void
HostItemWindow::DispatchFinished()
{
	_FollowView();
	BWindow::DispatchFinished();
	if (fTray != nullptr)
		fTray->Dispatched();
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
	// An XEmbed tray may take the window whenever one runs, unless another
	// protocol was asked for; the rest of an icon taller than the view shows
	// the view's colour.
	if (fForce == TrayForce::kAuto || fForce == TrayForce::kXEmbed) {
		const rgb_color color = fView->ViewColor();
		_Display()->DockInTray((uint32(color.red) << 16) | (uint32(color.green) << 8) | color.blue);
	}
	_Choose();
}


void
HostItemWindow::_Choose()
{
	if (!fAdopted)
		return;
	TrayFacts facts;
	facts.x11 = _Display()->NativeId() != 0;
	facts.xembedTray = fDocked;
	facts.watcher = fWatcher;
	const TrayKind kind = choose_tray(facts, fForce);
	if (fTray != nullptr && fTray->Kind() == kind)
		return;
	if (fTray != nullptr)
		fTray->Leave();
	fTray = make_tray_protocol(kind, *this);
	host_log("\"%s\" shows in %s", Title(), tray_kind_name(kind));
	fTray->Enter();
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
	if (view.Width() == bounds.Width() && view.Height() == bounds.Height())
		return;
	ResizeTo(view.Width(), view.Height());
	fView->ResizeTo(view.Width(), view.Height());
	fView->MoveTo(0, 0);
	if (fTray != nullptr)
		fTray->Resized();
}
