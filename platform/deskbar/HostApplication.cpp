// SPDX-License-Identifier: MIT
#include "HostApplication.h"

#include "HostMailbox.h"
#include "HostServer.h"


// Links the application's life to the serving thread's: ReadyToRun starts the server, and until
// that has finished, a quit request is turned into a mailbox message.
const char* const HostApplication::kSignature = "application/x-vnd.Zolvex-Deskbar";


HostApplication::HostApplication(HostServer* server, HostMailbox* mailbox) :
	BApplication(kSignature),
	fServer(server),
	fMailbox(mailbox)
{
}


void
HostApplication::ReadyToRun()
{
	fServer->Start();
}


bool
HostApplication::QuitRequested()
{
	if (fServer->Finished())
		return true;
	fMailbox->RequestEnd(HostMailbox::kApplicationQuit);
	// Refuses this quit; a later request succeeds once Finished() is true.
	return false;
}
