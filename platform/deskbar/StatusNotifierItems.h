// SPDX-License-Identifier: MIT
// The host's side of the StatusNotifierItem trays: it follows the session
// bus (StatusNotifierWatch) and holds one StatusNotifierItem for each item
// window that shows there, fed with the snapshots the window hands over.
// It is a source of the host's one poll(), so the bus waits beside the
// connections and the mailbox, and nothing here waits for a window: what
// the tray asks of an item goes to its window as a message.
//
// A watcher that goes is given kWatcherGrace to come back (a tray host
// restarting) before the windows hear of it: meanwhile the items stay on the
// bus and register again as it comes, so a restart moves nothing. Item N's
// bus name ends in its window's id, the same for its life.
//
// A desktop without a session bus, or one whose bus goes away, is said once
// in the log; the items then show in an XEmbed tray or the host's own window.
//
// Threads: the host's serving thread only.
#ifndef _STATUS_NOTIFIER_ITEMS_H
#define _STATUS_NOTIFIER_ITEMS_H

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <Messenger.h>

#include "HostLoop.h"
#include "StatusNotifierItem.h"
#include "StatusNotifierWatch.h"

class StatusNotifierItems : public HostPollSource {
public:
	// watcherChanged hears each time a watcher comes or goes (or the bus).
	explicit StatusNotifierItems(std::function<void(bool watcher)> watcherChanged);

	void Open();
	// As the windows were last told.
	bool WatcherPresent() const { return fReported; }

	static constexpr std::chrono::seconds kWatcherGrace{3};

	// The item of window `id` shows what `snapshot` holds (made on first use).
	void Show(int32 id, const BMessenger& window, std::shared_ptr<const TraySnapshot> snapshot);
	void Withdraw(int32 id);
	void WithdrawAll() { fItems.clear(); }

	void PreparePoll(std::vector<pollfd>* entries, Clock::time_point* deadline) override;
	void Dispatch(const pollfd* entries, size_t count, Clock::time_point now) override;

private:
	const std::function<void(bool)> fWatcherChanged;
	StatusNotifierWatch fWatch;
	bool fBusLost = false;
	bool fReported = false;
	Clock::time_point fGoneAt = Clock::time_point::max();
	// NULL for an item that could not be offered (said once).
	std::map<int32, std::unique_ptr<StatusNotifierItem>> fItems;
};

#endif // _STATUS_NOTIFIER_ITEMS_H
