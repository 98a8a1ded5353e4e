// SPDX-License-Identifier: MIT
// A window: a looper with its own thread, a tree of views, and a surface on
// the screen (an X window, or memory when there is no display).
//
// The window owns its views and its display surface. Its thread dispatches
// every message — input from the display, updates, and messages for its
// views — with the window locked, and after each one sends what was drawn
// to the screen. Mouse events go to the view under the pointer (or to the
// view that took the mouse with a button press, until it is released), key
// events to the focus view.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <memory>
#include <string>

#include <Looper.h>
#include <Rect.h>
#include <View.h>

class BButton;
class DisplayWindow;
class DrawingSurface;
struct WindowSurface;

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

// A fixed underlying type, so the kit's own looks (WindowPrivate.h) are valid values.
enum window_look : int32 {
	B_BORDERED_WINDOW_LOOK = 20,
	B_NO_BORDER_WINDOW_LOOK = 19,
	B_TITLED_WINDOW_LOOK = 1,
	B_DOCUMENT_WINDOW_LOOK = 11,
	B_MODAL_WINDOW_LOOK = 3,
	B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
	B_NORMAL_WINDOW_FEEL = 0,
	B_MODAL_SUBSET_WINDOW_FEEL = 2,
	B_MODAL_APP_WINDOW_FEEL = 1,
	B_MODAL_ALL_WINDOW_FEEL = 3,
	B_FLOATING_SUBSET_WINDOW_FEEL = 5,
	B_FLOATING_APP_WINDOW_FEEL = 4,
	B_FLOATING_ALL_WINDOW_FEEL = 6,
};

enum : uint32 {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00008000,
	B_NOT_V_RESIZABLE = 0x00010000,
	B_AVOID_FRONT = 0x00000080,
	B_AVOID_FOCUS = 0x00002000,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_OUTLINE_RESIZE = 0x00001000,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

#define B_CURRENT_WORKSPACE 0
#define B_ALL_WORKSPACES 0xffffffff

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	void Quit() override;
	bool QuitRequested() override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;

	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);

	// The first Show() starts the window's thread.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;
	void Activate(bool active = true);
	bool IsActive() const;

	// Frame() is in screen coordinates; Bounds() starts at (0, 0).
	BRect Frame() const;
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void CenterOnScreen();

	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* FindView(BPoint point) const;
	BView* CurrentFocus() const;

	void SetTitle(const char* title);
	const char* Title() const;
	window_type Type() const;
	window_look Look() const;
	window_feel Feel() const;
	uint32 Flags() const;
	uint32 Workspaces() const;

	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const;

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;

	// Draws every pending update now, then sends it to the screen.
	void UpdateIfNeeded();
	void Flush() const;
	void Sync() const;

	// The display window behind this window (kit-internal and tests).
	DisplayWindow* _Display() const;

protected:
	void DispatchFinished() override;

private:
	friend class BView;
	friend DrawingSurface* drawing_surface_of(BWindow* window);
	friend void window_draw_unseen(BWindow* window);

	void _Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		uint32 workspace);
	BView* _Root() const;
	BView* _ViewAt(BPoint where) const;
	template <typename Function> static void _ForEachView(BView* view, Function&& function);
	void _HandleMouse(BMessage* message);
	void _TakeOriginFrom(BMessage* message, BPoint where);
	void _HandleKey(BMessage* message);
	void _HandleUpdate(BMessage* message);
	void _SetActive(bool active);
	void _Resized(float width, float height);
	void _Navigate(bool backwards);
	void _PressDefaultButton(BView* from);
	void _ViewRemoved(BView* view);
	void _ViewHidden(BView* view);
	void _Invalidate(BRect windowRect);
	void _DrawPending();
	void _DrawTree(BView* view, BRect dirty);
	void _Present();

	std::string fTitle;
	window_look fLook;
	window_feel fFeel;
	uint32 fFlags;
	uint32 fWorkspaces;
	BRect fFrame;
	bool fHidden = true;
	bool fShown = false;
	bool fActive = false;

	std::unique_ptr<BView> fRoot; // the top view covering the window
	BView* fFocus = nullptr;
	BView* fMouseView = nullptr; // the view that took the mouse on a press
	BView* fLastMouseMoved = nullptr;
	BButton* fDefaultButton = nullptr;
	uint32 fLastButtons = 0;
	BPoint fLastWhere;

	std::unique_ptr<WindowSurface> fSurface;
};

#endif // _WINDOW_H
