// SPDX-License-Identifier: MIT
#include "HostItems.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Deskbar.h>
#include <Message.h>

#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostAutostart.h"
#include "HostFiles.h"
#include "HostItemWindow.h"
#include "HostLog.h"
#include "HostMailbox.h"
#include "HostTransport.h"


namespace {

// Takes add-ons from a path to a running item and back. StartAdd checks the file and loads it on a
// thread of its own; the result returns as an event to HandleEvent, which opens a window to build
// the view, and a second event decides whether the item joins fItems. Removal runs the other way:
// the item goes at once, while a closer thread ends the window and an event erases its record.
// Threads started here only post to the mailbox, so fLoads, fWindows and fItems change only in the
// methods below. Restore sends the remembered paths through the same route, with nobody to answer.
const char* const kEntryPoint = "instantiate_deskbar_item";


// Whoever may change a file or a folder besides the user and root, or
// nobody: "" when it is safe.
std::string
who_else_may_change(const struct stat& st, bool folder)
{
	char text[96];
	// Files of the user or of root pass this test; any other owner could change the mode back at
	// will, so the mode is not even looked at.
	if (st.st_uid != geteuid() && st.st_uid != 0) {
		snprintf(text, sizeof(text), "it belongs to user %u", static_cast<unsigned>(st.st_uid));
		return text;
	}
	// In a folder with the sticky bit (/tmp) others may add files but not
	// replace the user's; a file itself has no such excuse.
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(folder && (st.st_mode & S_ISVTX) != 0)) {
		// A file of mode 0664 ends here because its group may write, while a folder of mode 1777
		// passes through the sticky bit.
		snprintf(text, sizeof(text), "its mode %04o lets others write to it",
			static_cast<unsigned>(st.st_mode & 07777));
		return text;
	}
	return "";
}


// The checks on an add-on's file that run none of its code and never wait:
// a regular file, that no other user may change, in a folder no other user
// may change. *loadPath is the file's real path, the one to load.
status_t
check_add_on(const std::string& path, std::string* loadPath)
{
	int fd = -1;
	const status_t opened = host_open_regular(path, O_RDONLY, &fd);
	if (opened != B_OK)
		return opened;
	struct stat file;
	char link[64];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	char real[PATH_MAX];
	// The link of the open descriptor names the file actually opened, with symbolic links
	// resolved, and fstat below asks about that same file. readlink adds no terminating zero, so
	// length alone marks the end of the path.
	const ssize_t length = readlink(link, real, sizeof(real) - 1);
	const bool known = fstat(fd, &file) == 0 && length > 0 && real[0] == '/';
	close(fd);
	if (!known)
		return B_ERROR;
	*loadPath = std::string(real, static_cast<size_t>(length));

	std::string why = who_else_may_change(file, false);
	// Names whichever of the two fails, for the log: the file at first, its folder once the file
	// has passed.
	std::string what = *loadPath;
	if (why.empty()) {
		const size_t slash = loadPath->rfind('/');
		// "/config/add-ons/Clock.so" gives "/config/add-ons"; for "/Clock.so" the slash is at 0
		// and the substring would be empty, so the root is named outright.
		what = slash == 0 ? "/" : loadPath->substr(0, slash);
		struct stat folder;
		if (stat(what.c_str(), &folder) != 0)
			return b_status_from_errno(errno);
		why = who_else_may_change(folder, true);
	}
	if (!why.empty()) {
		host_log("refusing the add-on %s: %s may be changed by another user (%s)", path.c_str(),
			what.c_str(), why.c_str());
		return B_DESKBAR_UNSAFE_FILE;
	}
	return B_OK;
}

} // namespace


// Nothing is loaded or opened here; that waits for Restore. The callback runs _TellWindows on this
// object.
HostItems::HostItems(HostMailbox* mailbox, HostTransport* transport, const std::string& display,
	const std::string& program, BRect screen, const std::string& tray) :
	fMailbox(mailbox),
	fTransport(transport),
	fProgram(program),
	fTray(screen),
	fRun(display),
	fTrayAsked(tray),
	fNotifiers([this](bool watcher) { _TellWindows(watcher); })
{
}


