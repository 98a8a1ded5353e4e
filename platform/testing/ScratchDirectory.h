// SPDX-License-Identifier: MIT
// Test support for the storage kit: a fresh directory on a file system that
// keeps user extended attributes, removed with all it holds when the object
// goes; a scoped environment variable, to point the settings directory at it;
// and access to extended attributes that bypasses the kit, so that tests can
// check what our code really wrote.
//
// Used on the test's own thread. Environment variables are process-wide:
// change them only while no other thread reads them.
#ifndef _SCRATCH_DIRECTORY_H
#define _SCRATCH_DIRECTORY_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SupportDefs.h>

class ScratchDirectory {
public:
	// Tries $TMPDIR, then /tmp, then fallback (the build directory, say).
	explicit ScratchDirectory(const char* fallback = NULL);
	~ScratchDirectory();

	ScratchDirectory(const ScratchDirectory&) = delete;
	ScratchDirectory& operator=(const ScratchDirectory&) = delete;

	// B_OK, or B_UNSUPPORTED when no candidate keeps user attributes.
	status_t InitCheck() const { return fStatus; }
	// Why InitCheck() failed, for a test's skip message.
	const std::string& Problem() const { return fProblem; }

	const std::string& Path() const { return fPath; }
	std::string Child(const std::string& relative) const { return fPath + "/" + relative; }

private:
	std::string fPath;
	status_t fStatus;
	std::string fProblem;
};

// Sets (value non-NULL) or unsets an environment variable, and puts back the
// old state when it goes.
class ScopedEnvironmentVariable {
public:
	ScopedEnvironmentVariable(const char* name, const char* value);
	~ScopedEnvironmentVariable();

	ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
	ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
	std::string fName;
	std::optional<std::string> fOld;
};

typedef std::vector<uint8> Bytes;

// The raw value of the extended attribute "user.<name>", or nothing when the
// file has none.
std::optional<Bytes> raw_attribute(const std::string& path, const char* name);
// Sets "user.<name>" to exactly these bytes; false on failure.
bool set_raw_attribute(const std::string& path, const char* name, const Bytes& value);
// The names of the file's "user." attributes, without the prefix, sorted.
std::vector<std::string> raw_attribute_names(const std::string& path);

// Every "user." attribute of the file as getfattr(1) reports it, run as a
// separate program: name without prefix -> value. Nothing when getfattr could
// not be run.
std::optional<std::map<std::string, Bytes>> getfattr_attributes(const std::string& path);

// The value as our storage kit lays it out: the type code as four
// little-endian bytes, then the data.
Bytes attribute_bytes(type_code type, const Bytes& data);

#endif // _SCRATCH_DIRECTORY_H
