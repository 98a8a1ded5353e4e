// SPDX-License-Identifier: MIT
// An item that removes itself from the tray from one of its own handlers,
// as the meter's "Quit" does, and writes down what happened, in order, to
// SelfRemoving_log in the settings directory: the result of its RemoveItem,
// whether the tray still had it right after, that its handler returned, and
// finally that it was destroyed. Named "Self Removing".
#include <cstdio>
#include <string>

#include <Deskbar.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>
#include <View.h>
#include <Window.h>

namespace {

const uint32 kRemoveYourself = 'rmme';


void
note(const char* line)
{
	BPath settings;
	find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
	const std::string path = std::string(settings.Path()) + "/SelfRemoving_log";
	FILE* file = fopen(path.c_str(), "a");
	if (file == NULL)
		return;
	fprintf(file, "%s\n", line);
	fclose(file);
}


class SelfRemovingView : public BView {
public:
	SelfRemovingView() :
		BView(BRect(0, 0, 9, 15), "Self Removing", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
	}

	~SelfRemovingView() override { note("destroyed"); }

	void AttachedToWindow() override { Window()->PostMessage(kRemoveYourself, this); }

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kRemoveYourself) {
			BView::MessageReceived(message);
			return;
		}
		BDeskbar deskbar;
		char line[64];
		snprintf(line, sizeof(line), "removed: %d", (int)deskbar.RemoveItem(Name()));
		note(line);
		snprintf(line, sizeof(line), "still there: %d", deskbar.HasItem("Self Removing") ? 1 : 0);
		note(line);
		note("handler returned");
	}
};

} // namespace


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new SelfRemovingView();
}