// Destroying a std::thread that is still joinable terminates the process, so each one is joined
// first. This waits for a library still loading or a window still closing.
HostItems::~HostItems()
{
	for (auto& [id, load] : fLoads) {
		if (load.loader.joinable())
			load.loader.join();
	}
	for (auto& [id, record] : fWindows) {
		if (record.closer.joinable())
			record.closer.join();
	}
}


// The order matters: the list is loaded before paths can be set aside in it, and the tray is
// chosen after the load, because it may be the remembered one, and before any window is created
// with it.
void
HostItems::Restore()
{
	const std::vector<std::string> aside = fRun.Begin();
	const status_t loaded = fList.Load();
	if (loaded == B_BAD_DATA) {
		host_log("the remembered items in %s are damaged; kept as %s.bad, starting with none",
			fList.FilePath().c_str(), fList.FilePath().c_str());
	} else if (loaded != B_OK) {
		host_log("cannot read the remembered items from %s (%s); starting with none",
			fList.FilePath().c_str(), deskbar_status_text(loaded));
	}
	for (const std::string& path : aside) {
		if (!fList.Contains(path))
			continue;
		const status_t status = fList.SetAside(path);
		host_log("setting %s aside: the host ended badly within %lld seconds of starting twice "
				 "in a row while it was loaded; it stays remembered%s, and is loaded again when "
				 "it is added again",
			path.c_str(), static_cast<long long>(HostRunRecord::kEarlyEnd.count()),
			status == B_OK ? "" : " (but that it is set aside could not be written)");
	}
	_SyncAutostart();
	_ChooseForce();
	fNotifiers.Open();
	for (const std::string& path : fList.Paths()) {
		if (fList.IsSetAside(path)) {
			host_log("not loading %s: it is set aside", path.c_str());
			continue;
		}
		// Requester 0 means that nobody waits for an answer, and remember is false because the
		// path is already in the list; so fList does not change while this loop walks it.
		const status_t status = StartAdd(path, 0, false, true);
		if (status != B_OK) {
			host_log("cannot bring back %s: %s; it stays remembered", path.c_str(),
				deskbar_status_text(status));
		}
	}
}


// An add being restored is first in fLoads and then in fWindows until its view is reported, so
// both are searched. _Loaded moves it from one to the other within a single call.
bool
HostItems::Restoring() const
{
	return std::any_of(fLoads.begin(), fLoads.end(),
			   [](const auto& entry) { return entry.second.add.restoring; })
		|| std::any_of(fWindows.begin(), fWindows.end(),
			[](const auto& entry) { return entry.second.add.restoring && entry.second.building; });
}


// B_OK means only that loading has begun; later failures reach the requester through _AddFailed.
// An error returned here is the caller's to pass on. The same path may be added twice, since only
// item names have to differ.
status_t
HostItems::StartAdd(const std::string& path, uint64 requester, bool remember, bool restoring)
{
	if (path.empty() || path[0] != '/')
		return B_BAD_VALUE;
	std::string loadPath;
	const status_t checked = check_add_on(path, &loadPath);
	if (checked != B_OK)
		return checked;

	fRun.Live(path);
	// Loads and windows draw on one counter, and a window takes a new number: load 4 may become
	// window 5 or later. That is why HandleEvent looks in fLoads for kAddOnLoaded and in fWindows
	// for the rest.
	const int32 id = fNextId++;
	Load& load = fLoads[id];
	// The path is kept as it was given, for the list and the messages, while the thread loads the
	// resolved loadPath.
	load.add = AddRequest{path, requester, remember, restoring};
	HostMailbox* mailbox = fMailbox;
	// Captures copies and the mailbox pointer, neither this nor the record, so the thread shares
	// none of the maps. The add-on's static constructors run on this thread too, inside dlopen.
	load.loader = std::thread([mailbox, id, loadPath] {
		HostEvent report(HostEvent::kAddOnLoaded, id);
		// Never closed: code of the add-on may run for as long as the
		// process does (its views, its threads, what it registered with the
		// kits).
		void* library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
		// RTLD_NOW makes missing symbols fail here instead of at a first call later, and
		// RTLD_LOCAL keeps one add-on's symbols from being used to resolve another's.
		if (library == nullptr) {
			const char* error = dlerror();
			host_log("cannot load %s: %s", loadPath.c_str(), error != nullptr ? error : "?");
			report.status = B_DESKBAR_NOT_AN_ADD_ON;
		} else {
			report.entryPoint = dlsym(library, kEntryPoint);
			if (report.entryPoint == nullptr)
				report.status = B_DESKBAR_NO_ENTRY_POINT;
		}
		mailbox->Post(std::move(report));
	});
	return B_OK;
}


