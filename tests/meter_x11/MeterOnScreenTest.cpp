// SPDX-License-Identifier: MIT
// The meter on a real screen: the add-on file is loaded as the Deskbar
// loads it, its view shown in an X window on a private Xvfb, the processor
// counters driven to known loads, and the server's own screenshot compared
// pixel by pixel with the bars the loads must give.
#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <DisplayBackend.h>
#include <Framebuffer.h>
#include <Message.h>
#include <ScratchDirectory.h>
#include <SystemInfoSeam.h>
#include <Window.h>

#include "ExpectedMeter.h"
#include "Preconditions.h"
#include "Prefs.h"
#include "Wait.h"
#include "XServerFixture.h"

// Last: Xlib defines macros that clash with the names above.
#include <X11/Xlib.h>

using namespace meter;

namespace {

typedef BView* (*instantiate_function)();

const uint32 kTick = 'zolv';
const bigtime_t kSecond = 1000000;


// Writes the meter's settings as a meter that ran before would have left
// them: the default colours and the given width.
void
WriteIconWidth(int32 iconWidth)
{
	Prefs prefs;
	prefs.icon_width = iconWidth;
	ASSERT_TRUE(prefs.Save());
}

} // namespace


// One server for the test program, which every window of the process uses.
class MeterOnScreen : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		sMissing = test::MissingPrograms({"Xvfb"});
		if (!sMissing.empty())
			return;
		test::XServer::Options options;
		options.width = 320;
		options.height = 240;
		sServer = test::XServer::Start(options, &sError);
		if (sServer)
			sServer->Export();
	}

	// The server is left to sServer's destructor at exit, which runs after
	// the kit has closed its connection to it (stopping it here would have
	// the kit meet a lost server).

	void SetUp() override
	{
		ZOLVEX_REQUIRE(sMissing.empty(), sMissing);
		ASSERT_TRUE(sServer) << "cannot start an X server: " << sError;
		ASSERT_FALSE(DisplayBackend::Default()->IsHeadless()) << "the kit is not on the X server";
		ASSERT_EQ(fScratch.InitCheck(), B_OK) << fScratch.Problem();
		fConfigHome = std::make_unique<ScopedEnvironmentVariable>("XDG_CONFIG_HOME",
			fScratch.Path().c_str());

		const std::string path = std::string(ZOLVEX_BINARY_DIR) + "/bin/ZView";
		fAddOn = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(fAddOn, nullptr) << dlerror();
		fInstantiate = reinterpret_cast<instantiate_function>(
			dlsym(fAddOn, "instantiate_deskbar_item"));
		ASSERT_NE(fInstantiate, nullptr);
	}

	void TearDown() override
	{
		if (fWindow != nullptr) {
			fWindow->Lock();
			fWindow->Quit();
		}
		fConfigHome.reset();
		if (fAddOn != nullptr)
			dlclose(fAddOn);
	}

	// Shows the add-on's view in a window of its size and waits until the
	// server shows the meter's first drawing.
	void ShowMeter(int32 cpuCount)
	{
		fInfo.Set(make_system_info(cpuCount, {}));
		fMeter = fInstantiate();
		ASSERT_NE(fMeter, nullptr);
		fWindow = new BWindow(BRect(40, 30, 48, 45), "Zolvex Mk7", B_TITLED_WINDOW,
			B_NOT_RESIZABLE);
		fWindow->Lock();
		fWindow->AddChild(fMeter);
		// The meter follows all sides of the window, so it grows with the
		// window and is then put back to the size it gave itself.
		const BRect size = fMeter->Bounds();
		fWindow->ResizeTo(size.Width(), size.Height());
		fMeter->ResizeTo(size.Width(), size.Height());
		fWindow->Unlock();
		fWindow->Show();

		auto drawn = [this] {
			Framebuffer screen;
			return _Origin() && sServer->Screenshot(&screen)
				&& screen.PixelAt(fOriginX, fOriginY) == Framebuffer::Pack(kFrame);
		};
		ASSERT_TRUE(test::WaitFor(drawn)) << "the meter never showed on the screen";
	}

	// Two ticks with the window locked, so that no tick of the meter's own
	// comes between: the first sets the counters' starting point, the second
	// measures one second in which processor i was busy loads[i] of it.
	// The window stays locked, and the screen as this tick left it, until
	// Release().
	void TickWithLoads(std::initializer_list<double> loads)
	{
		fWindow->Lock();
		const int32 count = static_cast<int32>(loads.size());
		fInfo.Set(make_system_info(count, {}));
		fClock.Set(100 * kSecond);
		BMessage tick(kTick);
		fMeter->MessageReceived(&tick);

		system_info info = make_system_info(count, {});
		int i = 0;
		for (double load : loads)
			info.cpu_infos[i++].active_time = std::llround(load * kSecond);
		fInfo.Set(info);
		fClock.Set(101 * kSecond);
		fMeter->MessageReceived(&tick);
		// What the window's thread does after every message it dispatches.
		fWindow->Flush();
		fWindow->Sync();
	}

	void Release() { fWindow->Unlock(); }

	std::vector<std::string> CompareScreen(const PixelMap& expected)
	{
		Framebuffer screen;
		std::string error;
		if (!sServer->Screenshot(&screen, &error))
			return {"no screenshot: " + error};
		return expected.Compare(screen, fOriginX, fOriginY);
	}

	static inline std::unique_ptr<test::XServer> sServer;
	static inline std::string sError;
	static inline std::string sMissing;

	BView* fMeter = nullptr;
	BWindow* fWindow = nullptr;
	int fOriginX = 0;
	int fOriginY = 0;

