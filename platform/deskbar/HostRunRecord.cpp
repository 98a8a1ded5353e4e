// SPDX-License-Identifier: MIT
#include "HostRunRecord.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include <Message.h>

#include "DeskbarProtocol.h"
#include "HostFiles.h"
#include "HostLog.h"


namespace {

// Keeps a state file that tells the next run which add-on files were in use when this one stopped,
// and works out from it which of them to leave out. Begin() comes first: it loads the old record,
// turns its live files into strikes and overwrites it with one that is not clean. Live() and
// NotLive() then save at each change, so a sudden death leaves a current list. Survived() and
// EndedInOrder() share _Trust(), after which every save says clean.
const uint32 kRecordCode = 'DBrn';
const char* const kLiveField = "live";
const char* const kLiveIdField = "live_id";
const char* const kStrikeField = "strike";
const char* const kTrustedField = "trusted";
const char* const kCleanField = "clean";
const size_t kFileLimit = 256 * 1024;
const size_t kMaxTrusted = 64;


// What tells one file from another at the same path: a file replaced or
// rewritten is a new one.
std::string
identity_of(const std::string& path)
{
	// When stat() fails the identity is empty; _Trust() skips it and Begin() does not count it as
	// trusted.
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return "";
	return path + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":"
		+ std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "."
		+ std::to_string(st.st_mtim.tv_nsec);
}


std::vector<std::string>
strings_of(const BMessage& message, const char* field)
{
	std::vector<std::string> values;
	const char* value = nullptr;
	for (int32 i = 0; message.FindString(field, i, &value) == B_OK; i++)
		values.push_back(value);
	return values;
}


bool
contains(const std::vector<std::string>& list, const std::string& value)
{
	return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace


HostRunRecord::HostRunRecord(const std::string& display)
{
	std::string name = "deskbar-run-";
	// Display ":0.1" gives "_0.1", and no slash can reach the file name. The cast is needed
	// because isalnum() is undefined for negative values.
	for (char c : display)
		name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
	fFilePath = host_state_path(name);
}


std::vector<std::string>
HostRunRecord::Begin()
{
	std::vector<std::string> aside;
	std::string contents;
	BMessage before;
	bool clean = true;
	// A missing, unreadable or differently coded file leaves clean true, so nothing is struck; a
	// valid record without the clean field counts as a bad end.
	if (host_read_file(fFilePath, kFileLimit, &contents) == B_OK
		&& before.Unflatten(contents.data(), static_cast<ssize_t>(contents.size())) == B_OK
		&& before.what == kRecordCode) {
		fTrusted = strings_of(before, kTrustedField);
		if (before.FindBool(kCleanField, &clean) != B_OK)
			clean = false;
	}
	if (!clean) {
		const std::vector<std::string> live = strings_of(before, kLiveField);
		const std::vector<std::string> ids = strings_of(before, kLiveIdField);
		const std::vector<std::string> strikes = strings_of(before, kStrikeField);
		std::vector<std::string> struck;
		// With m and n both struck and only m trusted, n goes aside and m is given a new strike
		// below. If m is live at the next bad end too, it is the only one struck, and the fallback
		// sets it aside.
		for (size_t i = 0; i < live.size(); i++) {
			if (!contains(strikes, live[i]))
				continue;
			struck.push_back(live[i]);
			if (i >= ids.size() || ids[i].empty() || !contains(fTrusted, ids[i]))
				aside.push_back(live[i]);
		}
		if (aside.empty())
			aside = struck;
		for (const std::string& path : live) {
			if (!contains(aside, path))
				fStrikes.push_back(path);
		}
	}
	_Save();
	return aside;
}


void
HostRunRecord::Live(const std::string& path)
{
	if (contains(fLive, path))
		return;
	fLive.push_back(path);
	// Both lists share their indexes, so an empty identity is stored too.
	fLiveIds.push_back(identity_of(path));
	_Save();
}


void
HostRunRecord::NotLive(const std::string& path)
{
	const auto found = std::find(fLive.begin(), fLive.end(), path);
	if (found == fLive.end())
		return;
	// The identity goes first: erasing from fLive would invalidate found, which gives the index.
	fLiveIds.erase(fLiveIds.begin() + (found - fLive.begin()));
	fLive.erase(found);
	_Save();
}


void
HostRunRecord::Survived()
{
	_Trust();
	_Save();
}


void
HostRunRecord::EndedInOrder()
{
	_Trust();
	_Save();
}


void
HostRunRecord::_Trust()
{
	fClean = true;
	fStrikes.clear();
	for (const std::string& id : fLiveIds) {
		if (id.empty())
			continue;
		// Removing before adding moves a known identity to the end, so the trim below drops the
		// ones confirmed longest ago: of 70, the first 6.
		fTrusted.erase(std::remove(fTrusted.begin(), fTrusted.end(), id), fTrusted.end());
		fTrusted.push_back(id);
	}
	if (fTrusted.size() > kMaxTrusted)
		fTrusted.erase(fTrusted.begin(), fTrusted.end() - kMaxTrusted);
}


void
HostRunRecord::_Save()
{
	BMessage record(kRecordCode);
	for (const std::string& path : fLive)
		record.AddString(kLiveField, path.c_str());
	for (const std::string& id : fLiveIds)
		record.AddString(kLiveIdField, id.c_str());
	for (const std::string& path : fStrikes)
		record.AddString(kStrikeField, path.c_str());
	for (const std::string& id : fTrusted)
		record.AddString(kTrustedField, id.c_str());
	record.AddBool(kCleanField, fClean);
	// A negative size becomes an empty buffer and then B_ERROR. A failure is only logged; the run
	// goes on.
	std::string contents(static_cast<size_t>(std::max<ssize_t>(record.FlattenedSize(), 0)), '\0');
	status_t status = contents.empty() ? B_ERROR : record.Flatten(contents.data(), contents.size());
	if (status == B_OK)
		status = host_write_file(fFilePath, contents, 0600);
	if (status != B_OK)
		host_log("cannot write %s: %s", fFilePath.c_str(), deskbar_status_text(status));
}
