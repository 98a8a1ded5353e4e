// SPDX-License-Identifier: MIT
// A program for the launch rule's tests: makes its application object, says
// so with the flags its GetAppInfo reports, and ends once the file named by
// its argument exists.
#include <stdio.h>
#include <unistd.h>

#include <Application.h>
#include <Roster.h>

int
main(int argc, char** argv)
{
	if (argc != 2)
		return 2;
	BApplication* app = new BApplication("application/x-vnd.ZolvexMk7-launch-probe");
	app_info info;
	app->GetAppInfo(&info);
	printf("running %d flags %u\n", static_cast<int>(getpid()), info.flags);
	fflush(stdout);
	while (access(argv[1], F_OK) != 0)
		usleep(5000);
	delete app;
	return 0;
}
