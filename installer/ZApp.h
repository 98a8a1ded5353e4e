// SPDX-License-Identifier: MIT
// The installer: docks the meter's add-on, which lies beside this program,
// into the Deskbar, or offers to take a docked meter out again. All of its
// work happens in the constructor; the message loop only handles the quit
// request posted there.
#ifndef ZAPP_H
#define ZAPP_H

#include <Application.h>

class ZApp : public BApplication {
public:
	ZApp(const char* signature);
	virtual ~ZApp();
};

#endif // ZAPP_H
