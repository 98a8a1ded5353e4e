// SPDX-License-Identifier: MIT
// The application object: the process's main looper, whose loop runs on the
// thread that calls Run(). Constructing one sets the global be_app.
//
// The constructor reads the 'APPF' flags resource of the program's file
// (B_MULTIPLE_LAUNCH when there is none) and records the application in the
// user's roster. When the launch rule allows one copy (B_SINGLE_LAUNCH: one
// per file, by device and inode; B_EXCLUSIVE_LAUNCH: one per signature) and
// another copy of this user's runs, the constructor says so in one line on
// standard error and ends the process with status 0.
#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <memory>

#include <AppDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <Roster.h>

class BWindow;
class RosterRecord;

class BApplication : public BLooper {
public:
	// The signature must be a MIME type of the form "application/...";
	// otherwise InitCheck() reports B_BAD_VALUE.
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	virtual ~BApplication();

	status_t InitCheck() const;
	const char* Signature() const;

	// Runs the message loop on the calling thread until Quit().
	thread_id Run() override;
	// Ends the loop; the caller of Run() deletes the application.
	void Quit() override;
	bool QuitRequested() override;
	virtual void ReadyToRun();
	void MessageReceived(BMessage* message) override;

	// ref names the running program's own file, the real one when the
	// program was started through a symbolic link; flags are its 'APPF'
	// flags, as the roster's record has them.
	status_t GetAppInfo(app_info* info) const;

private:
	void _Register();

	std::string fSignature;
	status_t fInitStatus;
	uint32 fFlags;
	std::unique_ptr<RosterRecord> fRosterRecord;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

#endif // _APPLICATION_H
