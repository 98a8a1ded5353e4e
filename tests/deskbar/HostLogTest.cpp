// SPDX-License-Identifier: MIT
// The host's log file while the host runs: a flood of one line becomes one
// line with a count, and a flood of different lines keeps the file within
// its bound, the older lines kept beside it. Each test runs in a process of
// its own (the log is the process's).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <ScratchDirectory.h>

#include "HostLog.h"

namespace {

std::string
contents_of(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}


off_t
size_of(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}


class HostLogTest : public testing::Test {
protected:
	void SetUp() override
	{
		fState = std::make_unique<ScopedEnvironmentVariable>("XDG_STATE_HOME",
			fScratch.Path().c_str());
		host_log_open(true);
		ASSERT_EQ(host_log_target(), fScratch.Path() + "/zolvex/deskbar.log");
	}

	ScratchDirectory fScratch;
	std::unique_ptr<ScopedEnvironmentVariable> fState;
};


TEST_F(HostLogTest, ALineRepeatedIsWrittenOnceWithItsCount)
{
	for (int i = 0; i < 100000; i++)
		host_log("cannot accept a connection: %s", "Too many open files");
	host_log("ended");
	const std::string text = contents_of(host_log_target());
	size_t lines = 0;
	for (char c : text)
		lines += c == '\n';
	EXPECT_EQ(lines, 3u) << text;
	EXPECT_NE(text.find("(the line before came 99999 more times)"), std::string::npos) << text;
}


TEST_F(HostLogTest, TheFileKeepsWithinItsBoundWhileTheHostRuns)
{
	// Three times the bound in lines that all differ.
	const std::string padding(100, 'x');
	for (int i = 0; static_cast<off_t>(i) * 130 < 3 * kLogSizeLimit; i++)
		host_log("line %d %s", i, padding.c_str());
	EXPECT_LE(size_of(host_log_target()), kLogSizeLimit);
	EXPECT_LE(size_of(host_log_target() + ".old"), kLogSizeLimit);
	EXPECT_GT(size_of(host_log_target() + ".old"), kLogSizeLimit / 2);
}

} // namespace