void
HostItems::_Loaded(HostEvent& event)
{
	const auto found = fLoads.find(event.id);
	if (found == fLoads.end())
		return;
	// Posting was the thread's last act, so this join is short. It has to come before the erase,
	// which destroys the thread object.
	if (found->second.loader.joinable())
		found->second.loader.join();
	// Moved out first because the erase destroys the record. With the record gone, _PathInUse no
	// longer counts this load when _AddFailed asks.
	const AddRequest add = std::move(found->second.add);
	fLoads.erase(found);
	if (event.status != B_OK) {
		_AddFailed(add, event.status);
		return;
	}
	if (_RequesterGone(add)) {
		host_log("not adding %s: whoever asked has stopped waiting", add.path.c_str());
		return;
	}
	// The host began to end while the file loaded: nothing is built.
	if (fClosingAll) {
		_AddFailed(add, B_CANCELED);
		return;
	}
	_StartWindow(add, event.entryPoint);
}


void
HostItems::_StartWindow(const AddRequest& add, void* entryPoint)
{
	const int32 id = fNextId++;
	// The window starts with the watcher state of this moment; later changes reach it through
	// _TellWindows.
	HostItemWindow* window = new HostItemWindow(id,
		reinterpret_cast<deskbar_instantiate_function>(entryPoint), &fTray, fMailbox, fForce,
		fNotifiers.WatcherPresent());
	ItemWindowRecord& record = fWindows[id];
	record.messenger = BMessenger(window);
	record.add = add;
	// Queued before the window's thread runs, so building the view is waiting for it when its loop
	// starts.
	window->PostMessage(kHostBuildView);
	window->Run();
}


status_t
HostItems::Remove(const std::string& name)
{
	const auto item = _FindItem(name);
	if (item == fItems.end())
		return B_NAME_NOT_FOUND;
	// Copied because the erase below ends the iterator's life. The name is free again at once,
	// though the window may take longer to go.
	const int32 id = item->id;
	const std::string path = item->path;
	fItems.erase(item);
	_CloseWindow(id);

	// An add-on may have given more than one item; its file is forgotten
	// with the last of them.
	const bool stillUsed = std::any_of(fItems.begin(), fItems.end(),
		[&path](const Item& other) { return other.path == path; });
	if (!stillUsed) {
		// A failed write is only logged: the item is gone from this run, but the path stays
		// remembered and would be loaded at the next start.
		const status_t status = fList.Remove(path);
		if (status != B_OK) {
			host_log("cannot forget %s in %s: %s", path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(status));
		}
		_SyncAutostart();
		fRun.NotLive(path);
	}
	host_log("removed \"%s\"", name.c_str());
	return B_OK;
}


bool
HostItems::Has(const std::string& name) const
{
	return _FindItem(name) != fItems.end();
}


std::vector<std::string>
HostItems::Names() const
{
	std::vector<std::string> names;
	for (const Item& item : fItems)
		names.push_back(item.name);
	return names;
}


