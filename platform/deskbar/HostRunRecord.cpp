// SPDX-License-Identifier: MIT
#include "HostRunRecord.h"

#include <algorithm>
#include <cctype>

#include <Message.h>

#include "DeskbarProtocol.h"
#include "HostFiles.h"
#include "HostLog.h"


namespace {

const uint32 kRecordCode = 'DBrn';
const char* const kLiveField = "live";
const char* const kStrikeField = "strike";
const char* const kSurvivedField = "survived";
const size_t kFileLimit = 256 * 1024;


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
	bool survived = false;
	if (host_read_file(fFilePath, kFileLimit, &contents) == B_OK
		&& before.Unflatten(contents.data(), static_cast<ssize_t>(contents.size())) == B_OK
		&& before.what == kRecordCode && before.FindBool(kSurvivedField, &survived) == B_OK
		&& !survived) {
		const std::vector<std::string> strikes = strings_of(before, kStrikeField);
		for (const std::string& path : strings_of(before, kLiveField)) {
			if (contains(strikes, path))
				aside.push_back(path);
			else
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
	_Save();
}


void
HostRunRecord::NotLive(const std::string& path)
{
	const auto found = std::find(fLive.begin(), fLive.end(), path);
	if (found == fLive.end())
		return;
	fLive.erase(found);
	_Save();
}


void
HostRunRecord::Survived()
{
	fSurvived = true;
	fStrikes.clear();
	_Save();
}


void
HostRunRecord::EndedInOrder()
{
	const status_t status = host_remove_file(fFilePath);
	if (status != B_OK)
		host_log("cannot remove %s: %s", fFilePath.c_str(), deskbar_status_text(status));
}


void
HostRunRecord::_Save()
{
	BMessage record(kRecordCode);
	for (const std::string& path : fLive)
		record.AddString(kLiveField, path.c_str());
	for (const std::string& path : fStrikes)
		record.AddString(kStrikeField, path.c_str());
	record.AddBool(kSurvivedField, fSurvived);
	std::string contents(static_cast<size_t>(std::max<ssize_t>(record.FlattenedSize(), 0)), '\0');
	status_t status = contents.empty() ? B_ERROR : record.Flatten(contents.data(), contents.size());
	if (status == B_OK)
		status = host_write_file(fFilePath, contents, 0600);
	if (status != B_OK)
		host_log("cannot write %s: %s", fFilePath.c_str(), deskbar_status_text(status));
}
