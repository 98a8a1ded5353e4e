// SPDX-License-Identifier: MIT
#include <PopUpMenu.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <AppDefs.h>
#include <DisplayBackend.h>
#include <Looper.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "PopUpMenuCapture.h"
#include "WindowPrivate.h"

namespace {

thread_local PopUpMenuCapture* sCapture = nullptr;

// Asks the menu window, on its own thread, to take the pointer and keys.
constexpr uint32 kOpenMenu = 'pmOP';
// How far the pointer must travel before a release counts as a drag onto an
// item (rather than the end of the click that opened the menu).
constexpr float kDragDistance = 3;
// How often an open menu takes the keyboard back when it loses it.
constexpr int32 kMaxRefocus = 3;
// How long a closing menu waits for the window that opened it.
constexpr bigtime_t kLockOpenerTimeout = 100000;


// One opening of a menu, shared by the caller of Go, the menu's window and
// the menu's destructor. Only the destructor clears `menu`, holding the
// window's lock, so the window (which touches the menu only with its lock
// held) never sees a deleted menu. `done` and `chosen` are under `lock`.
struct MenuSession {
	BPopUpMenu* menu = nullptr;
	BMessenger window;
	// The active window whose thread opened the menu: the menu takes the
	// keyboard while open and hands it back there.
	BMessenger opener;

	std::mutex lock;
	std::condition_variable finished;
	bool done = false;
	BMenuItem* chosen = nullptr;
};

std::mutex sSessionsLock;
std::map<const BPopUpMenu*, std::shared_ptr<MenuSession>> sSessions;


std::shared_ptr<MenuSession>
SessionOf(const BPopUpMenu* menu)
{
	std::lock_guard<std::mutex> guard(sSessionsLock);
	auto it = sSessions.find(menu);
	return it != sSessions.end() ? it->second : nullptr;
}


void
ForgetSession(const BPopUpMenu* menu, const std::shared_ptr<MenuSession>& session)
{
	std::lock_guard<std::mutex> guard(sSessionsLock);
	auto it = sSessions.find(menu);
	if (it != sSessions.end() && it->second == session)
		sSessions.erase(it);
}


// What the menu window may do to the menu's highlight (protected in BMenu,
// so BPopUpMenu hands these over).
struct MenuHooks {
	std::function<void(BMenuItem*)> highlight;
	std::function<BMenuItem*()> highlighted;
};


// The pop-up window a menu opens in: override-redirect, above everything,
// holding the pointer while it is open. It takes every mouse and key event
// itself, before the window's usual routing, because a pointer grab delivers
// clicks from anywhere on the screen to it. Lives on its own thread; it
// quits (and deletes itself) when the menu closes.
class MenuWindow : public BWindow {
public:
	MenuWindow(BRect frame, std::shared_ptr<MenuSession> session, MenuHooks hooks,
		bool deliversMessage, bool async, bool autoDestruct, BRect clickToOpen) :
		BWindow(frame, "menu", kPopUpMenuLook, B_NORMAL_WINDOW_FEEL,
			B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_RESIZABLE),
		fSession(std::move(session)),
		fHooks(std::move(hooks)),
		fDeliversMessage(deliversMessage),
		fAsync(async),
		fAutoDestruct(autoDestruct),
		fClickToOpen(clickToOpen)
	{
	}

	~MenuWindow() override { _Finish(nullptr); }

	// Whoever quits the window holds its lock (or is its thread), so the
	// menu can leave it safely here: the menu is the caller's and must
	// outlive this window's views.
	void Quit() override
	{
		BPopUpMenu* menu = fSession->menu;
		if (menu != nullptr && menu->Window() == this) {
			_Highlight(nullptr);
			menu->RemoveSelf();
		}
		BWindow::Quit();
	}

	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		switch (message->what) {
			case kOpenMenu:
				_Open();
				return;
			case B_MOUSE_DOWN:
			case B_MOUSE_UP:
			case B_MOUSE_MOVED:
				if (!fClosed)
					_Mouse(message);
				return;
			case B_KEY_DOWN:
				if (!fClosed)
					_Key(message);
				return;
			case B_KEY_UP:
				return;
			case B_WINDOW_ACTIVATED:
			{
				// A window manager may still be busy focusing the window
				// that had the keyboard before: while open, the menu takes
				// it back (a few times at most, never in a loop).
				bool active = true;
				message->FindBool("active", &active);
				if (!active && !fClosed && fRefocused < kMaxRefocus) {
					fRefocused++;
					Activate(true);
				}
				BWindow::DispatchMessage(message, handler);
				return;
			}
			case B_QUIT_REQUESTED:
				_Close(nullptr);
				return;
			default:
				BWindow::DispatchMessage(message, handler);
				return;
		}
	}

private:
	void _Open()
	{
		DisplayWindow* display = _Display();
		// When another client holds the pointer the grab fails; the menu
		// still works with the keyboard and by clicks inside it.
		display->GrabPointer();
		Activate(true);
		BPoint where;
		uint32 buttons = 0;
		if (display->GetPointer(&where, &buttons) == B_OK) {
			fOpenedAt = ConvertToScreen(where);
			fButtonsAtOpen = buttons;
		}
	}

