// SPDX-License-Identifier: MIT
// The headless backend: windows in memory, presenting, saving pictures and
// injected input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <AppDefs.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include "DisplayBackend.h"
#include "DisplayEvents.h"
#include "HeadlessBackend.h"

namespace {

// Collects a copy of each event delivered. The sink captures this, so a Recorded must stay in
// place and outlive any window that may still call it.
struct Recorded {
	std::vector<BMessage> events;
	EventSink Sink()
	{
		return [this](BMessage& event) { events.push_back(event); };
	}
};


DisplayWindowParams
Params(BRect frame)
{
	DisplayWindowParams params;
	params.frame = frame;
	params.title = "Test";
	return params;
}

} // namespace


TEST(HeadlessBackend, TheFrameGivesTheBufferItsSize)
{
	auto backend = DisplayBackend::CreateHeadless();
	Recorded log;
	auto window = backend->CreateWindow(Params(BRect(100, 100, 390, 230)), log.Sink());
	EXPECT_EQ(window->Frame(), BRect(100, 100, 390, 230));
	// BRect edges are inclusive, so the width is 390 - 100 + 1 = 291 and the height 230 - 100 + 1
	// = 131.
	EXPECT_EQ(window->Buffer().Width(), 291);
	EXPECT_EQ(window->Buffer().Height(), 131);
	EXPECT_EQ(window->NativeId(), 0u);

	window->Buffer().Fill(0x00abcdef);
	// Shrinks the buffer to 9 by 16; (8, 15) is then its last pixel.
	window->SetFrame(BRect(0, 0, 8, 15));
	EXPECT_EQ(window->Buffer().Width(), 9);
	EXPECT_EQ(window->Buffer().Height(), 16);
	EXPECT_EQ(window->Buffer().PixelAt(8, 15), 0x00abcdefu) << "the shared part is kept";

	// Degenerate frames still make a window of one pixel.
	window->SetFrame(BRect(5, 5, 2, 2));
	// The plain sum would give 2 - 5 + 1 = -2, so the size is held at a minimum of 1.
	EXPECT_EQ(window->Buffer().Width(), 1);
	EXPECT_EQ(window->Buffer().Height(), 1);
	EXPECT_EQ(backend->ScreenFrame(), BRect(0, 0, 1023, 767));
}


TEST(HeadlessBackend, PresentCopiesOnlyTheDirtyPart)
{
	auto backend = DisplayBackend::CreateHeadless();
	auto window = backend->CreateWindow(Params(BRect(0, 0, 9, 9)), nullptr);
	// The cast is unchecked; it holds because a headless backend creates HeadlessWindow objects.
	auto& headless = static_cast<HeadlessWindow&>(*window);
	window->Buffer().Fill(0x00112233);
	// The fractional right edge 4.4 still lies within pixel column 4, so the presented area ends
	// at 4.
	window->Present(to_pixels(BRect(2, 3, 4.4, 5)));
	window->Present(to_pixels(BRect()));               // invalid: nothing
	window->Present(to_pixels(BRect(50, 50, 60, 60))); // outside: nothing

	Framebuffer shown;
	// The output buffer starts empty and takes the window's size, 10 by 10, from the call. Pixels
	// not yet presented read as 0, although the drawing buffer was filled throughout.
	window->CopyPresented(&shown);
	ASSERT_EQ(shown.Width(), 10);
	for (int32 y = 0; y < 10; y++) {
		for (int32 x = 0; x < 10; x++) {
			const bool dirty = x >= 2 && x <= 4 && y >= 3 && y <= 5;
			ASSERT_EQ(shown.PixelAt(x, y), dirty ? 0x00112233u : 0u) << x << "," << y;
		}
	}
	// Presents that cover no pixel of the window aren't counted.
	EXPECT_EQ(headless.PresentCount(), 1);
	// Taking the area also resets it, which is why the second call finds it empty.
	EXPECT_EQ(headless.TakePresentedArea(), (PixelRect{2, 3, 4, 5}));
	EXPECT_TRUE(headless.TakePresentedArea().IsEmpty());
}


