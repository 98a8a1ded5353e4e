// SPDX-License-Identifier: MIT
// What breaks a crash loop: a record, per display, of the host's run that
// says which add-on files are live (loading, or holding items) while the
// run is young. A host that lives kEarlyEnd, or ends in order, marks it
// clean. So a record found at start that is not clean says the host before
// ended badly and early, with those files live. A file live at two such
// ends in a row is set aside (the caller keeps it remembered, does not load
// it, and says so) until the user adds it again; a single early end (a
// power cut, SIGKILL) sets nothing aside.
//
// A file is trusted once it was live in a run that ended in order or lived
// kEarlyEnd, as long as it stays the same file (device, inode, size and
// modification time). Of the files live at two bad ends, the trusted ones
// are spared, so that the meter that ran for months is not set aside with
// the add-on just added; only when every one of them is trusted are they
// all set aside.
//
// The record is a flattened BMessage in $XDG_STATE_HOME/zolvex/, rewritten
// atomically at every change. Used by the host's serving thread only.
#ifndef _HOST_RUN_RECORD_H
#define _HOST_RUN_RECORD_H

#include <chrono>
#include <string>
#include <vector>

#include <SupportDefs.h>

class HostRunRecord {
public:
	explicit HostRunRecord(const std::string& display);

	// Reads what the run before left and starts this run's record. Returns
	// the files to set aside now.
	std::vector<std::string> Begin();
	void Live(const std::string& path);
	void NotLive(const std::string& path);
	// The run is old enough: whatever ends it now is no crash loop.
	void Survived();
	void EndedInOrder();

	const std::string& FilePath() const { return fFilePath; }

	static constexpr std::chrono::seconds kEarlyEnd{60};

private:
	void _Trust();
	void _Save();

	std::string fFilePath;
	std::vector<std::string> fLive;
	std::vector<std::string> fLiveIds; // the identity of each live file
	std::vector<std::string> fStrikes; // live at the last run's early end
	std::vector<std::string> fTrusted; // identities, the latest last
	bool fClean = false;
};

#endif // _HOST_RUN_RECORD_H
