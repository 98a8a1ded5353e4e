// SPDX-License-Identifier: MIT
// What the kits know about a running program.
#ifndef _ROSTER_H
#define _ROSTER_H

#include <Entry.h>
#include <SupportDefs.h>

#define B_MIME_TYPE_LENGTH 256

enum {
	B_SINGLE_LAUNCH = 0x0,
	B_MULTIPLE_LAUNCH = 0x1,
	B_EXCLUSIVE_LAUNCH = 0x2,
	B_BACKGROUND_APP = 0x4,
	B_ARGV_ONLY = 0x8,
	// The launch rule: single, multiple or exclusive.
	B_LAUNCH_MASK = 0x3,
};

typedef int32 team_id;
typedef int32 port_id;

struct app_info {
	app_info();
	~app_info();

	thread_id thread;
	team_id team;
	port_id port;
	uint32 flags;
	entry_ref ref;
	char signature[B_MIME_TYPE_LENGTH];
};

#endif // _ROSTER_H
