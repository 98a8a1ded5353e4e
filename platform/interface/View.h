// SPDX-License-Identifier: MIT
// A view: a rectangle of a window that draws itself and receives the mouse
// and keyboard events that fall into it.
//
// Views form a tree; a window owns its views, and a view owns its children
// (deleting a view deletes them). A view attached to a window is one of the
// window's handlers, lives on that window's thread and must be used only with
// the window locked. Drawing calls go straight into the window's framebuffer,
// clipped to the view's visible part; the window sends what changed to the
// screen after every message it dispatches.
#ifndef _VIEW_H
#define _VIEW_H

#include <memory>
#include <vector>

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

class BMessage;
class BWindow;
class DrawingSurface;

// SetMouseEventMask options: the view gets every pointer event until the
// buttons are released, wherever the pointer goes.
enum {
	B_POINTER_EVENTS = 0x00000001,
	B_KEYBOARD_EVENTS = 0x00000002,
};
enum {
	B_LOCK_WINDOW_FOCUS = 0x00000001,
	B_SUSPEND_VIEW_FOCUS = 0x00000002,
	B_NO_POINTER_HISTORY = 0x00000004,
};

class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Restores what Archive() stored: frame, name, resizing mode, flags.
	explicit BView(BMessage* archive);
	virtual ~BView();

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* archive, bool deep = true) const override;

	// Hooks. The base versions do nothing.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void DrawAfterChildren(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void Pulse();
	virtual void WindowActivated(bool active);
	virtual void MakeFocus(bool focus = true);
	void MessageReceived(BMessage* message) override;

	// The tree
	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	BView* Parent() const;
	BWindow* Window() const;
	BView* FindView(const char* name) const;
	bool IsFocus() const;
	bool IsHidden() const;
	virtual void Show();
	virtual void Hide();

	// Geometry. Frame() is in the parent's coordinates; Bounds() in the
	// view's own, starting at (0, 0).
	BRect Bounds() const;
	BRect Frame() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	uint32 ResizingMode() const;
	virtual void SetResizingMode(uint32 mode);
	uint32 Flags() const;
	virtual void SetFlags(uint32 flags);

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BRect* rect) const;
	BRect ConvertToScreen(BRect rect) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertToParent(BPoint* point) const;
	BPoint ConvertToParent(BPoint point) const;
	BRect ConvertToParent(BRect rect) const;
	void ConvertFromParent(BPoint* point) const;
	BPoint ConvertFromParent(BPoint point) const;

	// The pointer position in view coordinates and the buttons of the mouse
	// event being handled (or the last one the window saw).
	void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
	status_t SetMouseEventMask(uint32 mask, uint32 options = 0);

	// Drawing state
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color ViewColor() const;
	virtual void SetHighColor(rgb_color color);
	void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color HighColor() const;
	virtual void SetLowColor(rgb_color color);
	void SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color LowColor() const;
	virtual void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const;
	virtual void SetPenSize(float size);
	float PenSize() const;
	void MovePenTo(BPoint where);
	void MovePenTo(float x, float y);
	BPoint PenLocation() const;

	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	void GetFontHeight(font_height* height) const;
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;

	// Drawing
	void StrokeRect(BRect rect, ::pattern pattern = B_SOLID_HIGH);
	void FillRect(BRect rect, ::pattern pattern = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, ::pattern pattern = B_SOLID_HIGH);
	void StrokeLine(BPoint end, ::pattern pattern = B_SOLID_HIGH);
	void StrokeEllipse(BRect rect, ::pattern pattern = B_SOLID_HIGH);
	void FillEllipse(BRect rect, ::pattern pattern = B_SOLID_HIGH);
	void InvertRect(BRect rect);
	void DrawString(const char* string, BPoint where);
	void DrawString(const char* string, int32 length, BPoint where);
	void DrawString(const char* string);

	void Invalidate(BRect rect);
	void Invalidate();
	void Flush() const;
	void Sync() const;

private:
	friend class BWindow;

	void _Attach(BWindow* window);
	void _SetWindow(BWindow* window);
	void _CallAttached();
	void _CallAllAttached();
	void _Detach();
	BRect _VisibleInWindow() const;
	BPoint _OffsetInWindow() const;
	template <typename Observe> void _Observe(Observe&& observe) const;
	template <typename Observe, typename Operation>
	bool _Draw(Observe&& observe, Operation&& operation);
	void _FollowParentResize(float dx, float dy);

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	DrawingSurface* fSurface = nullptr; // the window's, while attached
	std::vector<BView*> fChildren;      // owned
	bool fHidden = false;
	uint32 fEventMask = 0;

	rgb_color fViewColor;
	rgb_color fHighColor;
	rgb_color fLowColor;
	drawing_mode fDrawingMode = B_OP_COPY;
	float fPenSize = 1.0f;
	BPoint fPenLocation;
	BFont fFont;
};

#endif // _VIEW_H