TEST(HeadlessBackend, SavedPictureReadsBackAsThePresentedPixels)
{
	auto backend = DisplayBackend::CreateHeadless();
	auto window = backend->CreateWindow(Params(BRect(0, 0, 8, 15)), nullptr);
	Framebuffer& buffer = window->Buffer();
	// The multipliers keep x and y in separate bytes: the largest values are 8 * 0x1c0000 =
	// 0xe00000 and 15 * 0x000f01 = 0xe10f, so nothing carries over and the top byte stays 0.
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 9; x++)
			buffer.SetPixel(x, y, uint32(x * 0x1c0000 + y * 0x000f01));
	}
	window->Present(to_pixels(BRect(0, 0, 8, 15)));
	buffer.Fill(0); // drawn but not presented: not in the picture

	const std::string path = testing::TempDir() + "zolvex-headless.png";
	ASSERT_EQ(backend->SaveWindowPNG(*window, path.c_str()), B_OK);
	Framebuffer read;
	ASSERT_EQ(read.ReadPNG(path.c_str()), B_OK);
	ASSERT_EQ(read.Width(), 9);
	ASSERT_EQ(read.Height(), 16);
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 9; x++)
			ASSERT_EQ(read.PixelAt(x, y), uint32(x * 0x1c0000 + y * 0x000f01));
	}
	std::remove(path.c_str());
}


TEST(HeadlessBackend, InjectedEventsReachTheSinkUntilTheWindowGoes)
{
	auto backend = DisplayBackend::CreateHeadless();
	Recorded log;
	auto window = backend->CreateWindow(Params(BRect(10, 10, 50, 50)), log.Sink());

	// The first point is in window coordinates, the second in screen coordinates: with the frame's
	// corner at (10, 10), (3, 4) becomes (13, 14).
	BMessage down = MakeMouseDown(BPoint(3, 4), BPoint(13, 14), B_SECONDARY_MOUSE_BUTTON, 1,
		B_SHIFT_KEY, 1234);
	ASSERT_EQ(backend->Inject(*window, down), B_OK);
	// One character of two UTF-8 bytes, so the test can tell the whole string from its first byte.
	// No time is passed here.
	BMessage key = MakeKeyDown("\xc3\xa9", 38, 0);
	ASSERT_EQ(backend->Inject(*window, key), B_OK);
	// Events have reached the sink by the time Inject returns; the count must hold before the log
	// is indexed below.
	ASSERT_EQ(log.events.size(), 2u);

	const BMessage& mouse = log.events[0];
	EXPECT_EQ(mouse.what, B_MOUSE_DOWN);
	BPoint where;
	int32 value;
	int64 when;
	ASSERT_EQ(mouse.FindPoint("where", &where), B_OK);
	EXPECT_EQ(where, BPoint(3, 4));
	ASSERT_EQ(mouse.FindPoint("screen_where", &where), B_OK);
	EXPECT_EQ(where, BPoint(13, 14));
	ASSERT_EQ(mouse.FindInt32("buttons", &value), B_OK);
	EXPECT_EQ(value, B_SECONDARY_MOUSE_BUTTON);
	ASSERT_EQ(mouse.FindInt32("clicks", &value), B_OK);
	EXPECT_EQ(value, 1);
	ASSERT_EQ(mouse.FindInt32("modifiers", &value), B_OK);
	EXPECT_EQ(value, B_SHIFT_KEY);
	ASSERT_EQ(mouse.FindInt64("when", &when), B_OK);
	EXPECT_EQ(when, 1234);

	const BMessage& typed = log.events[1];
	EXPECT_EQ(typed.what, B_KEY_DOWN);
	const char* bytes = nullptr;
	int8 byte = 0;
	ASSERT_EQ(typed.FindString("bytes", &bytes), B_OK);
	EXPECT_STREQ(bytes, "\xc3\xa9");
	ASSERT_EQ(typed.FindInt8("byte", &byte), B_OK);
	// As an int8, 0xc3 is -61, so it is cast back to unsigned before comparing.
	EXPECT_EQ(uint8(byte), 0xc3);
	ASSERT_EQ(typed.FindInt32("raw_char", &value), B_OK);
	// raw_char carries the first byte as 195, not sign-extended to -61.
	EXPECT_EQ(value, 0xc3);
	ASSERT_EQ(typed.FindInt64("when", &when), B_OK);
	EXPECT_GT(when, 0) << "a missing time is filled in with the clock";

	// The window remembers the pointer it was told about.
	BPoint pointer;
	uint32 buttons = 0;
	// The answer comes from the injected mouse event, in window coordinates; the key event after
	// it leaves position and buttons alone.
	ASSERT_EQ(window->GetPointer(&pointer, &buttons), B_OK);
	EXPECT_EQ(pointer, BPoint(3, 4));
	EXPECT_EQ(buttons, uint32(B_SECONDARY_MOUSE_BUTTON));

	auto other = DisplayBackend::CreateHeadless();
	EXPECT_EQ(backend->Inject(*window, down), B_OK);
	BMessage update = MakeUpdate(BRect(0, 0, 5, 5));
	EXPECT_EQ(other->Inject(*window, update), B_OK) << "any headless backend can inject";
	// Two events from before, the repeated mouse press and the update sent through the other
	// backend make four.
	EXPECT_EQ(log.events.size(), 4u);
}