private:
	// Where the server put the window, asked as another client would.
	bool _Origin()
	{
		const uint64 id = fWindow->_Display()->NativeId();
		if (id == 0)
			return false;
		Display* display = sServer->Connection();
		Window child;
		return XTranslateCoordinates(display, Window(id), DefaultRootWindow(display), 0, 0,
			&fOriginX, &fOriginY, &child);
	}

	ScratchDirectory fScratch;
	std::unique_ptr<ScopedEnvironmentVariable> fConfigHome;
	ScopedSystemInfoOverride fInfo{make_system_info(1, {0})};
	ScopedSystemTimeOverride fClock{0};
	void* fAddOn = nullptr;
	instantiate_function fInstantiate = nullptr;
};


// On a real screen: one processor a quarter busy in the default 9 by 16
// pixel icon.
TEST_F(MeterOnScreen, DefaultIconShowsOneQuarterLoad)
{
	ShowMeter(1);
	TickWithLoads({0.25});
	PixelMap expected(9);
	expected.Frame(0, 8);
	expected.Inside(1, 7, RowsFor(0.25));
	EXPECT_EQ(CompareScreen(expected), std::vector<std::string>());
	Release();
}


// A meter widened to 49 pixels shows all eight processors; each tick
// repaints the screen by itself, without an update in between.
TEST_F(MeterOnScreen, WidenedMeterShowsEightProcessorsTickByTick)
{
	WriteIconWidth(48);
	ShowMeter(8);
	ASSERT_EQ(fMeter->Bounds(), BRect(0, 0, 48, 15));

	const std::vector<std::vector<double>> ticks = {
		{0.0, 0.25, 0.3, 0.5, 0.99, 1.0, 0.25, 0.0},
		{1.0, 0.99, 0.5, 0.3, 0.25, 0.0, 0.0, 0.5},
	};
	for (const std::vector<double>& loads : ticks) {
		SCOPED_TRACE("loads from " + std::to_string(loads[0]));
		TickWithLoads(
			{loads[0], loads[1], loads[2], loads[3], loads[4], loads[5], loads[6], loads[7]});
		// Bars 6 pixels apart: frames at 0, 6, ..., 48, insides 5 wide.
		PixelMap expected(49);
		for (int bar = 0; bar < 8; bar++)
			expected.Frame(6 * bar, 6 * bar + 6);
		for (int bar = 0; bar < 8; bar++)
			expected.Inside(6 * bar + 1, 6 * bar + 5, RowsFor(loads[bar]));
		EXPECT_EQ(CompareScreen(expected), std::vector<std::string>());
		Release();
	}
}


// Left to its own runner, the meter keeps sampling and repainting: with the
// counters standing still, the next ticks show every processor idle.
TEST_F(MeterOnScreen, RunnerTicksRepaintTheScreen)
{
	ShowMeter(2);
	TickWithLoads({1.0, 1.0});
	PixelMap full(9);
	full.Frame(0, 4);
	full.Frame(4, 8);
	full.Inside(1, 3, RowsFor(1.0));
	full.Inside(5, 7, RowsFor(1.0));
	EXPECT_EQ(CompareScreen(full), std::vector<std::string>());
	Release();

	PixelMap idle(9);
	idle.Frame(0, 4);
	idle.Frame(4, 8);
	idle.Inside(1, 3, RowsFor(0.0));
	idle.Inside(5, 7, RowsFor(0.0));
	EXPECT_TRUE(test::WaitFor([&] { return CompareScreen(idle).empty(); }))
		<< "no tick of the meter's own reached the screen";
}
