// SPDX-License-Identifier: MIT
#include <FindDirectory.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <Path.h>

#include "PathNames.h"


// Private directories, as the XDG convention asks of the ones it names.
static const mode_t kCreatedDirectoryMode = 0700;


// Takes the null that getenv() returns for an unset variable, and turns down an empty string too,
// so callers can pass its result straight in.
static bool
is_absolute(const char* path)
{
	return path != nullptr && path[0] == '/';
}


// HOME wins when it is absolute; otherwise the password entry of the real user id is used, under
// the same rule. home is written only on success.
static status_t
home_directory(std::string* home)
{
	const char* variable = getenv("HOME");
	if (is_absolute(variable)) {
		*home = variable;
		return B_OK;
	}

	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf() may return -1 for want of a limit, hence the fixed size. The strings of entry
	// point into this buffer, so it must live until pw_dir has been copied.
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct passwd entry;
	struct passwd* result = nullptr;
	// A user without an entry gives a return of 0 with a null result, so both need testing.
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0
		|| result == nullptr || !is_absolute(result->pw_dir))
		return B_ENTRY_NOT_FOUND;
	*home = result->pw_dir;
	return B_OK;
}


// Makes the directory and any missing parents, each with the mode given
// exactly (whatever the umask).
static status_t
make_directories(const std::string& path)
{
	struct stat st;
	if (stat(path.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;

	std::string clean;
	status_t status = make_clean_absolute(path.c_str(), &clean);
	if (status != B_OK)
		return status;
	size_t position = 0;
	while (position != std::string::npos) {
		// For "/a/b" the prefixes are "/a" and then "/a/b": the second search finds no slash, so
		// substr() takes the whole string and the loop ends after that round.
		position = clean.find('/', position + 1);
		const std::string prefix = clean.substr(0, position);
		if (mkdir(prefix.c_str(), kCreatedDirectoryMode) == 0) {
			if (chmod(prefix.c_str(), kCreatedDirectoryMode) != 0)
				return b_status_from_errno(errno);
			continue;
		}
		if (errno == EEXIST) {
			// EEXIST is also what a regular file gives. stat() follows links, so a link to a
			// directory is accepted as a parent.
			if (stat(prefix.c_str(), &st) != 0)
				return b_status_from_errno(errno);
			if (!S_ISDIR(st.st_mode))
				return B_NOT_A_DIRECTORY;
			continue;
		}
		return errno == ENOTDIR ? B_NOT_A_DIRECTORY : b_status_from_errno(errno);
	}
	return B_OK;
}


status_t
find_directory(directory_which which, BPath* path, bool, BVolume*)
{
	if (path == nullptr)
		return B_BAD_VALUE;

	std::string directory;
	// The status is not returned yet, because an absolute XDG_CONFIG_HOME makes a missing home
	// directory harmless.
	status_t status = home_directory(&directory);
	bool makeIt = false;
	switch (which) {
		case B_USER_DIRECTORY:
			break;
		case B_USER_CONFIG_DIRECTORY:
		case B_USER_SETTINGS_DIRECTORY:
		{
			const char* configHome = getenv("XDG_CONFIG_HOME");
			if (is_absolute(configHome)) {
				directory = configHome;
				status = B_OK;
			} else {
				// Without a home this is just "/.config", but status still holds the error, so the
				// function returns before making it.
				directory += "/.config";
			}
			makeIt = true;
			break;
		}
		default:
			path->Unset();
			return B_BAD_VALUE;
	}
	if (status != B_OK) {
		path->Unset();
		return status;
	}

	const status_t made = makeIt ? make_directories(directory) : B_OK;
	status = path->SetTo(directory.c_str());
	return made != B_OK ? made : status;
}
