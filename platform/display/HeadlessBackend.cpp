// SPDX-License-Identifier: MIT
#include "HeadlessBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <AppDefs.h>
#include <Message.h>


// Copies the rows of area (already inside both buffers) from one to the other.
static void
copy_area(const Framebuffer& from, Framebuffer& to, const PixelRect& area)
{
	// The edges are inclusive, so a one-row area has top == bottom. Rows are copied one by one
	// since the area may be narrower than the buffers.
	for (int32 y = area.top; y <= area.bottom; y++) {
		std::memcpy(to.Row(y) + area.left, from.Row(y) + area.left,
			size_t(area.Width()) * sizeof(uint32));
	}
}


HeadlessWindow::HeadlessWindow(const DisplayWindowParams& params, EventSink sink) :
	fTitle(params.title),
	fKind(params.kind),
	fOutlet(std::move(sink))
{
	SetFrame(params.frame);
}


HeadlessWindow::~HeadlessWindow()
{
	// Waits for a delivery that is still running, so the sink is not called while the members
	// below it are being destroyed.
	fOutlet.Close();
}


void
HeadlessWindow::SetTitle(const char* title)
{
	std::lock_guard<std::mutex> lock(fLock);
	fTitle = title != nullptr ? title : "";
}


std::string
HeadlessWindow::Title() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fTitle;
}


void
HeadlessWindow::SetFrame(BRect frame)
{
	PixelRect pixels = frame_pixels(frame);
	// A frame that comes out empty is ignored and the earlier one stays.
	if (pixels.IsEmpty())
		return;
	std::lock_guard<std::mutex> lock(fLock);
	fFrame = BRect(pixels.left, pixels.top, pixels.right, pixels.bottom);
}


Framebuffer&
HeadlessWindow::Buffer()
{
	int32 width;
	int32 height;
	{
		// The lock covers just the frame, which any thread may set. fBuffer belongs to the
		// window's thread and is resized outside it. Edges are inclusive: a frame of (100, 100,
		// 390, 230) gives 291 x 131 pixels.
		std::lock_guard<std::mutex> lock(fLock);
		width = fFrame.IntegerWidth() + 1;
		height = fFrame.IntegerHeight() + 1;
	}
	fBuffer.Resize(width, height);
	return fBuffer;
}


BRect
HeadlessWindow::Frame() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fFrame;
}


void
HeadlessWindow::Show()
{
	std::lock_guard<std::mutex> lock(fLock);
	fShown = true;
}


void
HeadlessWindow::Hide()
{
	std::lock_guard<std::mutex> lock(fLock);
	fShown = false;
	// A hidden window gives up its pointer grab, and Show() does not bring it back.
	fGrabbed = false;
}


bool
HeadlessWindow::IsShown() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fShown;
}


void
HeadlessWindow::Activate()
{
	std::lock_guard<std::mutex> lock(fLock);
	fActive = true;
}


bool
HeadlessWindow::IsActive() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fActive;
}


void
HeadlessWindow::SetTransientFor(DisplayWindow*)
{
}


status_t
HeadlessWindow::GrabPointer()
{
	std::lock_guard<std::mutex> lock(fLock);
	fGrabbed = true;
	return B_OK;
}


void
HeadlessWindow::UngrabPointer()
{
	std::lock_guard<std::mutex> lock(fLock);
	fGrabbed = false;
}


bool
HeadlessWindow::HasPointerGrab() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fGrabbed;
}


void
HeadlessWindow::Present(const PixelRect& dirty)
{
	std::lock_guard<std::mutex> lock(fLock);
	// The size is matched before the empty check below, so even a present with nothing to copy
	// gives the picture the buffer's new size.
	if (fPresented.Width() != fBuffer.Width() || fPresented.Height() != fBuffer.Height())
		fPresented.Resize(fBuffer.Width(), fBuffer.Height());
	// Cutting to the buffer keeps copy_area() inside both pictures, which have the same size by
	// now.
	const PixelRect area = dirty.Intersect(pixel_bounds(fBuffer.Width(), fBuffer.Height()));
	if (area.IsEmpty())
		return;
	copy_area(fBuffer, fPresented, area);
	// Presents cut down to nothing have returned already and are not counted.
	fPresentCount++;
	fPresentedArea = fPresentedArea.Union(area);
}


void
HeadlessWindow::CopyPresented(Framebuffer* out) const
{
	if (out == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fLock);
	out->CopyFrom(fPresented);
}


int32
HeadlessWindow::PresentCount() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fPresentCount;
}


PixelRect
HeadlessWindow::TakePresentedArea()
{
	std::lock_guard<std::mutex> lock(fLock);
	PixelRect area = fPresentedArea;
	// Starting again from an empty rectangle makes the next call report just what is presented
	// after this one.
	fPresentedArea = PixelRect{};
	return area;
}


status_t
HeadlessWindow::GetPointer(BPoint* where, uint32* buttons) const
{
	// The answer is whatever the last injected mouse message left here; either pointer may be
	// NULL.
	std::lock_guard<std::mutex> lock(fLock);
	if (where != nullptr)
		*where = fPointer;
	if (buttons != nullptr)
		*buttons = fButtons;
	return B_OK;
}


status_t
HeadlessWindow::_Inject(BMessage& event)
{
	// The lock ends with this block, before Deliver() runs the sink. fLock is not recursive, so a
	// sink that asked for GetPointer() or Frame() with it held would deadlock. A field the message
	// lacks leaves the old value standing.
	if (event.what == B_MOUSE_DOWN || event.what == B_MOUSE_UP || event.what == B_MOUSE_MOVED) {
		std::lock_guard<std::mutex> lock(fLock);
		BPoint where;
		int32 buttons;
		if (event.FindPoint("where", &where) == B_OK)
			fPointer = where;
		if (event.FindInt32("buttons", &buttons) == B_OK)
			fButtons = uint32(buttons);
	}
	return fOutlet.Deliver(event) ? B_OK : B_NO_INIT;
}


BRect
HeadlessBackend::ScreenFrame() const
{
	return BRect(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}


std::unique_ptr<DisplayWindow>
HeadlessBackend::CreateWindow(const DisplayWindowParams& params, EventSink sink)
{
	return std::make_unique<HeadlessWindow>(params, std::move(sink));
}


status_t
HeadlessBackend::Inject(DisplayWindow& window, BMessage& event)
{
	// The cast fails for a window of another backend, which has no _Inject() to call.
	HeadlessWindow* headless = dynamic_cast<HeadlessWindow*>(&window);
	if (headless == nullptr)
		return B_BAD_VALUE;
	return headless->_Inject(event);
}
