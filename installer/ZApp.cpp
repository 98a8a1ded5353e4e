// SPDX-License-Identifier: MIT
#include "ZApp.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Deskbar.h>
#include <Directory.h>
#include <Entry.h>
#include <Roster.h>

namespace {

const char* const kSignature = "application/x-vnd.ZolvexMk7";
// The name the add-on gives the meter's view.
const char* const kReplicantName = "Zolvex Mk7";
const char* const kAddonName = "ZView";


// Waits until a button is pressed, then stores its index, counted from 0 at the left; callers with
// a single button pass NULL for answer.
void
ShowError(const char* text, const char* button0, const char* button1, int32* answer)
{
	BAlert* alert = new BAlert("Error", text, button0, button1, NULL, B_WIDTH_AS_USUAL,
		B_OFFSET_SPACING, B_INFO_ALERT);
	const int32 pressed = alert->Go();
	if (answer != NULL)
		*answer = pressed;
}

}


ZApp::ZApp(const char* signature) :
	BApplication(signature)
{
	{
		BDeskbar deskbar;
		if (deskbar.HasItem(kReplicantName)) {
			int32 answer = -1;
			ShowError("Replicant already docked.\nShall I do...", "Remove", "Nothing", &answer);
			// Only "Remove", index 0, undocks; "Nothing" gives 1 and leaves the replicant in
			// place.
			if (answer == 0)
				deskbar.RemoveItem(kReplicantName);
		} else {
			app_info info;
			// The path comes from /proc/self/exe with links resolved, so the add-on is sought
			// beside the real program file, whatever the working directory.
			GetAppInfo(&info);
			BEntry self(&info.ref, false);
			BDirectory directory;
			self.GetParent(&directory);
			BEntry addon;
			if (directory.FindEntry(kAddonName, &addon, false) != B_OK) {
				ShowError("Can't find deskbar addon.\nReinstalling would be a good idea...", "Ok",
					NULL, NULL);
			} else {
				entry_ref ref;
				addon.GetRef(&ref);
				if (deskbar.AddItem(&ref, NULL) != B_OK)
					ShowError("Can't create deskbar replicant", "Ok", NULL, NULL);
			}
		}
	}
	// Waits in the queue until Run starts its loop; without it Run would not return by itself.
	PostMessage(B_QUIT_REQUESTED);
}


ZApp::~ZApp()
{
}


int
main(int, char**, char**)
{
	// The base constructor stores the object in be_app, through which it is run and deleted.
	new ZApp(kSignature);
	be_app->Run();
	delete be_app;
	return 0;
}