// Loads are handled first because their ids are not window ids. Events for a window whose record
// has been erased are dropped.
void
HostItems::HandleEvent(HostEvent& event)
{
	if (event.kind == HostEvent::kAddOnLoaded) {
		_Loaded(event);
		return;
	}
	const auto found = fWindows.find(event.id);
	if (found == fWindows.end())
		return;
	ItemWindowRecord& record = found->second;

	if (event.kind == HostEvent::kWindowClosed) {
		if (record.closer.joinable())
			record.closer.join();
		fWindows.erase(found);
		// Later events of this window no longer find a record, so its notifier is withdrawn here
		// whether or not the window reported that itself.
		fNotifiers.Withdraw(event.id);
		return;
	}
	if (event.kind == HostEvent::kTrayShown) {
		// A window may have posted this before it learned it was to close; showing it then would
		// bring back an icon already withdrawn.
		if (!record.closing)
			fNotifiers.Show(event.id, record.messenger, std::move(event.snapshot));
		return;
	}
	if (event.kind == HostEvent::kTrayWithdrawn) {
		fNotifiers.Withdraw(event.id);
		return;
	}

	// What remains is the report on the view. Restoring stops counting this window here, however
	// the add turns out.
	record.building = false;
	// A view built while the host ends goes with its window.
	if (record.closing)
		return;
	status_t status = event.status;
	// Remove and Has find items by name alone, so of two views named "Clock" the second is
	// refused.
	if (status == B_OK && _FindItem(event.name) != fItems.end())
		status = B_NAME_IN_USE;
	if (status != B_OK) {
		_AddFailed(record.add, status);
		_CloseWindow(event.id);
		return;
	}

	const AddRequest& add = record.add;
	if (_RequesterGone(add)) {
		host_log("not adding %s: whoever asked has stopped waiting", add.path.c_str());
		_CloseWindow(event.id);
		return;
	}
	fItems.push_back(Item{event.id, event.name, add.path});
	std::string problem;
	if (add.remember) {
		status_t remembered = fList.Add(add.path);
		// Both calls return B_OK without writing when there is nothing to change, so adding a
		// set-aside path again costs one write. If either fails the item still runs, and the
		// answer carries the problem text.
		if (remembered == B_OK)
			remembered = fList.ClearAside(add.path);
		if (remembered != B_OK) {
			problem = "cannot remember it in " + fList.FilePath() + ": "
				+ deskbar_status_text(remembered);
			host_log("cannot remember %s in %s: %s", add.path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(remembered));
		}
		_SyncAutostart();
	}
	// Sent only once the name is accepted, so a refused view is never attached to its window.
	record.messenger.SendMessage(kHostAdoptView);
	host_log("added \"%s\" from %s", event.name.c_str(), add.path.c_str());
	// Restored items have requester 0 and get no answer.
	if (add.requester != 0 && fTransport->IsWaiting(add.requester)) {
		BMessage answer = deskbar_answer(B_OK);
		answer.AddInt32(kDeskbarIdField, event.id);
		if (!problem.empty())
			answer.AddString(kDeskbarProblemField, problem.c_str());
		fTransport->Answer(add.requester, answer);
	}
}


// Returns without waiting: each record stays until its kWindowClosed event comes, and fClosingAll
// makes _Loaded turn away libraries still loading. fList is left alone, so the same items come
// back at the next start.
void
HostItems::CloseAll()
{
	fClosingAll = true;
	fItems.clear();
	fNotifiers.WithdrawAll();
	std::vector<int32> ids;
	for (const auto& [id, record] : fWindows)
		ids.push_back(id);
	for (int32 id : ids)
		_CloseWindow(id);
}


// Gives, for example, "/a/Clock.so (loading), /a/Mail.so", and an empty string once nothing is
// left. Windows being closed are listed until their closing is reported.
std::string
HostItems::OpenWindowPaths() const
{
	std::string names;
	for (const auto& [id, load] : fLoads) {
		if (!names.empty())
			names += ", ";
		names += load.add.path + " (loading)";
	}
	for (const auto& [id, record] : fWindows) {
		if (!names.empty())
			names += ", ";
		names += record.add.path;
	}
	return names;
}


bool
HostItems::_RequesterGone(const AddRequest& add) const
{
	return add.requester != 0 && !fTransport->IsWaiting(add.requester);
}


bool
HostItems::_PathInUse(const std::string& path) const
{
	return std::any_of(fItems.begin(), fItems.end(), [&path](const Item& item) {
		return item.path == path;
	}) || std::any_of(fLoads.begin(), fLoads.end(), [&path](const auto& entry) {
		return entry.second.add.path == path;
	}) || std::any_of(fWindows.begin(), fWindows.end(), [&path](const auto& entry) {
		// A window on its way out does not count as a use of its path.
		return !entry.second.closing && entry.second.add.path == path;
	});
}


