// SPDX-License-Identifier: MIT
#include "Tray.h"

#include "TrayOwnWindow.h"
#include "TrayStatusNotifier.h"
#include "TrayXEmbed.h"


namespace {

// Decides which protocol shows an item and builds the object for it. choose_tray() weighs what the
// desktop offers against what the user forced, and make_tray_protocol() turns the resulting kind
// into a TrayProtocol. One table pairs the forced choices with their names and serves the lookups
// in both directions.
struct ForceName {
	TrayForce force;
	const char* name;
};

const ForceName kForceNames[] = {
	{TrayForce::kAuto, "auto"},
	{TrayForce::kXEmbed, "xembed"},
	{TrayForce::kStatusNotifier, "statusnotifier"},
	{TrayForce::kOwnWindow, "window"},
};

} // namespace


// A forced protocol that cannot show the item now gives way to the host's
// own window, so that the item is always somewhere to be seen.
TrayKind
choose_tray(const TrayFacts& facts, TrayForce force)
{
	// An X server alone is not enough; a tray must have docked the window too.
	const bool xembed = facts.x11 && facts.xembedTray;
	switch (force) {
		case TrayForce::kXEmbed:
			return xembed ? TrayKind::kXEmbed : TrayKind::kOwnWindow;
		case TrayForce::kStatusNotifier:
			return facts.watcher ? TrayKind::kStatusNotifier : TrayKind::kOwnWindow;
		case TrayForce::kOwnWindow:
			return TrayKind::kOwnWindow;
		case TrayForce::kAuto:
			break;
	}
	// Auto ranks XEmbed first: with a docked tray and a watcher both there, the item goes to
	// XEmbed.
	if (xembed)
		return TrayKind::kXEmbed;
	if (facts.watcher)
		return TrayKind::kStatusNotifier;
	return TrayKind::kOwnWindow;
}


const char*
tray_force_name(TrayForce force)
{
	for (const ForceName& entry : kForceNames) {
		if (entry.force == force)
			return entry.name;
	}
	return "auto";
}


bool
tray_force_from_name(const std::string& name, TrayForce* force)
{
	for (const ForceName& entry : kForceNames) {
		if (name == entry.name) {
			*force = entry.force;
			return true;
		}
	}
	// An unknown name leaves *force as it was; the match is exact, so "XEmbed" fails where
	// "xembed" succeeds.
	return false;
}


const char*
tray_kind_name(TrayKind kind)
{
	switch (kind) {
		case TrayKind::kXEmbed:
			return "the XEmbed system tray";
		case TrayKind::kStatusNotifier:
			return "the StatusNotifierItem tray";
		case TrayKind::kOwnWindow:
			return "the host's own window";
	}
	return "?";
}


std::unique_ptr<TrayProtocol>
make_tray_protocol(TrayKind kind, HostItemWindow& window)
{
	switch (kind) {
		case TrayKind::kXEmbed:
			return std::make_unique<TrayXEmbed>(window);
		case TrayKind::kStatusNotifier:
			return std::make_unique<TrayStatusNotifier>(window);
		case TrayKind::kOwnWindow:
			return std::make_unique<TrayOwnWindow>(window);
	}
	// Reached by a value outside the enum, so that the caller still gets a protocol and not null.
	return std::make_unique<TrayOwnWindow>(window);
}