	void _Mouse(BMessage* message)
	{
		BPoint where;
		if (message->FindPoint("where", &where) != B_OK)
			return;
		BPoint screen = ConvertToScreen(where);
		message->FindPoint("screen_where", &screen);
		BPopUpMenu* menu = fSession->menu;
		bool inside = Bounds().Contains(where);
		BMenuItem* item = menu != nullptr && inside ? menu->ItemAtPoint(where) : nullptr;
		if (std::fabs(screen.x - fOpenedAt.x) > kDragDistance
			|| std::fabs(screen.y - fOpenedAt.y) > kDragDistance)
			fMoved = true;

		switch (message->what) {
			case B_MOUSE_MOVED:
				_Highlight(item);
				break;
			case B_MOUSE_DOWN:
				if (!inside) {
					_Close(nullptr);
					return;
				}
				fPressedInside = true;
				_Highlight(item);
				break;
			case B_MOUSE_UP:
			{
				// A release picks an item after a press in the menu, or at
				// the end of a drag that began with the opening click.
				bool deliberate = fPressedInside
					|| (fButtonsAtOpen != 0 && fMoved && !fClickToOpen.Contains(screen));
				if (item != nullptr && deliberate)
					_Close(item);
				break;
			}
		}
	}

	void _Key(BMessage* message)
	{
		const char* bytes = nullptr;
		if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr
			|| std::strlen(bytes) != 1)
			return;
		switch (bytes[0]) {
			case B_ESCAPE:
				_Close(nullptr);
				return;
			case B_UP_ARROW:
			case B_DOWN_ARROW:
				_Step(bytes[0] == B_DOWN_ARROW ? 1 : -1);
				return;
			case B_RETURN:
			case B_SPACE:
				if (BMenuItem* item = _Highlighted())
					_Close(item);
				return;
			default:
				return;
		}
	}

	// Moves the highlight to the next item that can be chosen, wrapping.
	void _Step(int32 direction)
	{
		BPopUpMenu* menu = fSession->menu;
		if (menu == nullptr || menu->CountItems() == 0)
			return;
		int32 count = menu->CountItems();
		int32 index = menu->IndexOf(_Highlighted());
		if (index < 0)
			index = direction > 0 ? -1 : count;
		for (int32 step = 0; step < count; step++) {
			index = (index + direction + count) % count;
			BMenuItem* item = menu->ItemAt(index);
			if (item->IsSelectable() && item->IsEnabled()) {
				_Highlight(item);
				return;
			}
		}
	}

	// Takes the menu out of this window before anything is delivered, so a
	// target that deletes the menu on receiving the message finds it free.
	void _Close(BMenuItem* item)
	{
		if (fClosed)
			return;
		fClosed = true;
		_Display()->UngrabPointer();
		Hide();
		BPopUpMenu* menu = fSession->menu;
		if (menu != nullptr) {
			_Highlight(nullptr);
			menu->RemoveSelf();
		}
		if (fAsync) {
			// A synchronous caller gives the keyboard back itself, on its
			// own thread; waiting here for its lock could wait forever.
			_ReturnKeyboard();
			ForgetSession(menu, fSession);
			if (item != nullptr && fDeliversMessage && menu != nullptr)
				item->Invoke();
			if (fAutoDestruct && menu != nullptr)
				delete menu;
		}
		_Finish(item);
		Quit();
	}

	// The hooks reach into the menu, so they are used only while it lives.
	void _Highlight(BMenuItem* item)
	{
		if (fSession->menu != nullptr)
			fHooks.highlight(item);
	}

	BMenuItem* _Highlighted() const
	{
		return fSession->menu != nullptr ? fHooks.highlighted() : nullptr;
	}

	void _ReturnKeyboard()
	{
		if (!fSession->opener.IsValid()
			|| fSession->opener.LockTargetWithTimeout(kLockOpenerTimeout) != B_OK)
			return;
		BLooper* looper = nullptr;
		fSession->opener.Target(&looper);
		if (BWindow* opener = dynamic_cast<BWindow*>(looper))
			opener->Activate(true);
		if (looper != nullptr)
			looper->Unlock();
	}

	void _Finish(BMenuItem* item)
	{
		std::lock_guard<std::mutex> guard(fSession->lock);
		if (fSession->done)
			return;
		fSession->done = true;
		fSession->chosen = item;
		fSession->finished.notify_all();
	}

	std::shared_ptr<MenuSession> fSession;
	MenuHooks fHooks;
	bool fDeliversMessage;
	bool fAsync;
	bool fAutoDestruct;
	BRect fClickToOpen;
	BPoint fOpenedAt;
	uint32 fButtonsAtOpen = 0;
	bool fMoved = false;
	bool fPressedInside = false;
	bool fClosed = false;
	int32 fRefocused = 0;
};

}


