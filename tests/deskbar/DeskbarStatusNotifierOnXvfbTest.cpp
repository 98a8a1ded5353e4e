// SPDX-License-Identifier: MIT
// The meter as a StatusNotifierItem on an X server without an XEmbed tray:
// its window stays off the screen while a watcher has it, and stands at
// the screen's corner again, drawn, once the session bus goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <Deskbar.h>
#include <Entry.h>
#include <Framebuffer.h>

#include "DeskbarFixture.h"
#include "Preconditions.h"
#include "SessionBus.h"
#include "TrayOnTheBus.h"
#include "Wait.h"
#include "XServerFixture.h"

using namespace test;

namespace {

const uint32 kFrameColor = 0x202020;


class DeskbarStatusNotifierOnXvfbTest : public DeskbarFixture {
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(DeskbarFixture::SetUp());
		ZOLVEX_REQUIRE(SessionBus::Available(), "dbus-daemon is not installed");
		ASSERT_NO_FATAL_FAILURE(StartDesktopServer({"openbox", "xdotool"}, &fServer));
		std::string problem;
		ASSERT_TRUE(fBus.Start(Root(), &problem)) << problem;
		ASSERT_TRUE(fTray.Connect());
	}

	void TearDown() override
	{
		fBus.Stop();
		DeskbarFixture::TearDown();
	}

	// The meter's bottom-right pixel, which is its frame's, at the screen's
	// corner.
	bool MeterAtTheCorner()
	{
		Framebuffer screen;
		return fServer->Screenshot(&screen)
			&& screen.PixelAt(screen.Width() - 1, screen.Height() - 1) == kFrameColor;
	}

	std::unique_ptr<XServer> fServer;
	SessionBus fBus;
	TrayOnTheBus fTray;
};


TEST_F(DeskbarStatusNotifierOnXvfbTest, TheWindowStaysOffTheScreenUntilTheBusGoes)
{
	ASSERT_TRUE(fTray.OwnWatcher());
	const Spawned host = StartHost();
	std::vector<std::string> names;
	ASSERT_TRUE(WaitFor([&] { return ListItems(&names) == B_OK; }));
	const std::string path = kMeterAddOn;
	const size_t slash = path.rfind('/');
	entry_ref ref(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
	ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
	std::string service;
	ASSERT_TRUE(fTray.WaitForRegistration(&service, std::chrono::seconds(10)))
		<< ReadFile(host.errorPath);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_FALSE(MeterAtTheCorner()) << "a StatusNotifierItem has no window on the screen";

	// A host that calls ContextMenu(x, y) gets the meter's own menu there.
	Framebuffer before;
	ASSERT_TRUE(fServer->Screenshot(&before));
	const uint32 empty = before.PixelAt(105, 105);
	ASSERT_TRUE(fTray.ContextMenu(service, 100, 100));
	Framebuffer screen;
	EXPECT_TRUE(WaitFor([&] {
		return fServer->Screenshot(&screen) && screen.PixelAt(105, 105) != empty
			&& screen.PixelAt(95, 95) == empty;
	})) << "the menu opens with its corner at the point";
	fServer->Run({"xdotool", "key", "Escape"});
	EXPECT_TRUE(WaitFor([&] {
		return fServer->Screenshot(&screen) && screen.PixelAt(105, 105) == empty;
	})) << "and closes as the meter's menu does";

	fBus.Stop();
	EXPECT_TRUE(WaitFor([&] { return MeterAtTheCorner(); })) << ReadFile(host.errorPath);
	EXPECT_TRUE(BDeskbar().HasItem(kMeterName));
}

} // namespace
