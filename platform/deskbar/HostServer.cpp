// SPDX-License-Identifier: MIT
#include "HostServer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <Application.h>
#include <Deskbar.h>
#include <Message.h>

#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostAutostart.h"
#include "HostItemWindow.h"
#include "HostLog.h"
#include "HostMailbox.h"


namespace {

using Clock = std::chrono::steady_clock;

// Beyond the connections served at once, these wait their turn.
const int kListenBacklog = 64;
// How long a starting host waits for the one that holds the lock to answer.
const auto kClaimTimeout = std::chrono::seconds(10);
// In microseconds: one second for one exchange. The claim deadline is checked only after an
// exchange, so the whole wait can pass ten seconds by about that much.
const bigtime_t kRivalTimeout = 1000000;


// Signal numbers and the mailbox's own reasons share one int, so those constants must differ from
// the signals named here.
const char*
describe_end(int reason)
{
	switch (reason) {
		case SIGTERM:
			return "SIGTERM";
		case SIGINT:
			return "SIGINT";
		case SIGHUP:
			return "SIGHUP";
		case HostMailbox::kDisplayLost:
			return "the display went away";
		case HostMailbox::kApplicationQuit:
			return "the application was asked to quit";
		default:
			return "a signal";
	}
}

} // namespace


status_t
host_claim_socket(const DeskbarAddress& address, int* listenFd, int* lockFd, pid_t* other,
	std::string* problem)
{
	// The lock lasts as long as this open file does, so each failure below closes it to let the
	// lock go. O_CLOEXEC keeps a program executed from this process from inheriting the descriptor
	// and holding the lock after the host is gone.
	const int lock = open(address.lockPath.c_str(),
		O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
	if (lock < 0) {
		*problem = "cannot open " + address.lockPath + ": " + strerror(errno);
		return b_status_from_errno(errno);
	}

	// Whoever holds the lock serves, or is about to: wait for it to answer.
	// A host that died released its lock with its life.
	const Clock::time_point deadline = Clock::now() + kClaimTimeout;
	for (;;) {
		// Tried without blocking, so that between tries the holder can be asked whether it serves.
		if (flock(lock, LOCK_EX | LOCK_NB) == 0)
			break;
		if (errno != EWOULDBLOCK && errno != EINTR) {
			*problem = "cannot lock " + address.lockPath + ": " + strerror(errno);
			close(lock);
			return b_status_from_errno(errno);
		}
		// Listing items changes nothing in the rival, so it works as a probe. Any status but the
		// two handled below means another try, as when an ending host has already removed its
		// socket but still holds the lock.
		BMessage answer;
		pid_t rival = -1;
		const status_t status = deskbar_exchange_at(address, deskbar_request(kDeskbarListItems),
			&answer, kRivalTimeout, &rival);
		if (status == B_OK) {
			*other = rival;
			close(lock);
			return B_NAME_IN_USE;
		}
		if (status == B_MISMATCHED_VALUES) {
			*problem = "a Deskbar host of another version serves display \"" + address.display
				+ "\"";
			close(lock);
			return status;
		}
		if (Clock::now() >= deadline) {
			*problem = "another process holds " + address.lockPath + " but does not answer";
			close(lock);
			return B_TIMED_OUT;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}

	// Ours now: whatever socket is left there belongs to a host that is gone.
	if (unlink(address.socketPath.c_str()) != 0 && errno != ENOENT) {
		*problem = "cannot remove " + address.socketPath + ": " + strerror(errno);
		close(lock);
		return b_status_from_errno(errno);
	}
	sockaddr_un name{};
	name.sun_family = AF_UNIX;
	memcpy(name.sun_path, address.socketPath.c_str(), address.socketPath.size() + 1);
	// Non-blocking because HostTransport accepts until it sees EAGAIN; a blocking listener would
	// stall the serving thread after the last waiting client.
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&name), sizeof(name)) != 0
		|| listen(fd, kListenBacklog) != 0) {
		*problem = "cannot listen on " + address.socketPath + ": " + strerror(errno);
		const status_t status = b_status_from_errno(errno);
		if (fd >= 0)
			close(fd);
		close(lock);
		return status;
	}
	// The directory keeps others out already; the socket says so too.
	chmod(address.socketPath.c_str(), 0600);
	*listenFd = fd;
	*lockFd = lock;
	return B_OK;
}


