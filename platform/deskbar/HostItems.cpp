// SPDX-License-Identifier: MIT
#include "HostItems.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

#include <Deskbar.h>
#include <Message.h>

#include "DeskbarClient.h"
#include "DeskbarProtocol.h"
#include "HostAutostart.h"
#include "HostItemWindow.h"
#include "HostLog.h"
#include "HostMailbox.h"
#include "HostTransport.h"


namespace {

const char* const kEntryPoint = "instantiate_deskbar_item";

} // namespace


HostItems::HostItems(HostMailbox* mailbox, HostTransport* transport, const std::string& program,
	BRect screen, const std::string& tray) :
	fMailbox(mailbox),
	fTransport(transport),
	fProgram(program),
	fTray(screen),
	fTrayAsked(tray),
	fNotifiers([this](bool watcher) { _TellWindows(watcher); })
{
}


HostItems::~HostItems()
{
	for (auto& [id, record] : fWindows) {
		if (record.closer.joinable())
			record.closer.join();
	}
}


void
HostItems::Restore()
{
	const status_t loaded = fList.Load();
	if (loaded != B_OK) {
		host_log("cannot read the remembered items from %s (%s); starting with none",
			fList.FilePath().c_str(), deskbar_status_text(loaded));
	}
	_SyncAutostart();
	_ChooseForce();
	fNotifiers.Open();
	for (const std::string& path : fList.Paths()) {
		const status_t status = StartAdd(path, 0, false, true);
		if (status != B_OK) {
			host_log("cannot bring back %s: %s; it stays remembered", path.c_str(),
				deskbar_status_text(status));
		}
	}
}


bool
HostItems::Restoring() const
{
	return std::any_of(fWindows.begin(), fWindows.end(),
		[](const auto& entry) { return entry.second.restoring && entry.second.building; });
}


status_t
HostItems::StartAdd(const std::string& path, uint64 requester, bool remember, bool restoring)
{
	if (path.empty() || path[0] != '/')
		return B_BAD_VALUE;
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return errno == ENOENT || errno == ENOTDIR ? B_ENTRY_NOT_FOUND : b_status_from_errno(errno);

	// Never closed: code of the add-on may run for as long as the process
	// does (its views, its threads, what it registered with the kits).
	void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr) {
		const char* error = dlerror();
		host_log("cannot load %s: %s", path.c_str(), error != nullptr ? error : "?");
		return B_DESKBAR_NOT_AN_ADD_ON;
	}
	void* entryPoint = dlsym(library, kEntryPoint);
	if (entryPoint == nullptr)
		return B_DESKBAR_NO_ENTRY_POINT;

	const int32 id = fNextId++;
	HostItemWindow* window = new HostItemWindow(id,
		reinterpret_cast<deskbar_instantiate_function>(entryPoint), &fTray, fMailbox, fForce,
		fNotifiers.WatcherPresent());
	ItemWindowRecord& record = fWindows[id];
	record.messenger = BMessenger(window);
	record.path = path;
	record.requester = requester;
	record.remember = remember;
	record.restoring = restoring;
	window->PostMessage(kHostBuildView);
	window->Run();
	return B_OK;
}


status_t
HostItems::Remove(const std::string& name)
{
	const auto item = _FindItem(name);
	if (item == fItems.end())
		return B_NAME_NOT_FOUND;
	const int32 id = item->id;
	const std::string path = item->path;
	fItems.erase(item);
	_CloseWindow(id);

	// An add-on may have given more than one item; its file is forgotten
	// with the last of them.
	const bool stillUsed = std::any_of(fItems.begin(), fItems.end(),
		[&path](const Item& other) { return other.path == path; });
	if (!stillUsed) {
		const status_t status = fList.Remove(path);
		if (status != B_OK) {
			host_log("cannot forget %s in %s: %s", path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(status));
		}
		_SyncAutostart();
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


void
HostItems::HandleEvent(HostEvent& event)
{
	const auto found = fWindows.find(event.id);
	if (found == fWindows.end())
		return;
	ItemWindowRecord& record = found->second;

	if (event.kind == HostEvent::kWindowClosed) {
		if (record.closer.joinable())
			record.closer.join();
		fWindows.erase(found);
		fNotifiers.Withdraw(event.id);
		return;
	}
	if (event.kind == HostEvent::kTrayShown) {
		if (!record.closing)
			fNotifiers.Show(event.id, record.messenger, std::move(event.snapshot));
		return;
	}
	if (event.kind == HostEvent::kTrayWithdrawn) {
		fNotifiers.Withdraw(event.id);
		return;
	}

	record.building = false;
	// A view built while the host ends goes with its window.
	if (record.closing)
		return;
	status_t status = event.status;
	if (status == B_OK && _FindItem(event.name) != fItems.end())
		status = B_NAME_IN_USE;
	if (status != B_OK) {
		_AddFailed(record, status);
		_CloseWindow(event.id);
		return;
	}

	fItems.push_back(Item{event.id, event.name, record.path});
	if (record.remember) {
		const status_t remembered = fList.Add(record.path);
		if (remembered != B_OK) {
			host_log("cannot remember %s in %s: %s", record.path.c_str(), fList.FilePath().c_str(),
				deskbar_status_text(remembered));
		}
		_SyncAutostart();
	}
	record.messenger.SendMessage(kHostAdoptView);
	host_log("added \"%s\" from %s", event.name.c_str(), record.path.c_str());
	if (record.requester != 0 && fTransport->IsWaiting(record.requester)) {
		BMessage answer = deskbar_answer(B_OK);
		answer.AddInt32(kDeskbarIdField, event.id);
		fTransport->Answer(record.requester, answer);
	}
}


void
HostItems::CloseAll()
{
	fItems.clear();
	fNotifiers.WithdrawAll();
	std::vector<int32> ids;
	for (const auto& [id, record] : fWindows)
		ids.push_back(id);
	for (int32 id : ids)
		_CloseWindow(id);
}


std::string
HostItems::OpenWindowPaths() const
{
	std::string names;
	for (const auto& [id, record] : fWindows) {
		if (!names.empty())
			names += ", ";
		names += record.path;
	}
	return names;
}


void
HostItems::_AddFailed(const ItemWindowRecord& record, status_t status)
{
	if (record.requester != 0) {
		if (fTransport->IsWaiting(record.requester))
			fTransport->Answer(record.requester, deskbar_answer(status));
		return;
	}
	host_log("cannot bring back %s: %s; it stays remembered", record.path.c_str(),
		deskbar_status_text(status));
}


// The window's lock waits for whatever its thread is doing (the view's own
// call to RemoveItem, say), so a thread of its own takes it; the window then
// ends on its thread, deleting the view there, and the thread reports.
void
HostItems::_CloseWindow(int32 id)
{
	const auto found = fWindows.find(id);
	if (found == fWindows.end() || found->second.closing)
		return;
	ItemWindowRecord& record = found->second;
	record.closing = true;
	const BMessenger messenger = record.messenger;
	HostMailbox* mailbox = fMailbox;
	record.closer = std::thread([messenger, mailbox, id] {
		if (messenger.LockTarget()) {
			BLooper* looper = nullptr;
			messenger.Target(&looper);
			if (looper != nullptr)
				looper->Quit();
		}
		mailbox->Post(HostEvent(HostEvent::kWindowClosed, id));
	});
}


void
HostItems::_SyncAutostart()
{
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
		if (record.closing)
			continue;
		BMessage facts(kHostTrayFacts);
		facts.AddBool("watcher", watcher);
		record.messenger.SendMessage(&facts);
	}
}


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
