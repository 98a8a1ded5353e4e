// The application object: the process's main looper, whose loop runs on the
// thread that calls Run(). Constructing one sets the global be_app.
#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <AppDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <Roster.h>

class BWindow;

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

	// ref names the running program's own file.
	status_t GetAppInfo(app_info* info) const;

private:
	std::string fSignature;
	status_t fInitStatus;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

#endif // _APPLICATION_H
