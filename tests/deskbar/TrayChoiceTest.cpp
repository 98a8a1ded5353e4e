// SPDX-License-Identifier: MIT
// Which tray an item shows in, for each combination of what runs and what
// the user forced.
#include <gtest/gtest.h>

#include "Tray.h"

namespace {

struct Case {
	bool x11;
	bool xembedTray;
	bool watcher;
	TrayForce force;
	TrayKind expected;
};

constexpr TrayKind kX = TrayKind::kXEmbed;
constexpr TrayKind kS = TrayKind::kStatusNotifier;
constexpr TrayKind kW = TrayKind::kOwnWindow;

// The rows fill Case by position, so a field added or moved there must be moved in each row too.
// Forcing a tray that is not running gives the own window and not the other tray: XEmbed forced
// with only a watcher present expects kW.
const Case kCases[] = {
	// x11, XEmbed tray, watcher, forced       -> shows in
	{true, true, true, TrayForce::kAuto, kX},
	{true, true, false, TrayForce::kAuto, kX},
	{true, false, true, TrayForce::kAuto, kS},
	{true, false, false, TrayForce::kAuto, kW},
	{false, false, true, TrayForce::kAuto, kS},
	{false, false, false, TrayForce::kAuto, kW},
	// A tray reported without X11 is no XEmbed tray.
	{false, true, false, TrayForce::kAuto, kW},
	{true, true, true, TrayForce::kStatusNotifier, kS},
	{true, true, false, TrayForce::kStatusNotifier, kW},
	{true, true, true, TrayForce::kXEmbed, kX},
	{true, false, true, TrayForce::kXEmbed, kW},
	{true, true, true, TrayForce::kOwnWindow, kW},
	{false, false, true, TrayForce::kOwnWindow, kW},
};


TEST(TrayChoiceTest, EachCombinationOfWhatRunsShowsTheItemInOneTray)
{
	for (const Case& entry : kCases) {
		TrayFacts facts;
		facts.x11 = entry.x11;
		facts.xembedTray = entry.xembedTray;
		facts.watcher = entry.watcher;
		// The message spells out the inputs because a row has no name to find it by.
		EXPECT_EQ(choose_tray(facts, entry.force), entry.expected)
			<< "x11 " << entry.x11 << ", tray " << entry.xembedTray << ", watcher " << entry.watcher
			<< ", forced " << tray_force_name(entry.force);
	}
}


TEST(TrayChoiceTest, ForcedTraysGoByTheirNamesAndNoOthers)
{
	for (TrayForce force :
		{TrayForce::kAuto, TrayForce::kXEmbed, TrayForce::kStatusNotifier, TrayForce::kOwnWindow}) {
		// This start value equals the first name tried, so for kAuto it is the ASSERT_TRUE that
		// proves the name was read.
		TrayForce read = TrayForce::kAuto;
		ASSERT_TRUE(tray_force_from_name(tray_force_name(force), &read));
		EXPECT_EQ(read, force);
	}
	// It starts at something other than kAuto, so a failed read that wrote a default into it would
	// be noticed below.
	TrayForce untouched = TrayForce::kXEmbed;
	for (const char* name : {"", "XEmbed", "sni", "auto ", "window\n"})
		EXPECT_FALSE(tray_force_from_name(name, &untouched)) << '"' << name << '"';
	EXPECT_EQ(untouched, TrayForce::kXEmbed);
}

} // namespace
