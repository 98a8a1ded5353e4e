// SPDX-License-Identifier: MIT
// The roster: what each running application of this user has said about
// itself (its process, signature, file and 'APPF' flags), one record file
// each, in a directory only the user may enter: $XDG_RUNTIME_DIR/zolvex-roster
// when that is an absolute path, else zolvex-roster-<uid> in the temporary
// directory ($TMPDIR when absolute, else /tmp).
//
// A record file holds a flattened BMessage and stays locked (flock, shared)
// by its process for the application's life, so a record whose process died
// is told apart from a live one and dropped by the next listing. A program
// launched B_SINGLE_LAUNCH also holds, exclusively, a lock file named after
// its file's device and inode; B_EXCLUSIVE_LAUNCH one named after its
// signature. Lock files are left in place: removing one could let two
// processes each hold "the" lock.
//
// Every descriptor is close-on-exec, so a program started from an
// application (the Deskbar host, say) holds none of its locks. Private to
// the app kit; a record belongs to the BApplication that made it.
#ifndef _ROSTER_RECORD_H
#define _ROSTER_RECORD_H

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include <SupportDefs.h>

struct RosterEntry {
	pid_t pid = -1;
	uint32 flags = 0;
	std::string signature;
	std::string path; // the program's real file
	uint64 device = 0;
	uint64 inode = 0;
};

class RosterRecord {
public:
	~RosterRecord();

	RosterRecord(const RosterRecord&) = delete;
	RosterRecord& operator=(const RosterRecord&) = delete;

	// Records the running application. B_OK with *record set; B_BUSY when
	// its launch flags allow one copy and another runs (*other then names
	// that process when known, else -1); another error when the roster's
	// directory is unusable (*record is then empty and nothing was taken).
	static status_t Register(const RosterEntry& entry, std::unique_ptr<RosterRecord>* record,
		pid_t* other);

	const RosterEntry& Entry() const { return fEntry; }

private:
	RosterRecord() = default;

	RosterEntry fEntry;
	std::string fPath;
	int fRecordFd = -1;
	int fLaunchFd = -1;
};

// The roster's directory, made when missing; B_PERMISSION_DENIED when it
// cannot be made or is not private to this user, *problem (if given)
// saying which.
status_t roster_directory(std::string* directory, std::string* problem = nullptr);

// The applications of this user that run now, in no particular order.
status_t roster_list(std::vector<RosterEntry>* entries);

#endif // _ROSTER_RECORD_H
