// SPDX-License-Identifier: MIT
#include "ReachableCopy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "ChildProcess.h"

namespace fs = std::filesystem;

namespace test {

namespace {

// Builds a folder tree under /tmp that other users can read and run. AddProgram lists a program's
// private libraries from ldd's output, then passes each of them and the program to Add, which
// copies and widens the permissions. Failures come back as a null, false or empty result with the
// reason in *error; what was already copied stays until the destructor removes the folder.
constexpr auto kLddTimeout = std::chrono::seconds(20);


// Matches by prefix: "/lib" has no closing slash so that /lib64 counts too, and /usr/local falls
// under "/usr/".
bool
is_system_path(const std::string& path)
{
	return path.rfind("/usr/", 0) == 0 || path.rfind("/lib", 0) == 0;
}


// Readable by all, runnable by all where the owner may run it.
void
open_up(const fs::path& path, std::error_code& error)
{
	const fs::file_status status = fs::symlink_status(path, error);
	// Links are left alone, because setting permissions through one would change the file it
	// points to.
	if (error || fs::is_symlink(status))
		return;
	fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
		| fs::perms::others_read;
	// Replaces the mode outright: 0700 becomes 0755 and 0600 becomes 0644. Folders always get the
	// execute bits, without which nobody could enter them.
	if (fs::is_directory(status)
		|| (status.permissions() & fs::perms::owner_exec) != fs::perms::none)
		perms |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
	fs::permissions(path, perms, error);
}


// The shared libraries, outside the system's folders, that the loader
// resolves for program.
bool
private_libraries(const std::string& program, std::vector<std::string>* libraries,
	std::string* error)
{
	ChildSpawn spawn;
	spawn.argv = {"ldd", program};
	spawn.environment = current_environment();
	std::string output;
	if (run_child(spawn, kLddTimeout, &output) != 0) {
		*error = "ldd " + program + " failed: " + output;
		return false;
	}
	std::istringstream lines(output);
	std::string line;
	while (std::getline(lines, line)) {
		// "\tlibkits.so => /path/libkits.so (0x...)"
		const size_t arrow = line.find("=> ");
		if (arrow == std::string::npos)
			continue;
		std::string path = line.substr(arrow + 3);
		// Without " (" find gives npos and the whole text is kept, which is how "not found"
		// reaches the next test intact.
		path = path.substr(0, path.find(" ("));
		if (path == "not found") {
			*error = program + " needs a library the loader cannot find: " + line;
			return false;
		}
		if (!path.empty() && path[0] == '/' && !is_system_path(path))
			libraries->push_back(path);
	}
	return true;
}

} // namespace


std::unique_ptr<ReachableCopy>
ReachableCopy::Make(std::string* error)
{
	char folder[] = "/tmp/zolvex-reachable-XXXXXX";
	// mkdtemp writes the final name into the array and makes the folder 0700, hence the chmod.
	if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
		*error = std::string("cannot make a folder under /tmp: ") + strerror(errno);
		return nullptr;
	}
	std::unique_ptr<ReachableCopy> copy(new ReachableCopy);
	copy->fPath = folder;
	return copy;
}


ReachableCopy::~ReachableCopy()
{
	std::error_code ignored;
	// The error_code overload keeps a failed removal from throwing out of the destructor.
	fs::remove_all(fPath, ignored);
}


std::string
ReachableCopy::Add(const std::string& source, const std::string& relative, std::string* error)
{
	// Any ".." is refused, even inside a name such as "a..b".
	if (relative.empty() || relative[0] == '/' || relative.find("..") != std::string::npos) {
		*error = "'" + relative + "' is not a path inside the copy";
		return {};
	}
	const fs::path target = fs::path(fPath) / relative;
	std::error_code failure;
	// Every folder on the way is made readable and enterable by all.
	fs::create_directories(target.parent_path(), failure);
	// Climbs from the innermost folder and stops short of fPath: "lib/x/f" opens lib/x, then lib.
	for (fs::path folder = target.parent_path(); !failure && folder != fs::path(fPath);
		 folder = folder.parent_path()) {
		open_up(folder, failure);
	}
	if (!failure) {
		fs::copy(source, target,
			fs::copy_options::recursive | fs::copy_options::overwrite_existing
				| fs::copy_options::copy_symlinks,
			failure);
	}
	if (!failure)
		open_up(target, failure);
	if (!failure && fs::is_directory(target)) {
		for (auto entry = fs::recursive_directory_iterator(target, failure);
			 !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
			// Each folder is opened up before increment descends into it.
			open_up(entry->path(), failure);
		}
	}
	if (failure) {
		*error = "cannot copy " + source + " to " + target.string() + ": " + failure.message();
		return {};
	}
	return target.string();
}


std::string
ReachableCopy::AddProgram(const std::string& program, std::string* error)
{
	std::vector<std::string> libraries;
	if (!private_libraries(program, &libraries, error))
		return {};
	for (const std::string& library : libraries) {
		// The file the loader found, under the name the program asks for.
		const std::string name = fs::path(library).filename().string();
		std::error_code failure;
		// Add copies links as links, so a linked library is resolved to its real file first, while
		// the copy keeps the link's name.
		const fs::path real = fs::canonical(library, failure);
		if (failure) {
			*error = "cannot find " + library + ": " + failure.message();
			return {};
		}
		if (Add(real.string(), "lib/" + name, error).empty())
			return {};
	}
	return Add(program, "bin/" + fs::path(program).filename().string(), error);
}

} // namespace test
