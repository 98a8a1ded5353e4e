// SPDX-License-Identifier: MIT
#include "StatusNotifierItems.h"

#include <Message.h>
#include <Point.h>

#include "HostLog.h"
#include "TrayStatusNotifier.h"


// Ties the tray side of the host to its poll loop: PreparePoll() adds the descriptors and the
// earliest deadline, and Dispatch() then serves the watch and the items. Show() makes an item on
// first use and passes snapshots to it, while the item's actions travel back to its window as
// messages. fReported holds what the windows were last told and fGoneAt when the watcher left;
// between them they hold back the news of a loss until the grace is over.
StatusNotifierItems::StatusNotifierItems(std::function<void(bool watcher)> watcherChanged) :
	fWatcherChanged(std::move(watcherChanged))
{
}


void
StatusNotifierItems::Open()
{
	std::string problem;
	if (fWatch.Open(nullptr, &problem) != B_OK) {
		host_log("%s; items show in an XEmbed tray or in the host's own window", problem.c_str());
		return;
	}
	// Set without calling fWatcherChanged: a watcher that already runs is learned by asking
	// WatcherPresent() after Open().
	fReported = fWatch.WatcherPresent();
	host_log("a StatusNotifierWatcher %s on the session bus",
		fReported ? "runs" : "does not run (yet)");
}


void
StatusNotifierItems::Show(int32 id, const BMessenger& window,
	std::shared_ptr<const TraySnapshot> snapshot)
{
	auto found = fItems.find(id);
	if (found == fItems.end()) {
		StatusNotifierItem::Actions actions;
		// The actions capture their own copy of the messenger, since they outlive this call and
		// its reference.
		actions.choose = [window](int32 index) {
			BMessage choose(kTrayMenuChoose);
			choose.AddInt32("index", index);
			window.SendMessage(&choose);
		};
		actions.openMenu = [window](int32 x, int32 y) {
			BMessage open(kTrayMenuOpen);
			open.AddPoint("where", BPoint(x, y));
			window.SendMessage(&open);
		};
		actions.readMenu = [window] { window.SendMessage(kTrayMenuRead); };
		auto item = std::make_unique<StatusNotifierItem>(id, std::move(actions));
		std::string problem;
		if (item->Open(nullptr, &problem) != B_OK) {
			host_log("%s", problem.c_str());
			// The null goes into the map as well, so later snapshots for this id neither try again
			// nor repeat the log line, until a withdrawal removes the entry.
			item.reset();
		}
		found = fItems.emplace(id, std::move(item)).first;
	}
	if (found->second != nullptr)
		found->second->Show(std::move(snapshot));
}


void
StatusNotifierItems::Withdraw(int32 id)
{
	fItems.erase(id);
}


void
StatusNotifierItems::PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline)
{
	if (fWatch.Fd() >= 0) {
		entries->push_back({fWatch.Fd(), fWatch.Events(), 0});
		*deadline = std::min(*deadline, fWatch.Deadline());
	}
	// Wakes the poll as the grace ends even if no descriptor stirs: a watcher gone at 10 s gives a
	// deadline of 13 s.
	if (fGoneAt != Clock::time_point::max())
		*deadline = std::min(*deadline, fGoneAt + kWatcherGrace);
	for (auto& [id, item] : fItems) {
		if (item == nullptr || item->Fd() < 0)
			continue;
		entries->push_back({item->Fd(), item->Events(), 0});
		*deadline = std::min(*deadline, item->Deadline());
	}
}


// sd-bus keeps what it read in buffers of its own, so every connection is
// served after each wake, its descriptor ready or not; each call returns at
// once when there is nothing to do.
void
StatusNotifierItems::Dispatch(const pollfd*, size_t, Clock::time_point now)
{
	if (fWatch.Process()) {
		if (!fWatch.Connected() && !fBusLost) {
			fBusLost = true;
			host_log("the session bus went away; items show in an XEmbed tray or in the host's"
					 " own window");
		} else if (fWatch.Connected()) {
			host_log("a StatusNotifierWatcher %s", fWatch.WatcherPresent() ? "came" : "went");
		}
		// A lost bus clears the mark instead of setting it, so that loss gets no grace.
		fGoneAt = fWatch.WatcherPresent() || !fWatch.Connected() ? Clock::time_point::max() : now;
	}
	// With the watcher gone at 10 s, a pass at 12 s puts fReported back in here and tells nothing;
	// at 13 s the value stays false, differs from fReported and is told.
	bool present = fWatch.WatcherPresent();
	// Gone for longer than a restart takes, or with the bus: the windows hear.
	if (!present && fWatch.Connected() && fGoneAt != Clock::time_point::max()
		&& now < fGoneAt + kWatcherGrace)
		present = fReported;
	if (present != fReported) {
		fReported = present;
		// A mark left standing would give PreparePoll() a deadline already past, and the poll
		// would return at once each time.
		if (!present)
			fGoneAt = Clock::time_point::max();
		fWatcherChanged(present);
	}
	for (auto& [id, item] : fItems) {
		if (item != nullptr)
			item->Process();
	}
	// An item whose connection broke goes; its window hears of the bus.
	for (auto it = fItems.begin(); it != fItems.end();) {
		// Null entries stay, but an item dropped here is made anew by the next Show() for its id.
		if (it->second != nullptr && !it->second->Connected())
			it = fItems.erase(it);
		else
			++it;
	}
}
