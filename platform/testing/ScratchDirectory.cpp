// SPDX-License-Identifier: MIT
#include "ScratchDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>


// Makes a temporary directory by trying one base after another until a probe file there accepts an
// extended attribute, and reads and writes such attributes by direct system calls. Each rejected
// base adds its reason to fProblem, which is kept only when all fail; a non-empty fPath marks a
// directory the destructor has to delete. The attribute functions hold no state and add or strip
// the "user." prefix, so callers pass bare names. getfattr_attributes() fetches the same data
// through a pipe from a child process instead.
static bool
keeps_user_attributes(const std::string& directory, std::string* problem)
{
	const std::string probe = directory + "/.xattr-probe";
	FILE* file = fopen(probe.c_str(), "w");
	if (file == nullptr) {
		*problem += directory + ": cannot create a file (" + strerror(errno) + "); ";
		return false;
	}
	fclose(file);
	const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
	if (!kept)
		*problem += directory + ": no user extended attributes (" + strerror(errno) + "); ";
	unlink(probe.c_str());
	return kept;
}


ScratchDirectory::ScratchDirectory(const char* fallback) :
	fStatus(B_UNSUPPORTED)
{
	std::vector<std::string> candidates;
	const char* tmpdir = getenv("TMPDIR");
	// A relative TMPDIR is ignored, since the path would change its meaning with the working
	// directory.
	if (tmpdir != nullptr && tmpdir[0] == '/')
		candidates.push_back(tmpdir);
	candidates.push_back("/tmp");
	if (fallback != nullptr)
		candidates.push_back(fallback);

	for (const std::string& base : candidates) {
		std::string pattern = base + "/zolvex-test-XXXXXX";
		// mkdtemp() overwrites the X's in place, so it needs a writable, NUL-terminated copy of
		// the pattern.
		std::vector<char> buffer(pattern.begin(), pattern.end());
		buffer.push_back('\0');
		if (mkdtemp(buffer.data()) == nullptr) {
			fProblem += base + ": cannot make a directory (" + strerror(errno) + "); ";
			continue;
		}
		if (keeps_user_attributes(buffer.data(), &fProblem)) {
			fPath = buffer.data();
			fStatus = B_OK;
			fProblem.clear();
			return;
		}
		// rmdir() removes only an empty directory; the probe file has been unlinked by now.
		rmdir(buffer.data());
	}
	fProblem = "no scratch directory keeps user extended attributes: " + fProblem;
}


ScratchDirectory::~ScratchDirectory()
{
	if (fPath.empty())
		return;
	// With an error_code, remove_all() reports a failed removal here instead of throwing
	// filesystem_error out of the destructor.
	std::error_code error;
	std::filesystem::remove_all(fPath, error);
}


ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const char* value) :
	fName(name)
{
	if (const char* old = getenv(name))
		fOld = old;
	if (value != nullptr)
		setenv(name, value, 1);
	else
		unsetenv(name);
}


ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
	if (fOld)
		setenv(fName.c_str(), fOld->c_str(), 1);
	else
		unsetenv(fName.c_str());
}


std::optional<Bytes>
raw_attribute(const std::string& path, const char* name)
{
	const std::string key = std::string("user.") + name;
	// A size of 0 makes getxattr() return the value's length without copying, so an empty
	// attribute gives an empty vector and only a failure gives nullopt.
	const ssize_t size = getxattr(path.c_str(), key.c_str(), nullptr, 0);
	if (size < 0)
		return std::nullopt;
	Bytes value(static_cast<size_t>(size));
	const ssize_t read = getxattr(path.c_str(), key.c_str(), value.data(), value.size());
	if (read < 0)
		return std::nullopt;
	// The value may have shrunk between the two calls; keep just the bytes the second one
	// delivered.
	value.resize(static_cast<size_t>(read));
	return value;
}


bool
set_raw_attribute(const std::string& path, const char* name, const Bytes& value)
{
	const std::string key = std::string("user.") + name;
	return setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) == 0;
}


