// SPDX-License-Identifier: MIT
#include "DeskbarAddress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <Errors.h>


namespace {

// Works out where the Deskbar host of one user and display keeps its socket and lock, and checks
// that their directory is private. deskbar_address() turns the environment into a display name,
// the name into a file-safe key, and the key into paths, without touching the disk.
// deskbar_check_directory() makes or examines the directory itself.
const char* const kRuntimeDirectoryName = "zolvex-deskbar";
const size_t kMaxDisplayKeyLength = 64;


bool
absolute(const char* path)
{
	return path != nullptr && path[0] == '/';
}


bool
headless_requested()
{
	const char* choice = getenv("ZOLVEX_DISPLAY");
	return choice != nullptr && strcmp(choice, "headless") == 0;
}


// FNV-1a, for a display name too long to spell out.
uint64
hash_of(const std::string& text)
{
	// Unsigned overflow wraps modulo 2^64, which FNV relies on.
	uint64 hash = 0xcbf29ce484222325ull;
	for (unsigned char c : text) {
		hash ^= c;
		hash *= 0x100000001b3ull;
	}
	return hash;
}


// A null, empty or relative runtime gives the temporary directory, with the user id added because
// users may share it.
std::string
directory_for(const char* runtime)
{
	if (absolute(runtime))
		return std::string(runtime) + "/" + kRuntimeDirectoryName;
	const char* temporary = getenv("TMPDIR");
	std::string base = absolute(temporary) ? temporary : "/tmp";
	return base + "/" + kRuntimeDirectoryName + "-" + std::to_string(geteuid());
}

} // namespace


// Display :0 becomes display-_3a0. Underscores are escaped as well, so two spelled-out names never
// meet.
std::string
deskbar_display_key(const std::string& display)
{
	std::string key = "display-";
	for (unsigned char c : display) {
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
			|| c == '.') {
			key += static_cast<char>(c);
		} else {
			char escaped[4];
			snprintf(escaped, sizeof(escaped), "_%02x", c);
			key += escaped;
		}
	}
	// The hashed form is 25 characters long, whatever the display's length.
	if (key.size() > kMaxDisplayKeyLength) {
		char hashed[32];
		snprintf(hashed, sizeof(hashed), "display-h%016llx",
			static_cast<unsigned long long>(hash_of(display)));
		key = hashed;
	}
	return key;
}


status_t
deskbar_address(DeskbarAddress* address)
{
	std::string key;
	if (headless_requested()) {
		address->display = "headless";
		// Without the display- prefix, this key cannot match that of a display called headless.
		key = "headless";
	} else {
		// A Wayland session without XWayland is known by its compositor's
		// socket, so its clients find the host that serves it.
		const char* display = getenv("DISPLAY");
		const char* wayland = getenv("WAYLAND_DISPLAY");
		if ((display == nullptr || display[0] == '\0') && wayland != nullptr && wayland[0] != '\0')
			address->display = std::string("wayland:") + wayland;
		else
			address->display = display != nullptr ? display : "";
		key = deskbar_display_key(address->display);
	}

	// A runtime directory too deep for a socket name falls back to the
	// temporary one, as an unset one does.
	const sockaddr_un probe{};
	// The null entry makes directory_for() take the temporary directory on the second try.
	const char* const candidates[] = {getenv("XDG_RUNTIME_DIR"), nullptr};
	for (const char* runtime : candidates) {
		address->directory = directory_for(runtime);
		address->socketPath = address->directory + "/" + key + ".socket";
		address->lockPath = address->directory + "/" + key + ".lock";
		// The strict comparison leaves room for the closing NUL: 107 characters fit in Linux's
		// 108-byte sun_path.
		if (address->socketPath.size() < sizeof(probe.sun_path))
			return B_OK;
	}
	return B_NAME_TOO_LONG;
}


status_t
deskbar_check_directory(const std::string& directory, bool create, std::string* problem)
{
	// With create false the directory is only examined, never made. One that exists already goes
	// on to the checks below.
	if (create && mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
		*problem = "cannot make " + directory + ": " + strerror(errno);
		return errno == ENOENT ? B_ENTRY_NOT_FOUND : B_PERMISSION_DENIED;
	}
	struct stat st;
	if (lstat(directory.c_str(), &st) != 0) {
		*problem = directory + ": " + strerror(errno);
		return errno == ENOENT ? B_ENTRY_NOT_FOUND : B_PERMISSION_DENIED;
	}
	if (!S_ISDIR(st.st_mode))
		*problem = directory + " is not a directory";
	else if (st.st_uid != geteuid())
		*problem = directory + " belongs to user " + std::to_string(st.st_uid);
	else if ((st.st_mode & 077) != 0)
		*problem = directory + " is open to other users";
	else
		return B_OK;
	return B_PERMISSION_DENIED;
}
