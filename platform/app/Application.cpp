// SPDX-License-Identifier: MIT
#include <Application.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <File.h>
#include <Resources.h>

#include "LooperPort.h"
#include "RosterRecord.h"
#include "ThisThread.h"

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


// The running program's file, as the kernel knows it: links resolved.
bool
OwnFilePath(std::string* path)
{
	char buffer[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (length <= 0)
		return false;
	path->assign(buffer, size_t(length));
	return (*path)[0] == '/';
}


// What the program's 'APPF' resource says; a program without one, or whose
// resources cannot be read, may run any number of times.
uint32
LaunchFlags(const std::string& path)
{
	BFile file(path.c_str(), B_READ_ONLY);
	BResources resources(&file);
	int32 flags = 0;
	if (resources.InitCheck() != B_OK
		|| resources.ReadResource(B_APP_FLAGS_TYPE, 1, &flags, 0, sizeof(flags))
			!= ssize_t(sizeof(flags)))
		return B_MULTIPLE_LAUNCH;
	return uint32(flags);
}

}


BApplication::BApplication(const char* signature) :
	BApplication(signature, nullptr)
{
}


BApplication::BApplication(const char* signature, status_t* error) :
	BLooper("application"),
	fSignature(signature != nullptr ? signature : ""),
	fInitStatus(IsValidSignature(signature) ? B_OK : B_BAD_VALUE),
	fFlags(B_MULTIPLE_LAUNCH)
{
	_Register();
	if (error != nullptr)
		*error = fInitStatus;
	be_app = this;
	be_app_messenger = BMessenger(this);
}


BApplication::~BApplication()
{
	fRosterRecord.reset();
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
	thread_id thread = this_thread_id();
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
	std::string full;
	if (!OwnFilePath(&full))
		return B_ERROR;
	const size_t slash = full.rfind('/');
	const std::string directory = slash == 0 ? "/" : full.substr(0, slash);
	info->ref = entry_ref(directory.c_str(), full.c_str() + slash + 1);
	info->thread = Thread() != -1 ? Thread() : static_cast<thread_id>(getpid());
	info->team = static_cast<team_id>(getpid());
	info->port = -1;
	info->flags = fFlags;
	std::strncpy(info->signature, fSignature.c_str(), B_MIME_TYPE_LENGTH - 1);
	info->signature[B_MIME_TYPE_LENGTH - 1] = '\0';
	return B_OK;
}


// A roster that cannot be used (a directory open to others) costs the
// launch rule, never the launch: the program runs, and says why once.
void
BApplication::_Register()
{
	RosterEntry entry;
	entry.pid = getpid();
	entry.signature = fSignature;
	// The file the kernel runs, even if its name has since been given to
	// another.
	struct stat st;
	if (OwnFilePath(&entry.path) && stat("/proc/self/exe", &st) == 0) {
		entry.device = uint64(st.st_dev);
		entry.inode = uint64(st.st_ino);
		fFlags = LaunchFlags("/proc/self/exe");
	}
	entry.flags = fFlags;

	pid_t other = -1;
	const status_t status = RosterRecord::Register(entry, &fRosterRecord, &other);
	if (status == B_BUSY) {
		const std::string path = entry.path;
		const char* name = path.c_str() + path.rfind('/') + 1;
		if (other > 0)
			std::fprintf(stderr, "%s: already running (process %d); this copy ends\n", name,
				static_cast<int>(other));
		else
			std::fprintf(stderr, "%s: already running; this copy ends\n", name);
		std::fflush(stderr);
		exit(0);
	}
	if (status != B_OK && (fFlags & B_LAUNCH_MASK) != B_MULTIPLE_LAUNCH) {
		std::string directory;
		std::string problem;
		if (roster_directory(&directory, &problem) == B_OK)
			problem = access(directory.c_str(), W_OK) != 0
				? "cannot write in " + directory + ": " + strerror(errno)
				: "its record cannot be written in " + directory;
		std::fprintf(stderr, "%s: cannot keep to one copy at a time: %s\n", entry.path.c_str(),
			problem.c_str());
	}
}
