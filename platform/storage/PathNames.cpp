// SPDX-License-Identifier: MIT
#include "PathNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <StorageDefs.h>


// Turns path names into a clean absolute form and, on request, resolves them through the file
// system. make_clean_absolute() belongs first, as the other helpers count on its form: a leading
// slash, single slashes between components and no trailing slash except in the root. Outputs are
// written only on success and after the input has been read, so a caller may pass one string as
// both.
status_t
make_clean_absolute(const char* path, std::string* out)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;

	std::string joined;
	if (path[0] != '/') {
		char cwd[PATH_MAX];
		if (getcwd(cwd, sizeof(cwd)) == nullptr)
			return b_status_from_errno(errno);
		joined = cwd;
		joined += '/';
	}
	joined += path;

	std::string clean;
	clean.reserve(joined.size());
	size_t position = 0;
	while (position < joined.size()) {
		// "/a//./b/" splits into an empty piece, "a", an empty piece, "." and "b", which leaves
		// "/a/b".
		size_t end = joined.find('/', position);
		if (end == std::string::npos)
			end = joined.size();
		const size_t length = end - position;
		const bool dot = length == 1 && joined[position] == '.';
		if (length > 0 && !dot) {
			clean += '/';
			clean.append(joined, position, length);
		}
		position = end + 1;
	}
	if (clean.empty())
		clean.push_back('/');

	*out = std::move(clean);
	return B_OK;
}


bool
has_parent_reference(const std::string& path)
{
	size_t position = 0;
	while ((position = path.find("/..", position)) != std::string::npos) {
		// The dots must be a whole component: in "/..b/.." the first match is followed by 'b' and
		// skipped, and the second one counts.
		const size_t after = position + 3;
		if (after == path.size() || path[after] == '/')
			return true;
		position = after;
	}
	return false;
}


static status_t
real_path(const char* path, std::string* out)
{
	char resolved[PATH_MAX];
	if (realpath(path, resolved) == nullptr)
		return b_status_from_errno(errno);
	*out = resolved;
	return B_OK;
}


status_t
resolve_path(const std::string& path, bool traverseLeaf, std::string* out)
{
	if (path.empty() || path[0] != '/')
		return B_BAD_VALUE;
	if (path == "/") {
		*out = path;
		return B_OK;
	}

	const size_t slash = path.rfind('/');
	const std::string leaf = path.substr(slash + 1);
	// A ".." leaf is no name that could be kept, so the whole path is resolved and must exist.
	if (leaf == "..")
		return real_path(path.c_str(), out);

	std::string directory;
	// The leaf is left out because realpath() fails on a missing name and follows a link. For "/a"
	// the part before the slash is empty, hence the explicit root.
	status_t status = real_path(slash == 0 ? "/" : path.substr(0, slash).c_str(), &directory);
	if (status != B_OK)
		return status;
	struct stat st;
	if (stat(directory.c_str(), &st) != 0)
		return b_status_from_errno(errno);
	// realpath() also succeeds on a regular file, so a leaf below one is caught only here.
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;

	std::string result = directory;
	if (result != "/")
		result += '/';
	result += leaf;

	// A failing lstat() is no error, as the leaf may be missing. A link whose target is missing
	// does fail, in real_path().
	if (traverseLeaf && lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
		status = real_path(result.c_str(), &result);
		if (status != B_OK)
			return status;
	}

	*out = std::move(result);
	return B_OK;
}


const char*
leaf_name(const std::string& path)
{
	const size_t slash = path.rfind('/');
	// The pointer leads into path, so it lasts only while that string lives unchanged.
	return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}


bool
parent_path(const std::string& path, std::string* parent)
{
	if (path.size() <= 1)
		return false;
	const size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return false;
	*parent = slash == 0 ? std::string("/") : path.substr(0, slash);
	return true;
}
