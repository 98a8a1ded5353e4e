// SPDX-License-Identifier: MIT
#include "RosterRecord.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Message.h>
#include <Roster.h>

namespace {

// Publishes a running application as a locked file and lists the live ones by testing those locks.
// Register() checks the directory, takes a launch lock when the flags call for one, then locks,
// writes and renames a record. The RosterRecord it hands back owns both descriptors, and its
// destructor removes the record and lets both locks go. roster_list() tries to lock each record
// exclusively: success means the owner is gone, refusal means the record is worth reading.
const char* const kRecordPrefix = "app-";
// The dot is what makes roster_list() pass over the file, since finished names hold none.
const char* const kUnfinishedSuffix = ".new";
// A record is a few hundred bytes; anything much larger is not one of ours.
constexpr off_t kMaxRecordSize = 64 * 1024;

// Keeps names apart when one process registers more than once: pid 812 can give app-812-0, then
// app-812-1.
std::atomic<uint32> sRecordCounter{0};


std::string
Absolute(const char* variable)
{
	const char* value = getenv(variable);
	return value != nullptr && value[0] == '/' ? value : "";
}


void
CloseDescriptor(int* fd)
{
	if (*fd >= 0)
		close(*fd);
	*fd = -1;
}


// The lock a launch rule asks for, named after what it keeps to one copy.
std::string
LaunchLockName(const RosterEntry& entry)
{
	char name[96];
	switch (entry.flags & B_LAUNCH_MASK) {
		// Device 0x801 and inode 0x12c give launch-file-801-12c, so two paths to the same file
		// share one lock.
		case B_SINGLE_LAUNCH:
			std::snprintf(name, sizeof(name), "launch-file-%llx-%llx",
				static_cast<unsigned long long>(entry.device),
				static_cast<unsigned long long>(entry.inode));
			return name;
		case B_EXCLUSIVE_LAUNCH:
		{
			// The signature is outside input: only its letters and digits
			// reach the file name, every other byte as "_xx".
			std::string safe = "launch-signature-";
			// The underscore is escaped too, so different signatures cannot meet in one name: a/b
			// becomes a_2fb, and a_2fb becomes a_5f2fb.
			for (unsigned char c : entry.signature) {
				if (std::isalnum(c) != 0) {
					safe += char(c);
				} else {
					std::snprintf(name, sizeof(name), "_%02x", c);
					safe += name;
				}
			}
			return safe.size() < 200 ? safe : "";
		}
		default:
			return "";
	}
}


// Tries the lock without waiting. On success *fd stays open and holds it; on failure *fd is -1.
// The file is opened without truncation, so a process that loses can still read the holder's pid.
status_t
TakeLaunchLock(const std::string& path, int* fd, pid_t* other)
{
	*other = -1;
	*fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (*fd < 0)
		return B_PERMISSION_DENIED;
	if (flock(*fd, LOCK_EX | LOCK_NB) != 0) {
		// Saved at once, because the pread() and close() that follow can change errno.
		const bool busy = errno == EWOULDBLOCK;
		char text[32] = {};
		if (busy && pread(*fd, text, sizeof(text) - 1, 0) > 0)
			*other = static_cast<pid_t>(std::atoi(text));
		CloseDescriptor(fd);
		return busy ? B_BUSY : B_ERROR;
	}
	// Who holds it, for the message the next copy prints.
	char text[32];
	const int length = std::snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
	if (ftruncate(*fd, 0) != 0 || pwrite(*fd, text, size_t(length), 0) != length) {
		// The lock holds without it.
	}
	return B_OK;
}


// Fills entry only after every field has been found, so a record that fails to parse leaves it as
// it was. The size check comes before the allocation and bounds it.
bool
ReadRecord(int fd, RosterEntry* entry)
{
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
		|| st.st_size > kMaxRecordSize)
		return false;
	std::string bytes(size_t(st.st_size), '\0');
	if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
		return false;
	BMessage message;
	int32 pid, flags;
	int64 device, inode;
	const char* signature;
	const char* path;
	if (message.Unflatten(bytes.data(), ssize_t(bytes.size())) != B_OK
		|| message.FindInt32("pid", &pid) != B_OK || message.FindInt32("flags", &flags) != B_OK
		|| message.FindInt64("device", &device) != B_OK
		|| message.FindInt64("inode", &inode) != B_OK
		|| message.FindString("signature", &signature) != B_OK
		|| message.FindString("path", &path) != B_OK)
		return false;
	entry->pid = pid;
	entry->flags = uint32(flags);
	entry->device = uint64(device);
	entry->inode = uint64(inode);
	entry->signature = signature;
	entry->path = path;
	return true;
}

}


