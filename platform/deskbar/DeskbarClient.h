// SPDX-License-Identifier: MIT
// The client side of the Deskbar's protocol: one request to the host and its
// answer, and starting a host when none answers. BDeskbar is built on it; so
// is the `deskbar` program's command line. Private to the deskbar kit.
//
// Every wait is bounded: connecting, sending and receiving share the call's
// timeout, and starting a host has a bound of its own. The functions keep no
// state beyond one process-wide flag (see deskbar_set_hosting) and may be
// called from any thread.
#ifndef _DESKBAR_CLIENT_H
#define _DESKBAR_CLIENT_H

#include <string>
#include <sys/types.h>

#include <SupportDefs.h>

class BMessage;
struct DeskbarAddress;

// How long a request may take once connected: most are answered at once;
// adding an item waits for the add-on to build its view.
constexpr bigtime_t kDeskbarRequestTimeout = 3000000;
constexpr bigtime_t kDeskbarAddTimeout = 10000000;
// How long a host that was started may take to answer.
constexpr bigtime_t kDeskbarStartTimeout = 10000000;

struct DeskbarCall {
	bigtime_t timeout = kDeskbarRequestTimeout;
	// Start a host when none listens.
	bool startHost = true;
};

// Sends the request and fills answer. The outcome of the exchange, not of
// the request (that is the answer's error field): B_OK; B_ENTRY_NOT_FOUND
// when no host listens (and none was to be started); B_LAUNCH_FAILED when
// one was started and never answered, *problem then saying why when the host
// said; B_TIMED_OUT, B_BAD_REPLY, B_MISMATCHED_VALUES, B_PERMISSION_DENIED,
// B_NAME_TOO_LONG. host, when given, receives the answering process.
status_t deskbar_exchange(const BMessage& request, BMessage* answer, const DeskbarCall& call,
	std::string* problem = nullptr, pid_t* host = nullptr);

// One try at the given address, never starting a host.
status_t deskbar_exchange_at(const DeskbarAddress& address, const BMessage& request,
	BMessage* answer, bigtime_t timeout, pid_t* host = nullptr);

// The exchange, then the request's own outcome from the answer.
status_t deskbar_call(const BMessage& request, BMessage* answer, const DeskbarCall& call,
	std::string* problem = nullptr);

// Marks this process as the host: a request made from inside it (by an
// item's view) never starts another host, even while it ends.
void deskbar_set_hosting();

#endif // _DESKBAR_CLIENT_H