// A deadline of time_point::max() stands for none. fItems is given the address of fTransport,
// which the class declares earlier, so it is built before fItems and destroyed after it.
HostServer::HostServer(HostMailbox* mailbox, const DeskbarAddress& address, int listenFd,
	int lockFd, const std::string& program, BRect screen, const std::string& tray) :
	fMailbox(mailbox),
	fAddress(address),
	fLockFd(lockFd),
	fMailboxSource(
		[this] {
			return HostCallbackSource::Wait{fMailbox->WakeFd(), POLLIN};
		},
		[this](short) { _HandleWake(); }),
	fEndSource(
		[this] {
			HostCallbackSource::Wait wait;
			wait.deadline = fEnding ? fEndDeadline : Clock::time_point::max();
			return wait;
		},
		[this](short) { _CheckEnd(Clock::now()); }),
	fTransport(listenFd,
		[this](uint64 serial, const BMessage& request) { _Handle(serial, request); }),
	fItems(mailbox, &fTransport, address.display, program, screen, tray),
	fSurvivalSource(
		[this] {
			HostCallbackSource::Wait wait;
			wait.deadline = fSurvived ? Clock::time_point::max() : fSurvivalDeadline;
			return wait;
		},
		[this](short) {
			// Set so that the source stops asking for a deadline that has passed, which would wake
			// the loop again on every turn.
			fSurvived = true;
			fItems.Survived();
		}),
	fEmptySource([this] { return _WaitForEmpty(); },
		[this](short) {
			if (fEmptySince != Clock::time_point::max()
				&& Clock::now() >= fEmptySince + kEmptyLinger)
				_BeginEnd("started on demand, it holds no items");
		})
{
	fLoop.Add(&fMailboxSource);
	fLoop.Add(&fTransport);
	fLoop.Add(&fEndSource);
	fLoop.Add(&fSurvivalSource);
	fLoop.Add(&fEmptySource);
	fLoop.Add(fItems.NotifierSource());
}


HostServer::~HostServer()
{
	// This only waits; something else must have asked for the end. The thread uses the members,
	// and the lock must stay held until it has returned, or a new host could start beside it.
	Join();
	if (fLockFd >= 0)
		close(fLockFd);
}


void
HostServer::Start()
{
	fThread = std::thread([this] { _Run(); });
}


void
HostServer::Join()
{
	if (fThread.joinable())
		fThread.join();
}


void
HostServer::EndForDisplayLoss()
{
	// Goes through the mailbox because fEnding and the other state of the end belong to the
	// serving thread and have no lock.
	fMailbox->RequestEnd(HostMailbox::kDisplayLost);
}


void
HostServer::_Run()
{
	host_log("serving display \"%s\" on %s", fAddress.display.c_str(), fAddress.socketPath.c_str());

	fSurvivalDeadline = Clock::now() + HostRunRecord::kEarlyEnd;
	// Set before the loop first runs, so that early requests stay unread. The hold lifts after two
	// seconds, or sooner when restoring is over or the end begins.
	fTransport.HoldRequests(Clock::now() + kRestoreTimeout,
		[this] { return !fEnding && fItems.Restoring(); });
	fItems.Restore();

	// Windows may still be closing after the end begins, and a client may not have taken its
	// answer yet, so the loop runs on until both are done. _CheckEnd() bounds this wait.
	while (!(fEnding && fItems.AllClosed() && fTransport.Empty())) {
		if (!fLoop.RunOnce()) {
			host_log("cannot wait for requests: %s", strerror(errno));
			// Leaves without running destructors and without reaching EndedInOrder(), so this is
			// not recorded as an orderly end.
			_exit(1);
		}
	}

	fItems.EndedInOrder();
	host_log("ended");
	// Set before the message is posted, so that the application finds Finished() true when it
	// handles the quit.
	fFinished.store(true);
	if (be_app != nullptr)
		be_app->PostMessage(B_QUIT_REQUESTED);
}


void
HostServer::_HandleWake()
{
	// Drained before anything is taken: the other way round, the wake of a late event could be
	// cleared while the event stayed queued.
	fMailbox->Drain();
	const int reason = fMailbox->TakeEndRequest();
	if (reason != 0)
		_BeginEnd(describe_end(reason));
	HostEvent event;
	// Events are handled during the end as well, since windows report back this way and the loop
	// waits for them to close.
	while (fMailbox->Take(&event))
		fItems.HandleEvent(event);
}


