// SPDX-License-Identifier: MIT
#include <File.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Entry.h>
#include <Path.h>


// Opens a file with a kit open mode and reads, writes, seeks and resizes it through the node's
// descriptor. The setters unset the object first; the path form then opens and checks the file
// before it hands the descriptor to the node and records the mode. Constructors drop the status,
// which InitCheck() still tells. The calls on the contents answer B_FILE_ERROR when no file is
// open, whatever the reason was. Read(), Write() and Seek() share the descriptor's position, which
// ReadAt() and WriteAt() leave alone.
BFile::BFile() :
	fMode(0)
{
}


BFile::BFile(const char* path, uint32 openMode) :
	fMode(0)
{
	SetTo(path, openMode);
}


BFile::BFile(const entry_ref* ref, uint32 openMode) :
	fMode(0)
{
	SetTo(ref, openMode);
}


BFile::BFile(const BEntry* entry, uint32 openMode) :
	fMode(0)
{
	SetTo(entry, openMode);
}


BFile::~BFile()
{
}


// The open(2) flags for a kit open mode, or -1 when the mode makes no sense.
static int
open_flags_for(uint32 openMode)
{
	int flags;
	// The access mode is one value within the mask, not a set of separate flags, so it is compared
	// as a whole.
	switch (openMode & B_ACCESS_MODE_MASK) {
		case B_READ_ONLY:
			flags = O_RDONLY;
			break;
		case B_WRITE_ONLY:
			flags = O_WRONLY;
			break;
		case B_READ_WRITE:
			flags = O_RDWR;
			break;
		default:
			return -1;
	}
	if ((openMode & B_CREATE_FILE) != 0) {
		flags |= O_CREAT;
		// O_EXCL is defined only together with O_CREAT, so B_FAIL_IF_EXISTS has no effect without
		// B_CREATE_FILE.
		if ((openMode & B_FAIL_IF_EXISTS) != 0)
			flags |= O_EXCL;
	}
	if ((openMode & B_ERASE_FILE) != 0) {
		// Truncating through a read-only descriptor is undefined in POSIX.
		if ((openMode & B_ACCESS_MODE_MASK) == B_READ_ONLY)
			return -1;
		flags |= O_TRUNC;
	}
	if ((openMode & B_OPEN_AT_END) != 0)
		flags |= O_APPEND;
	return flags;
}


status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	const int flags = open_flags_for(openMode);
	if (path == nullptr || path[0] == '\0' || flags < 0) {
		_SetDescriptor(-1, B_BAD_VALUE);
		return B_BAD_VALUE;
	}

	// Non-blocking while opening, so that a FIFO cannot hang us.
	const int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
	if (fd < 0) {
		const status_t status = b_status_from_errno(errno);
		_SetDescriptor(-1, status);
		return status;
	}
	struct stat st;
	status_t status = B_OK;
	// Asking the open descriptor checks the very file that was opened, even if the path has since
	// come to name another. The test for a directory is needed because open() accepts one for
	// reading. The last step takes O_NONBLOCK off again, so that later reads and writes wait as
	// usual.
	if (fstat(fd, &st) != 0)
		status = b_status_from_errno(errno);
	else if (S_ISDIR(st.st_mode))
		status = B_IS_A_DIRECTORY;
	else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
		status = b_status_from_errno(errno);
	if (status != B_OK) {
		// The node does not have the descriptor yet, so it is closed here. The status was taken
		// from errno earlier, as close() may change errno.
		close(fd);
		_SetDescriptor(-1, status);
		return status;
	}

	_SetDescriptor(fd, B_OK);
	// Recorded only on success; after a failure fMode keeps the 0 that Unset() gave it.
	fMode = openMode;
	return B_OK;
}


status_t
BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	const BPath path(ref);
	return _CheckPath(path) ? SetTo(path.Path(), openMode) : InitCheck();
}


status_t
BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	Unset();
	const BPath path(entry);
	return _CheckPath(path) ? SetTo(path.Path(), openMode) : InitCheck();
}


void
BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}


bool
BFile::IsReadable() const
{
	const uint32 access = fMode & B_ACCESS_MODE_MASK;
	// The mode alone proves nothing, since fMode has a value even while no file is open.
	return InitCheck() == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}


bool
BFile::IsWritable() const
{
	const uint32 access = fMode & B_ACCESS_MODE_MASK;
	return InitCheck() == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}


// Retries a call that a signal interrupted and maps failure to a status code.
template <typename Call>
static ssize_t
retry_io(Call call)
{
	// A signal gives EINTR only when nothing has been transferred yet, so repeating the call loses
	// and doubles no bytes. A partial transfer is returned as it is: callers may get a count
	// smaller than they asked for.
	ssize_t result;
	do {
		result = call();
	} while (result < 0 && errno == EINTR);
	return result < 0 ? b_status_from_errno(errno) : result;
}


ssize_t
BFile::Read(void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	// NULL is accepted when there is nothing to transfer.
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return retry_io([&] { return read(_Descriptor(), buffer, size); });
}


ssize_t
BFile::Write(const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	if (buffer == nullptr && size > 0)
		return B_BAD_VALUE;
	return retry_io([&] { return write(_Descriptor(), buffer, size); });
}


ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	// pread() takes its own position, so a following Read() goes on from where the last one
	// stopped.
	return retry_io([&] { return pread(_Descriptor(), buffer, size, position); });
}


ssize_t
BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	return retry_io([&] { return pwrite(_Descriptor(), buffer, size, position); });
}


off_t
BFile::Seek(off_t position, uint32 whence)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	// Only the three standard origins pass; others that the system may know are refused.
	if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
		return B_BAD_VALUE;
	const off_t result = lseek(_Descriptor(), position, static_cast<int>(whence));
	return result < 0 ? b_status_from_errno(errno) : result;
}


off_t
BFile::Position() const
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	// Moving by 0 from the current position reports it without changing it.
	const off_t result = lseek(_Descriptor(), 0, SEEK_CUR);
	return result < 0 ? b_status_from_errno(errno) : result;
}


status_t
BFile::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	struct stat st;
	// The size comes from fstat() rather than a seek to the end, so the position stays put. The
	// caller's size is written only on success.
	if (fstat(_Descriptor(), &st) != 0)
		return b_status_from_errno(errno);
	*size = st.st_size;
	return B_OK;
}


status_t
BFile::SetSize(off_t size)
{
	if (InitCheck() != B_OK)
		return B_FILE_ERROR;
	if (size < 0)
		return B_BAD_VALUE;
	// Growing the file adds bytes that read as zero. The position does not move: at position 100,
	// cutting the file to 10 bytes leaves it at 100, past the end.
	if (ftruncate(_Descriptor(), size) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}