PopUpMenuCapture::PopUpMenuCapture(Hook hook) :
	fHook(std::move(hook)),
	fOuter(sCapture)
{
	sCapture = this;
}


PopUpMenuCapture::~PopUpMenuCapture()
{
	sCapture = fOuter;
}


PopUpMenuCapture*
PopUpMenuCapture::Current()
{
	return sCapture;
}


bool
PopUpMenuCapture::Take(BPopUpMenu& menu, BPoint* where, BMenuItem** chosen)
{
	*chosen = nullptr;
	return fHook && fHook(menu, where, chosen);
}


BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout) :
	BMenu(name, layout)
{
	SetRadioMode(radioMode);
	SetLabelFromMarked(labelFromMarked);
}


// A menu deleted while it is open leaves its window first, with the window
// locked so that it is not in the middle of using the menu; the window then
// closes, choosing nothing.
BPopUpMenu::~BPopUpMenu()
{
	std::shared_ptr<MenuSession> session = SessionOf(this);
	if (session == nullptr)
		return;
	ForgetSession(this, session);
	if (session->window.LockTarget()) {
		BLooper* looper = nullptr;
		session->window.Target(&looper);
		session->menu = nullptr;
		if (Window() != nullptr)
			RemoveSelf();
		if (looper != nullptr)
			looper->Unlock();
	}
	session->window.SendMessage(B_QUIT_REQUESTED);
}


BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	return Go(where, deliversMessage, openAnyway, BRect(), async);
}


// Opens the menu in a window of its own. The caller's thread only builds and
// shows that window; everything after runs on the window's thread, so the
// caller may be a window thread (even one that waits here) without either
// waiting for the other.
BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen, bool async)
{
	// The session first: it is forgotten under its lock after the menu left
	// its window, so a menu found without one has left on that thread too.
	if (SessionOf(this) != nullptr || Window() != nullptr)
		return nullptr;
	if (CountItems() == 0 && !openAnyway)
		return nullptr;

	if (PopUpMenuCapture* capture = PopUpMenuCapture::Current()) {
		BMenuItem* chosen = nullptr;
		if (capture->Take(*this, &where, &chosen)) {
			if (chosen != nullptr && deliversMessage)
				chosen->Invoke();
			if (async && fAutoDestruct)
				delete this;
			return async ? nullptr : chosen;
		}
	}

	_LayoutItems();
	float width = 0;
	float height = 0;
	GetPreferredSize(&width, &height);
	MoveTo(0, 0);
	ResizeTo(width, height);

	// Keep the whole menu on the screen; a point that is no point opens it
	// at the screen's corner.
	BRect screen = DisplayBackend::Default()->ScreenFrame();
	if (!std::isfinite(where.x) || !std::isfinite(where.y))
		where = screen.IsValid() ? screen.LeftTop() : BPoint(0, 0);
	if (screen.IsValid()) {
		where.x = std::max(screen.left, std::min(where.x, screen.right - width));
		where.y = std::max(screen.top, std::min(where.y, screen.bottom - height));
	}
	where.x = std::floor(where.x);
	where.y = std::floor(where.y);

	auto session = std::make_shared<MenuSession>();
	session->menu = this;
	BWindow* opener = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	if (opener != nullptr && opener->IsActive())
		session->opener = BMessenger(opener);
	MenuHooks hooks;
	hooks.highlight = [this](BMenuItem* item) { _SetHighlighted(item); };
	hooks.highlighted = [this]() { return _Highlighted(); };
	MenuWindow* window = new MenuWindow(BRect(where.x, where.y, where.x + width, where.y + height),
		session, std::move(hooks), deliversMessage, async, async && fAutoDestruct, clickToOpen);
	session->window = BMessenger(window);
	{
		std::lock_guard<std::mutex> guard(sSessionsLock);
		sSessions[this] = session;
	}
	window->AddChild(this);
	window->PostMessage(kOpenMenu);
	window->Show();
	if (async)
		return nullptr;

	BMenuItem* chosen;
	{
		std::unique_lock<std::mutex> guard(session->lock);
		session->finished.wait(guard, [&] { return session->done; });
		chosen = session->chosen;
	}
	ForgetSession(this, session);
	if (opener != nullptr && session->opener.IsValid())
		opener->Activate(true);
	if (chosen != nullptr && deliversMessage)
		chosen->Invoke();
	return chosen;
}


void
BPopUpMenu::SetAsyncAutoDestruct(bool on)
{
	fAutoDestruct = on;
}


bool
BPopUpMenu::AsyncAutoDestruct() const
{
	return fAutoDestruct;
}