// Every path must either answer the serial or hand it to Wait(). The text found in a request
// points into that message, so it must be copied to outlive this call.
void
HostServer::_Handle(uint64 serial, const BMessage& request)
{
	if (fEnding) {
		fTransport.Answer(serial, deskbar_answer(B_CANCELED));
		return;
	}

	const char* text = nullptr;
	switch (request.what) {
		case kDeskbarAddItem:
		{
			if (request.FindString(kDeskbarPathField, &text) != B_OK) {
				fTransport.Answer(serial, deskbar_answer(B_BAD_VALUE));
				return;
			}
			// B_OK means the answer comes later, under the same serial. Wait() acts only on a
			// connection still being read, so it would not disturb an answer already given.
			const status_t status = fItems.StartAdd(text, serial, true);
			if (status != B_OK)
				fTransport.Answer(serial, deskbar_answer(status));
			else
				fTransport.Wait(serial);
			return;
		}

		case kDeskbarHasItem:
		{
			if (request.FindString(kDeskbarNameField, &text) != B_OK) {
				fTransport.Answer(serial, deskbar_answer(B_BAD_VALUE));
				return;
			}
			// The status is B_OK even when there is no such item; the answer to the question is in
			// the exists field.
			BMessage answer = deskbar_answer(B_OK);
			answer.AddBool(kDeskbarExistsField, fItems.Has(text));
			fTransport.Answer(serial, answer);
			return;
		}

		case kDeskbarRemoveItem:
			if (request.FindString(kDeskbarNameField, &text) != B_OK) {
				fTransport.Answer(serial, deskbar_answer(B_BAD_VALUE));
				return;
			}
			fTransport.Answer(serial, deskbar_answer(fItems.Remove(text)));
			return;

		case kDeskbarListItems:
		{
			BMessage answer = deskbar_answer(B_OK);
			for (const std::string& name : fItems.Names())
				answer.AddString(kDeskbarNameField, name.c_str());
			for (const std::string& path : fItems.SetAsidePaths())
				answer.AddString(kDeskbarSetAsideField, path.c_str());
			fTransport.Answer(serial, answer);
			return;
		}

		case kDeskbarQuit:
			// The answer must go first: _BeginEnd() drops connections still in the reading state,
			// and this one would be among them. Answering moves it to writing, which the end
			// leaves alone.
			fTransport.Answer(serial, deskbar_answer(B_OK));
			_BeginEnd("asked to quit");
			return;

		default:
			fTransport.Answer(serial, deskbar_answer(B_UNSUPPORTED));
			return;
	}
}


// Called to learn what to wait for, it also keeps the time of emptiness. Empty at second 10, the
// host would end at 13; a client connected from 12 to 12.5 clears that time, and the end moves to
// about 15.5.
HostCallbackSource::Wait
HostServer::_WaitForEmpty()
{
	HostCallbackSource::Wait wait;
	if (!fEndWhenEmpty || fEnding || !fItems.Empty() || !fTransport.Empty()) {
		fEmptySince = Clock::time_point::max();
		return wait;
	}
	if (fEmptySince == Clock::time_point::max())
		fEmptySince = Clock::now();
	wait.deadline = fEmptySince + kEmptyLinger;
	return wait;
}


void
HostServer::_CheckEnd(Clock::time_point now)
{
	// The source can run early or with no end begun; nothing is given up before the deadline.
	if (!fEnding || now < fEndDeadline)
		return;
	if (!fItems.AllClosed())
		_GiveUp();
	// An answer nobody reads keeps nothing from ending.
	fTransport.DropAll();
}


void
HostServer::_BeginEnd(const char* reason)
{
	// The first reason wins, and a later one does not push the deadline back.
	if (fEnding)
		return;
	fEnding = true;
	fEndDeadline = Clock::now() + kEndTimeout;
	host_log("ending (%s); %zu items stay remembered", reason, fItems.RememberedCount());

	// A host started from now on waits for the lock, then takes over.
	fTransport.StopListening(deskbar_answer(B_CANCELED));
	// Removed while the lock is still held: after its release, the path could already be the next
	// host's socket. That host tries for ten seconds, longer than the five allowed for this end.
	unlink(fAddress.socketPath.c_str());
	fItems.CloseAll();
}


// Reached on the serving thread with windows still open. Ending the process at once waits for none
// of their threads, and the system releases the lock with it.
void
HostServer::_GiveUp()
{
	host_log("items did not end within %lld seconds (%s); leaving without them",
		static_cast<long long>(kEndTimeout.count()), fItems.OpenWindowPaths().c_str());
	_exit(1);
}
