// SPDX-License-Identifier: MIT
// An item that says where a click reached it and then widens itself, as the
// meter does when its width is changed in the preferences. On each mouse
// down it appends one line to Resizer_log in the settings directory:
//   where X Y screen X Y frame LEFT TOP
// (the point in its own coordinates, that point through ConvertToScreen, and
// its window's frame's top-left corner), then resizes itself to 24 x 15
// units. Named "Test Resizer", 10 x 16 pixels at first, in a plain colour.
#include <cstdio>
#include <string>

#include <FindDirectory.h>
#include <Path.h>
#include <View.h>
#include <Window.h>

namespace {

class ResizerView : public BView {
public:
	ResizerView() :
		BView(BRect(0, 0, 9, 15), "Test Resizer", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
		SetViewColor(40, 120, 200);
	}

	void MouseDown(BPoint where) override
	{
		const BPoint screen = ConvertToScreen(where);
		const BRect frame = Window()->Frame();
		BPath settings;
		find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
		const std::string path = std::string(settings.Path()) + "/Resizer_log";
		if (FILE* file = fopen(path.c_str(), "a")) {
			fprintf(file, "where %g %g screen %g %g frame %g %g\n", where.x, where.y, screen.x,
				screen.y, frame.left, frame.top);
			fclose(file);
		}
		ResizeTo(24, 15);
	}
};

} // namespace


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new ResizerView();
}
