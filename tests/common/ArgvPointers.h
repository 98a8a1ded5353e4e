// SPDX-License-Identifier: MIT
// The argument and environment arrays exec and posix_spawn take, shared by
// the helpers that start children; header-only, so each links on its own.
#ifndef TESTS_ARGV_POINTERS_H
#define TESTS_ARGV_POINTERS_H

#include <string>
#include <vector>

namespace test {

// The strings as a null-terminated char* array; the pointers stay valid
// while the strings do.
inline std::vector<char*>
child_argv_pointers(std::vector<std::string>& strings)
{
	std::vector<char*> result;
	for (std::string& s : strings)
		result.push_back(s.data());
	result.push_back(nullptr);
	return result;
}

} // namespace test

#endif