TEST(HeadlessBackend, WindowStateIsKept)
{
	auto backend = DisplayBackend::CreateHeadless();
	DisplayWindowParams params = Params(BRect(0, 0, 10, 10));
	// The kind is part of the creation parameters, so it is set before CreateWindow.
	params.kind = kPopUpWindow;
	auto window = backend->CreateWindow(params, nullptr);
	auto& headless = static_cast<HeadlessWindow&>(*window);
	EXPECT_EQ(headless.Kind(), kPopUpWindow);
	EXPECT_EQ(headless.Title(), "Test");
	window->SetTitle("Renamed");
	EXPECT_EQ(headless.Title(), "Renamed");
	// A new window starts hidden until Show is called.
	EXPECT_FALSE(window->IsShown());
	window->Show();
	EXPECT_TRUE(window->IsShown());
	EXPECT_EQ(window->GrabPointer(), B_OK);
	EXPECT_TRUE(headless.HasPointerGrab());
	window->Hide();
	EXPECT_FALSE(window->IsShown());
	EXPECT_FALSE(headless.HasPointerGrab()) << "hiding ends a grab";
	// The window is still hidden here; activation is recorded regardless.
	window->Activate();
	EXPECT_TRUE(headless.IsActive());
	EXPECT_EQ(window->Sync(), B_OK);
	// Inject with no sink fails cleanly.
	BMessage quit = MakeQuitRequested();
	EXPECT_EQ(backend->Inject(*window, quit), B_NO_INIT);
}


TEST(DisplayBackendDefault, HeadlessWhenAskedFor)
{
	// Called before Default, so that the process-wide backend is created headless and needs no
	// display.
	ASSERT_EQ(DisplayBackend::ForceHeadless(), B_OK);
	DisplayBackend* backend = DisplayBackend::Default();
	ASSERT_NE(backend, nullptr);
	EXPECT_TRUE(backend->IsHeadless());
	EXPECT_EQ(DisplayBackend::Default(), backend) << "one backend per process";
	// Asking again once the headless backend exists still succeeds.
	EXPECT_EQ(DisplayBackend::ForceHeadless(), B_OK);
}


TEST(DisplayBackendDefault, OpeningAMissingDisplayFails)
{
	// Starts as B_OK, so the last check passes only if the failed open really writes an error.
	status_t result = B_OK;
	auto backend = DisplayBackend::OpenX11(":9999", &result);
	EXPECT_EQ(backend, nullptr);
	EXPECT_NE(result, B_OK);
}
