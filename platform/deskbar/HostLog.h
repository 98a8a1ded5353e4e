// SPDX-License-Identifier: MIT
// The Deskbar host's log: standard error when it runs in a terminal or was
// started by hand, a file of its own when it was started on demand (its
// standard error then goes nowhere).
//
// One line per call, written whole with one write(), so lines from threads
// never mix. A line the same as the one before is not written again: one
// line with the count follows when another line comes, or after
// kLogRepeatInterval while it goes on. A log file stays within its bound
// while the host runs: past it the file starts over, the old one kept
// beside it (".old"). Safe from any thread once host_log_open returned.
#ifndef _HOST_LOG_H
#define _HOST_LOG_H

#include <chrono>
#include <string>

#include <SupportDefs.h>

// toFile: $XDG_STATE_HOME/zolvex/deskbar.log ($XDG_STATE_HOME when absolute,
// else ~/.local/state), made when missing, and standard error pointed at it,
// so that what the loaded items write there lands in the log too. Falls
// back to standard error, saying so, when the file cannot be opened.
void host_log_open(bool toFile);
// Where the lines go: a path, or "standard error".
const std::string& host_log_target();
// The log file's path for this environment, whether or not it is used.
std::string host_log_file_path();
// A file of the host's state beside the log: $XDG_STATE_HOME/zolvex/name.
std::string host_state_path(const std::string& name);

constexpr off_t kLogSizeLimit = 1024 * 1024;
constexpr std::chrono::seconds kLogRepeatInterval{10};

void host_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif // _HOST_LOG_H
