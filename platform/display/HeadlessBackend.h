// SPDX-License-Identifier: MIT
// The display backend with no window system: windows and their pixels live
// in memory. Used by tests, by tools that save pictures, and on machines
// with no display.
//
// Present() copies the dirty pixels into the window's "presented" picture,
// the stand-in for the screen, and counts; Inject() hands a message to the
// window's sink on the caller's thread. Each window's state has one mutex.
#ifndef _HEADLESS_BACKEND_H
#define _HEADLESS_BACKEND_H

#include <mutex>

#include <Framebuffer.h>
#include <PixelRect.h>

#include "DisplayBackend.h"
#include "EventOutlet.h"

class HeadlessWindow : public DisplayWindow {
public:
	HeadlessWindow(const DisplayWindowParams& params, EventSink sink);
	~HeadlessWindow() override;

	void SetTitle(const char* title) override;
	void SetFrame(BRect frame) override;
	BRect Frame() const override;
	void Show() override;
	void Hide() override;
	bool IsShown() const override;
	void Activate() override;
	void SetTransientFor(DisplayWindow* owner) override;
	status_t GrabPointer() override;
	void UngrabPointer() override;
	Framebuffer& Buffer() override;
	void Present(const PixelRect& dirty) override;
	status_t Sync() override { return B_OK; }
	void CopyPresented(Framebuffer* out) const override;
	status_t GetPointer(BPoint* where, uint32* buttons) const override;
	uint64 NativeId() const override { return 0; }

	// For tests: what the window was asked to do.
	std::string Title() const;
	display_window_kind Kind() const { return fKind; }
	int32 PresentCount() const;
	// The union of the pixels presented since the last call.
	PixelRect TakePresentedArea();
	bool IsActive() const;
	bool HasPointerGrab() const;

	status_t _Inject(BMessage& event);

private:
	mutable std::mutex fLock;
	Framebuffer fBuffer; // the window thread's
	Framebuffer fPresented;
	std::string fTitle;
	display_window_kind fKind;
	BRect fFrame;
	bool fShown = false;
	bool fActive = false;
	bool fGrabbed = false;
	int32 fPresentCount = 0;
	PixelRect fPresentedArea;
	BPoint fPointer;
	uint32 fButtons = 0;
	EventOutlet fOutlet;
};

class HeadlessBackend : public DisplayBackend {
public:
	// The screen a headless process pretends to have.
	static constexpr int32 kScreenWidth = 1024;
	static constexpr int32 kScreenHeight = 768;

	HeadlessBackend() = default;

	bool IsHeadless() const override { return true; }
	BRect ScreenFrame() const override;
	std::unique_ptr<DisplayWindow> CreateWindow(const DisplayWindowParams& params,
		EventSink sink) override;
	status_t Inject(DisplayWindow& window, BMessage& event) override;
};

#endif // _HEADLESS_BACKEND_H