status_t
roster_directory(std::string* directory, std::string* problem)
{
	std::string ignored;
	if (problem == nullptr)
		problem = &ignored;
	std::string runtime = Absolute("XDG_RUNTIME_DIR");
	if (!runtime.empty()) {
		*directory = runtime + "/zolvex-roster";
	} else {
		std::string temporary = Absolute("TMPDIR");
		if (temporary.empty())
			temporary = "/tmp";
		*directory = temporary + "/zolvex-roster-" + std::to_string(getuid());
	}
	if (mkdir(directory->c_str(), 0700) != 0 && errno != EEXIST) {
		*problem = "cannot make " + *directory + ": " + strerror(errno);
		return B_PERMISSION_DENIED;
	}
	// lstat() does not follow a symbolic link, so a link fails as not a directory. Mode 0700 & 077
	// is 0 and passes, while 0750 leaves 050 and is refused.
	struct stat st;
	if (lstat(directory->c_str(), &st) != 0)
		*problem = *directory + ": " + strerror(errno);
	else if (!S_ISDIR(st.st_mode))
		*problem = *directory + " is not a directory";
	else if (st.st_uid != getuid())
		*problem = *directory + " belongs to user " + std::to_string(st.st_uid);
	else if ((st.st_mode & 077) != 0)
		*problem = *directory + " is open to other users";
	else
		return B_OK;
	return B_PERMISSION_DENIED;
}


// Unlinks before closing, so the record's name is gone by the time its lock is. fPath stays empty
// until the rename in Register() has succeeded, so a half-made record removes no name.
RosterRecord::~RosterRecord()
{
	if (!fPath.empty())
		unlink(fPath.c_str());
	CloseDescriptor(&fRecordFd);
	CloseDescriptor(&fLaunchFd);
}


status_t
RosterRecord::Register(const RosterEntry& entry, std::unique_ptr<RosterRecord>* record,
	pid_t* other)
{
	record->reset();
	*other = -1;
	std::string directory;
	status_t status = roster_directory(&directory);
	if (status != B_OK)
		return status;

	// From here an early return destroys made, which closes whatever descriptors it holds and so
	// frees the launch lock.
	std::unique_ptr<RosterRecord> made(new RosterRecord);
	made->fEntry = entry;
	const std::string lockName = LaunchLockName(entry);
	if (!lockName.empty()) {
		status = TakeLaunchLock(directory + "/" + lockName, &made->fLaunchFd, other);
		if (status != B_OK)
			return status;
	}

	BMessage message;
	message.AddInt32("pid", entry.pid);
	message.AddInt32("flags", int32(entry.flags));
	message.AddInt64("device", int64(entry.device));
	message.AddInt64("inode", int64(entry.inode));
	message.AddString("signature", entry.signature.c_str());
	message.AddString("path", entry.path.c_str());
	const ssize_t size = message.FlattenedSize();
	std::string bytes(size > 0 ? size_t(size) : 0, '\0');
	if (size <= 0 || message.Flatten(bytes.data(), size) != B_OK)
		return B_NO_MEMORY;

	// Written and locked under a name listings skip, then renamed: a
	// listing never sees a record that is not yet locked.
	const std::string path = directory + "/" + kRecordPrefix + std::to_string(entry.pid) + "-"
		+ std::to_string(sRecordCounter++);
	const std::string unfinished = path + kUnfinishedSuffix;
	made->fRecordFd = open(unfinished.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
		0600);
	if (made->fRecordFd < 0)
		return B_PERMISSION_DENIED;
	// The lock belongs to the open file and not to its name, so it survives the rename.
	if (flock(made->fRecordFd, LOCK_SH) != 0
		|| write(made->fRecordFd, bytes.data(), bytes.size()) != ssize_t(bytes.size())
		|| rename(unfinished.c_str(), path.c_str()) != 0) {
		unlink(unfinished.c_str());
		return B_IO_ERROR;
	}
	made->fPath = path;
	*record = std::move(made);
	return B_OK;
}


status_t
roster_list(std::vector<RosterEntry>* entries)
{
	entries->clear();
	std::string directory;
	status_t status = roster_directory(&directory);
	if (status != B_OK)
		return status;
	DIR* folder = opendir(directory.c_str());
	if (folder == nullptr)
		return B_ERROR;
	const size_t prefixLength = std::strlen(kRecordPrefix);
	while (const dirent* item = readdir(folder)) {
		const std::string name = item->d_name;
		// Skips the launch locks, which lack the prefix, and records still being written.
		if (name.compare(0, prefixLength, kRecordPrefix) != 0
			|| name.find('.') != std::string::npos)
			continue;
		const std::string path = directory + "/" + name;
		int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
		if (fd < 0)
			continue;
		// Nobody holds it: its process has gone without removing it.
		if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
			unlink(path.c_str());
			close(fd);
			continue;
		}
		// The lock is refused even for this process's own record, because the open() above made a
		// separate open file. A record that cannot be read is left out but not removed.
		RosterEntry entry;
		if (ReadRecord(fd, &entry))
			entries->push_back(entry);
		close(fd);
	}
	closedir(folder);
	return B_OK;
}