std::vector<std::string>
raw_attribute_names(const std::string& path)
{
	std::vector<std::string> names;
	const ssize_t size = listxattr(path.c_str(), nullptr, 0);
	if (size <= 0)
		return names;
	std::vector<char> list(static_cast<size_t>(size));
	const ssize_t read = listxattr(path.c_str(), list.data(), list.size());
	// The list is a run of NUL-terminated names. For "user.a" and "user.bc", start goes 0, 7, 15
	// and stops at read == 15. A failed second call gives -1, so the loop never runs.
	for (ssize_t start = 0; start < read;) {
		const std::string key(list.data() + start);
		if (key.compare(0, 5, "user.") == 0)
			names.push_back(key.substr(5));
		start += static_cast<ssize_t>(key.size()) + 1;
	}
	std::sort(names.begin(), names.end());
	return names;
}


static int
hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


std::optional<std::map<std::string, Bytes>>
getfattr_attributes(const std::string& path)
{
	int output[2];
	if (pipe(output) != 0)
		return std::nullopt;
	const pid_t child = fork();
	if (child < 0) {
		close(output[0]);
		close(output[1]);
		return std::nullopt;
	}
	if (child == 0) {
		dup2(output[1], STDOUT_FILENO);
		close(output[0]);
		close(output[1]);
		// execlp() returns only on failure; the 127 below then tells the parent that getfattr did
		// not start.
		execlp("getfattr", "getfattr", "--absolute-names", "--dump", "--match=^user\\.",
			"--encoding=hex", path.c_str(), static_cast<char*>(nullptr));
		// _exit() skips the exit handlers and the stdio buffers inherited from the parent, which
		// exit() would run and flush a second time.
		_exit(127);
	}
	// While the parent holds its own write end open, read() never reports end of file and the loop
	// below would hang.
	close(output[1]);
	std::string text;
	char chunk[4096];
	ssize_t length;
	// The pipe is drained before waitpid(), because a child blocked on a full pipe would never
	// exit.
	while ((length = read(output[0], chunk, sizeof(chunk))) > 0 || (length < 0 && errno == EINTR)) {
		if (length > 0)
			text.append(chunk, static_cast<size_t>(length));
	}
	close(output[0]);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	// getfattr exits with 1 when the file has no matching attribute.
	if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !text.empty())
		|| WEXITSTATUS(status) == 127)
		return std::nullopt;

	// Lines look like: user.frame=0x474e4f4c00202020
	std::map<std::string, Bytes> attributes;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(start, end - start);
		start = end + 1;
		// Skips the "# file:" header and the blank lines in the dump.
		if (line.compare(0, 5, "user.") != 0)
			continue;
		const size_t equals = line.find('=');
		if (equals == std::string::npos) {
			attributes[line.substr(5)] = Bytes();
			continue;
		}
		std::string hex = line.substr(equals + 1);
		if (hex.compare(0, 2, "0x") != 0)
			return std::nullopt;
		Bytes value;
		// Two digits make one byte: "0x474e" gives 0x47 at i = 2 and 0x4e at i = 4. An empty
		// value, "0x", leaves the loop at once.
		for (size_t i = 2; i + 1 < hex.size(); i += 2) {
			const int high = hex_digit(hex[i]);
			const int low = hex_digit(hex[i + 1]);
			if (high < 0 || low < 0)
				return std::nullopt;
			value.push_back(static_cast<uint8>(high * 16 + low));
		}
		// In "user.frame=0x47" equals is 10, so the name is the 5 characters from position 5,
		// "frame".
		attributes[line.substr(5, equals - 5)] = value;
	}
	return attributes;
}


Bytes
attribute_bytes(type_code type, const Bytes& data)
{
	Bytes value(4 + data.size());
	// Shifting fixes the byte order whatever the machine's own: type 0x11223344 is stored as 44 33
	// 22 11.
	for (int i = 0; i < 4; i++)
		value[i] = static_cast<uint8>(type >> (8 * i));
	std::copy(data.begin(), data.end(), value.begin() + 4);
	return value;
}