void
HostItems::_AddFailed(const AddRequest& add, status_t status)
{
	if (!_PathInUse(add.path))
		fRun.NotLive(add.path);
	if (add.requester != 0) {
		if (fTransport->IsWaiting(add.requester))
			fTransport->Answer(add.requester, deskbar_answer(status));
		return;
	}
	host_log("cannot bring back %s: %s; it stays remembered", add.path.c_str(),
		deskbar_status_text(status));
}


// The window's lock waits for whatever its thread is doing (the view's own
// call to RemoveItem, say), so a thread of its own takes it; the window then
// ends on its thread, deleting the view there, and the thread reports.
void
HostItems::_CloseWindow(int32 id)
{
	const auto found = fWindows.find(id);
	// Closing twice does nothing the second time. Without this check a new thread would be
	// assigned over a joinable one, which terminates the process.
	if (found == fWindows.end() || found->second.closing)
		return;
	ItemWindowRecord& record = found->second;
	record.closing = true;
	const BMessenger messenger = record.messenger;
	HostMailbox* mailbox = fMailbox;
	record.closer = std::thread([messenger, mailbox, id] {
		// If the window is already gone the lock fails, yet the event below is still posted, so
		// the record is erased either way.
		if (messenger.LockTarget()) {
			BLooper* looper = nullptr;
			messenger.Target(&looper);
			// Quit needs the lock taken above. Called from another thread, it returns after the
			// window's thread has ended, so kWindowClosed follows the end of the add-on's view.
			if (looper != nullptr)
				looper->Quit();
		}
		mailbox->Post(HostEvent(HostEvent::kWindowClosed, id));
	});
}


void
HostItems::_SyncAutostart()
{
	// Paths set aside count as well: the entry stays while anything is remembered, even if nothing
	// would be loaded.
	const bool wanted = !fList.Paths().empty();
	const status_t status = host_update_autostart(wanted, fProgram);
	if (status != B_OK) {
		host_log("cannot %s %s: %s", wanted ? "write" : "remove", host_autostart_path().c_str(),
			deskbar_status_text(status));
	}
}


// The tray asked for on the command line is remembered from then on
// ("auto" forgets it); otherwise the remembered one holds.
void
HostItems::_ChooseForce()
{
	if (!fTrayAsked.empty()) {
		const status_t remembered = fList.SetTray(fTrayAsked == "auto" ? "" : fTrayAsked);
		if (remembered != B_OK) {
			host_log("cannot remember the tray in %s: %s", fList.FilePath().c_str(),
				deskbar_status_text(remembered));
		}
	}
	// Uses the tray asked for directly, so it holds for this run even when it could not be written
	// to the list.
	const std::string& name = fTrayAsked.empty() ? fList.Tray() : fTrayAsked;
	if (!name.empty() && !tray_force_from_name(name, &fForce)) {
		host_log("no tray is called \"%s\"; choosing one from what runs", name.c_str());
		fForce = TrayForce::kAuto;
	}
}


void
HostItems::_TellWindows(bool watcher)
{
	for (auto& [id, record] : fWindows) {
		// Only windows that are staying are told; each compares the value with its own and chooses
		// its tray again on its own thread.
		if (record.closing)
			continue;
		BMessage facts(kHostTrayFacts);
		facts.AddBool("watcher", watcher);
		record.messenger.SendMessage(&facts);
	}
}


// The iterator is good only until fItems next grows or shrinks. Names are compared exactly,
// including case.
std::vector<HostItems::Item>::iterator
HostItems::_FindItem(const std::string& name)
{
	return std::find_if(fItems.begin(), fItems.end(),
		[&name](const Item& item) { return item.name == name; });
}


std::vector<HostItems::Item>::const_iterator
HostItems::_FindItem(const std::string& name) const
{
	return std::find_if(fItems.begin(), fItems.end(),
		[&name](const Item& item) { return item.name == name; });
}
