// SPDX-License-Identifier: MIT
// How long a colour change in the preferences window takes to reach the
// screen: from a SetValue on the window's colour control to the meter's
// changed pixels on the X server, read back through a connection of the
// benchmark's own, as another client would see them; or, on Wayland, where
// no client reads the screen (short of a compositor's own screen copy), to
// the changed pixels in the buffer the compositor was given, once a round
// trip says it has them.
//
// The meter redraws on its tick, four times a second, so a change waits
// for the next tick: the latency is spread over one tick, and its worst
// case should stay within one tick (250 ms). Each iteration is one change,
// timed by hand; the counters give the median and the worst.
//
// Runs on the display the kit chooses (ZOLVEX_DISPLAY=x11 or wayland picks
// one: run it once for each to have both); the benchmark of the other is
// skipped. Settings go to a temporary directory, never to the
// user's.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ColorControl.h>
#include <DisplayBackend.h>
#include <Framebuffer.h>
#include <Message.h>
#include <Messenger.h>
#include <RadioButton.h>
#include <Window.h>

#include "ConfigWindow.h"
#include "WaylandBackend.h"
#include "X11Backend.h"
#include "ZView.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// Where the meter's window stands; its left column is the frame colour.
const BPoint kMeterAt(20, 20);
// A change that has not shown after this is counted as lost.
const std::chrono::seconds kGiveUp(2);
// The meter's tick: a user's changes fall anywhere within it.
const int kTickMicroseconds = 250000;


uint32
ScreenPixel(Display* display, int x, int y)
{
	XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
	if (image == nullptr)
		return 0xffffffff;
	const uint32 pixel = uint32(XGetPixel(image, 0, 0)) & 0xffffff;
	XDestroyImage(image);
	return pixel;
}


// The meter's pixel as the compositor has it.
uint32
PresentedPixel(BWindow* window, int x, int y)
{
	Framebuffer pixels;
	window->_Display()->CopyPresented(&pixels);
	return pixels.PixelAt(x, y);
}


// wayland: whether the kit's windows are on Wayland rather than X11.
void
ColorChangeToScreen(benchmark::State& state, bool wayland)
{
	DisplayBackend* backend = DisplayBackend::Default();
	const bool chosen = wayland ? dynamic_cast<WaylandBackend*>(backend) != nullptr
								: dynamic_cast<X11Backend*>(backend) != nullptr;
	if (!chosen) {
		state.SkipWithError(wayland
				? "the kit's windows are not on Wayland (ZOLVEX_DISPLAY=wayland)"
				: "the kit's windows are not on X11 (ZOLVEX_DISPLAY=x11)");
		return;
	}
	Display* display = wayland ? nullptr : XOpenDisplay(nullptr);
	if (!wayland && display == nullptr) {
		state.SkipWithError("cannot open $DISPLAY");
		return;
	}
	char settings[] = "/tmp/zolvex-latency-XXXXXX";
	if (mkdtemp(settings) == nullptr) {
		state.SkipWithError("cannot make a settings directory");
		if (display != nullptr)
			XCloseDisplay(display);
		return;
	}
	setenv("XDG_CONFIG_HOME", settings, 1);

	// The meter in a window of its own, as the Deskbar holds it.
	BWindow* meterWindow = new BWindow(
		BRect(kMeterAt.x, kMeterAt.y, kMeterAt.x + 8, kMeterAt.y + 15), "meter",
		B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, B_NOT_RESIZABLE | B_AVOID_FOCUS);
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	meterWindow->AddChild(view);
	meterWindow->Show();
	BMessenger viewMessenger(view);

	// The window as the view opens it, editing the frame colour, which the
	// meter shows whatever the load.
	passing_things things;
	things.frame_color = {32, 32, 32, 255};
	things.idle_color = {32, 64, 32, 255};
	things.active_color = {32, 192, 32, 255};
	things.icon_width = 8;
	things.messenger = &viewMessenger;
	ConfigWindow* preferences = new ConfigWindow(BRect(100, 100, 390, 230),
		"Zolvex Mark 7 Preferences", things);
	preferences->Show();
	preferences->Lock();
	static_cast<BRadioButton*>(preferences->FindView("FrameColor"))->SetValue(B_CONTROL_ON);
	BColorControl* control = static_cast<BColorControl*>(preferences->FindView("ColorControl"));
	preferences->Unlock();

	const int x = int(kMeterAt.x);
	const int y = int(kMeterAt.y) + 8;
	std::vector<double> samples;
	int64_t lost = 0;
	uint32 step = 0;
	// Changes made right after a colour showed would all land just after a
	// tick; a pause of a random part of a tick first spreads them as a
	// user's would fall. Seeded, so that runs compare.
	std::mt19937 random(7);
	std::uniform_int_distribution<int> phase(0, kTickMicroseconds - 1);
	for (auto _ : state) {
		std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
		// A colour the meter does not show yet.
		step++;
		const uint32 rgb = ((step * 37) & 0xff) << 16 | ((step * 91) & 0xff) << 8 | 0x55;
		auto pixel = [&] {
			return wayland ? PresentedPixel(meterWindow, 0, 8) : ScreenPixel(display, x, y);
		};
		if (pixel() == rgb)
			continue;
		preferences->Lock();
		const Clock::time_point start = Clock::now();
		control->SetValue(int32(rgb << 8));
		preferences->Unlock();
		Clock::time_point shown = start;
		bool arrived = false;
		while (Clock::now() - start < kGiveUp) {
			if (pixel() == rgb) {
				if (wayland)
					meterWindow->_Display()->Sync();
				shown = Clock::now();
				arrived = true;
				break;
			}
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		if (!arrived) {
			lost++;
			state.SetIterationTime(std::chrono::duration<double>(kGiveUp).count());
			continue;
		}
		const double seconds = std::chrono::duration<double>(shown - start).count();
		samples.push_back(seconds);
		state.SetIterationTime(seconds);
	}

	if (!samples.empty()) {
		std::sort(samples.begin(), samples.end());
		state.counters["median_ms"] = samples[samples.size() / 2] * 1000;
		state.counters["worst_ms"] = samples.back() * 1000;
		state.counters["best_ms"] = samples.front() * 1000;
	}
	state.counters["changes"] = double(samples.size());
	state.counters["lost"] = double(lost);

	// The meter saves its settings as it goes; wait for that before
	// clearing the directory.
	const BMessenger meterLooper(meterWindow);
	if (preferences->Lock())
		preferences->Quit();
	if (meterWindow->Lock())
		meterWindow->Quit();
	const Clock::time_point quitting = Clock::now();
	while (meterLooper.IsValid() && Clock::now() - quitting < kGiveUp)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	if (display != nullptr)
		XCloseDisplay(display);
	const std::string file = std::string(settings) + "/Zolvex_Mk_7_Settings";
	unlink(file.c_str());
	rmdir(settings);
}
void
BM_ColorChangeToScreen(benchmark::State& state)
{
	ColorChangeToScreen(state, false);
}
BENCHMARK(BM_ColorChangeToScreen)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);


void
BM_ColorChangeToCompositor(benchmark::State& state)
{
	ColorChangeToScreen(state, true);
}
BENCHMARK(BM_ColorChangeToCompositor)
	->UseManualTime()
	->Iterations(200)
	->Unit(benchmark::kMillisecond);

} // namespace
