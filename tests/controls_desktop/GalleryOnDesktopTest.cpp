// SPDX-License-Identifier: MIT
// The gallery program at this program's place: what the screen shows of its
// window, with the keyboard in its first field, is what the kit draws in
// memory for `gallery --screenshot`, pixel for pixel.
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DesktopFixture.h"

using desktop::gPlace;
using desktop::OnDesktop;
using DESKTOP_SUITE(Gallery) = OnDesktop;

namespace {

const char* const kTitle = "Interface Kit Gallery";
// Where the gallery asks its window to open.
const BPoint kGalleryLeftTop(80, 80);


// The first pixel where the screen differs from the picture at a point
// ("" when none does).
std::string
difference(const Framebuffer& screen, BPoint leftTop, const Framebuffer& picture)
{
	for (int32 y = 0; y < picture.Height(); y++) {
		for (int32 x = 0; x < picture.Width(); x++) {
			const int32 sx = int32(leftTop.x) + x;
			const int32 sy = int32(leftTop.y) + y;
			if (sx >= screen.Width() || sy >= screen.Height())
				return "the window passes the screen's edge";
			if (screen.PixelAt(sx, sy) != picture.PixelAt(x, y))
				return "pixel " + std::to_string(x) + "," + std::to_string(y);
		}
	}
	return "";
}


// Runs a program of the test to its end, with this process's environment
// and more.
int
run(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
	const std::string& log)
{
	test::ChildSpawn spawn;
	spawn.argv = argv;
	spawn.environment = test::current_environment();
	spawn.environment.insert(spawn.environment.end(), extra.begin(), extra.end());
	spawn.logPath = log;
	return test::run_child(spawn, std::chrono::seconds(30));
}

}


TEST_F(DESKTOP_SUITE(Gallery), ShowsWhatTheKitDrawsInMemory)
{
	char folder[] = "/tmp/zolvex-gallery-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string log = std::string(folder) + "/gallery.log";
	const std::string path = std::string(folder) + "/gallery.png";
	// Later entries win: drawn in memory, whatever display the place has.
	ASSERT_EQ(run({GALLERY_PROGRAM, "--screenshot", path}, {"ZOLVEX_DISPLAY=headless"}, log), 0)
		<< test::log_tail(log);
	Framebuffer drawn;
	ASSERT_EQ(drawn.ReadPNG(path.c_str()), B_OK);

	test::ChildSpawn spawn;
	spawn.argv = {GALLERY_PROGRAM};
	spawn.environment = test::current_environment();
	spawn.logPath = log;
	pid_t gallery = test::spawn_child(spawn);
	ASSERT_GT(gallery, 0);
	desktop::PlacedWindow window;
	window.title = kTitle;
	window.frame = BRect(kGalleryLeftTop.x, kGalleryLeftTop.y,
		kGalleryLeftTop.x + drawn.Width() - 1, kGalleryLeftTop.y + drawn.Height() - 1);
	EXPECT_TRUE(test::WaitFor([&] { return gPlace->IsShown(window); })) << test::log_tail(log);
	if (gPlace->IsShown(window)) {
		gPlace->Arrange(window);
		const BPoint origin = ScreenOrigin(window);
		// The pointer out of the way: sway draws it into its output.
		const BRect screen = gPlace->ScreenFrame();
		ASSERT_TRUE(gPlace->MovePointer(screen.RightBottom()));
		// Tab walks to the first field, which takes all its text; End puts
		// the caret after it, as the picture in memory has it.
		std::string different = "never compared";
		for (int step = 0; step < 20 && !different.empty(); step++) {
			Key("Tab");
			Key("End");
			test::WaitFor(
				[&] {
					Framebuffer shown;
					if (!gPlace->Screenshot(&shown))
						return false;
					different = difference(shown, origin, drawn);
					return different.empty();
				},
				std::chrono::milliseconds(500));
		}
		EXPECT_EQ(different, "") << "the screen never showed the gallery as drawn in memory";
	}
	EXPECT_GE(test::stop_child(&gallery, SIGTERM, std::chrono::seconds(5)), 0);
	unlink(path.c_str());
	unlink(log.c_str());
	rmdir(folder);
}
