#include <Application.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include <unistd.h>

#include "LooperPort.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

// "application/" followed by a MIME subtype: letters, digits and the
// punctuation MIME allows, nothing else.
bool
IsValidSignature(const char* signature)
{
	if (signature == nullptr)
		return false;
	const char* prefix = "application/";
	size_t prefixLength = std::strlen(prefix);
	size_t length = std::strlen(signature);
	if (length <= prefixLength || length >= B_MIME_TYPE_LENGTH
		|| strncasecmp(signature, prefix, prefixLength) != 0)
		return false;
	for (size_t i = prefixLength; i < length; i++) {
		unsigned char c = static_cast<unsigned char>(signature[i]);
		if (!std::isalnum(c) && std::strchr("!#$&-^_.+", c) == nullptr)
			return false;
	}
	return true;
}

}


BApplication::BApplication(const char* signature) :
	BApplication(signature, nullptr)
{
}


BApplication::BApplication(const char* signature, status_t* error) :
	BLooper("application"),
	fSignature(signature != nullptr ? signature : ""),
	fInitStatus(IsValidSignature(signature) ? B_OK : B_BAD_VALUE)
{
	if (error != nullptr)
		*error = fInitStatus;
	be_app = this;
	be_app_messenger = BMessenger(this);
}


BApplication::~BApplication()
{
	if (be_app == this) {
		be_app = nullptr;
		be_app_messenger = BMessenger();
	}
}


status_t
BApplication::InitCheck() const
{
	return fInitStatus;
}


const char*
BApplication::Signature() const
{
	return fSignature.c_str();
}


// Messages posted before Run (a quit request from the constructor, say)
// wait in the queue and are handled once ReadyToRun has returned. From here
// on this thread is the application's: ReadyToRun runs on it with the lock
// held, as every message does.
thread_id
BApplication::Run()
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	thread_id thread = current_thread_id();
	fRunOnCaller = true;
	fThread = thread;
	if (Lock()) {
		ReadyToRun();
		Unlock();
	}
	_Loop();
	// Nothing handles the application's messages any more: say so to
	// whoever sends one.
	fPort->Close();
	fThread = -1;
	return thread;
}


// Quit is not a request (that is QuitRequested): from any thread it ends the
// loop, after the current message when called from the loop itself. The
// program deletes the application after Run returns.
void
BApplication::Quit()
{
	fPort->Stop();
}


bool
BApplication::QuitRequested()
{
	return true;
}


void
BApplication::ReadyToRun()
{
}


void
BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return B_ERROR;
	path[length] = '\0';
	std::string full(path);
	size_t slash = full.rfind('/');
	if (slash == std::string::npos)
		return B_ERROR;
	std::string directory = slash == 0 ? "/" : full.substr(0, slash);
	info->ref = entry_ref(directory.c_str(), full.c_str() + slash + 1);
	info->thread = Thread() != -1 ? Thread() : static_cast<thread_id>(getpid());
	info->team = static_cast<team_id>(getpid());
	info->port = -1;
	info->flags = B_SINGLE_LAUNCH;
	std::strncpy(info->signature, fSignature.c_str(), B_MIME_TYPE_LENGTH - 1);
	info->signature[B_MIME_TYPE_LENGTH - 1] = '\0';
	return B_OK;
}
