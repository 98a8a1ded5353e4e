// SPDX-License-Identifier: MIT
// The Deskbar host's application object: the process's BApplication, run on
// the main thread. It starts the serving thread once running and quits when
// that thread has ended the host; asked to quit before then, it asks the
// serving thread to end in order instead.
#ifndef _HOST_APPLICATION_H
#define _HOST_APPLICATION_H

#include <Application.h>

class HostMailbox;
class HostServer;

class HostApplication : public BApplication {
public:
	HostApplication(HostServer* server, HostMailbox* mailbox);

	void ReadyToRun() override;
	bool QuitRequested() override;

	static const char* const kSignature;

private:
	HostServer* const fServer;
	HostMailbox* const fMailbox;
};

#endif // _HOST_APPLICATION_H
