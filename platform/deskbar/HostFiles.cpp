// SPDX-License-Identifier: MIT
#include "HostFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Deskbar.h>
#include <Errors.h>


namespace {

// Writes, reads and removes small files, reporting failures as status_t. A write makes the missing
// parent directories, fills a temporary file beside the target and renames it into place, so a
// reader sees the old contents or the new, not a mixture. A read goes through host_open_regular,
// which turns away whatever is not a regular file.
status_t
make_directories(const std::string& path)
{
	// For /a/b this makes /a, then /a/b; the search starts at 1 to skip the root. At the last part
	// slash is npos, so substr gives the whole path.
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		const std::string prefix = path.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return b_status_from_errno(errno);
		if (slash == std::string::npos)
			return B_OK;
	}
}


status_t
write_all(int fd, const std::string& contents)
{
	size_t written = 0;
	while (written < contents.size()) {
		const ssize_t result = write(fd, contents.data() + written, contents.size() - written);
		if (result < 0 && errno == EINTR)
			continue;
		if (result < 0)
			return b_status_from_errno(errno);
		// write() may take only part of the data; the next round goes on from there.
		written += static_cast<size_t>(result);
	}
	return B_OK;
}

} // namespace


status_t
host_write_file(const std::string& path, const std::string& contents, mode_t mode)
{
	const size_t slash = path.rfind('/');
	// A bare file name and a file directly in the root are both refused.
	if (slash == std::string::npos || slash == 0)
		return B_BAD_VALUE;
	const std::string directory = path.substr(0, slash);
	status_t status = make_directories(directory);
	if (status != B_OK)
		return status;

	// In the target's own directory, because rename() cannot cross file systems. mkostemp replaces
	// the X's in this string with the name it chose.
	std::string temporary = path + ".XXXXXX";
	const int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0)
		return b_status_from_errno(errno);
	status = write_all(fd, contents);
	// mkostemp creates the file with mode 0600, and fchmod sets the wanted mode regardless of the
	// umask.
	if (status == B_OK && fchmod(fd, mode) != 0)
		status = b_status_from_errno(errno);
	// The data must be on disk before the rename, or a crash could leave the new name on an
	// incomplete file.
	if (status == B_OK && fsync(fd) != 0)
		status = b_status_from_errno(errno);
	if (close(fd) != 0 && status == B_OK)
		status = b_status_from_errno(errno);
	if (status == B_OK && rename(temporary.c_str(), path.c_str()) != 0)
		status = b_status_from_errno(errno);
	if (status != B_OK) {
		unlink(temporary.c_str());
		return status;
	}
	// The rename itself reaches the disk with the directory.
	const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// Failures from here on are not reported, as the new file is already in place.
	if (directoryFd >= 0) {
		fsync(directoryFd);
		close(directoryFd);
	}
	return B_OK;
}


status_t
host_open_regular(const std::string& path, int flags, int* fd)
{
	// Without O_NONBLOCK, opening a FIFO for reading would wait for a writer.
	const int opened = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (opened < 0)
		return errno == ENOENT || errno == ENOTDIR ? B_ENTRY_NOT_FOUND : b_status_from_errno(errno);
	struct stat st;
	// Checks the open descriptor, not the path, which could name another file by now.
	if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(opened);
		return B_DESKBAR_NOT_A_FILE;
	}
	*fd = opened;
	return B_OK;
}


status_t
host_read_file(const std::string& path, size_t limit, std::string* contents)
{
	int fd = -1;
	const status_t opened = host_open_regular(path, O_RDONLY, &fd);
	if (opened != B_OK)
		return opened;
	contents->clear();
	status_t status = B_OK;
	char buffer[4096];
	for (;;) {
		const ssize_t result = read(fd, buffer, sizeof(buffer));
		if (result < 0 && errno == EINTR)
			continue;
		if (result < 0) {
			status = b_status_from_errno(errno);
			break;
		}
		if (result == 0)
			break;
		// A file of exactly limit bytes is accepted. On failure, contents keeps what was read so
		// far.
		if (contents->size() + static_cast<size_t>(result) > limit) {
			status = B_BAD_DATA;
			break;
		}
		contents->append(buffer, static_cast<size_t>(result));
	}
	close(fd);
	return status;
}


status_t
host_remove_file(const std::string& path)
{
	if (unlink(path.c_str()) != 0 && errno != ENOENT)
		return b_status_from_errno(errno);
	return B_OK;
}
