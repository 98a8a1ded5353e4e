// SPDX-License-Identifier: MIT
// What breaks a crash loop: a record, per display, of the host's run that
// says which add-on files are live (loading, or holding items) while the
// run is young. A host that ends in order removes it; one that lives
// kEarlyEnd marks it survived. So a record found at start that is neither
// says the host before ended badly and early, with those files live. A file
// live at two such ends in a row is set aside (the caller keeps it
// remembered, does not load it, and says so) until the user adds it again;
// a single early end (a power cut, SIGKILL) sets nothing aside.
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
	void _Save();

	std::string fFilePath;
	std::vector<std::string> fLive;
	std::vector<std::string> fStrikes; // live at the last run's early end
	bool fSurvived = false;
};

#endif // _HOST_RUN_RECORD_H
