// SPDX-License-Identifier: MIT
// The tick of a running meter: the runner the view starts when it is
// attached asks for a tick every quarter of a second, without end, and the
// window that holds the view delivers them, each one sampled and drawn.
#include <chrono>

#include <MessageRunner.h>
#include <TestWatchdog.h>

#include "MeterFixture.h"
#include "Wait.h"

namespace {

const bigtime_t kQuarterSecond = 250000;
// A second's worth, and a bound that no loaded machine should come near.
const int64 kTicksToSee = 4;
const std::chrono::seconds kTickBound(20);

} // namespace


TEST_F(ZViewTest, RunningMeterTicksFourTimesASecond)
{
	TestWatchdog watchdog("ticks of a running meter", std::chrono::seconds(60));
	// Counters of this test's own: the view reads the clock once per sample
	// (Update) and the processors once per sample and once per draw.
	ScopedSystemInfoOverride processors(make_system_info(1, {0}));
	ScopedSystemTimeOverride clock(0);

	BWindow* window = new BWindow(BRect(0, 0, 8, 15), "meter", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	ASSERT_TRUE(window->Lock());
	window->AddChild(view);
	BMessageRunner* runner = TickRunner(view);
	ASSERT_NE(runner, nullptr);
	bigtime_t interval = 0;
	int32 count = 0;
	ASSERT_EQ(runner->GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, kQuarterSecond);
	EXPECT_EQ(count, -1) << "the meter ticks for as long as it lives";
	window->Unlock();

	window->Show();
	// Read under the window's lock, which every tick holds from its sample
	// to its draw, so the two counts belong to the same moment.
	int64 samples = 0;
	int64 draws = 0;
	auto count_ticks = [&] {
		window->Lock();
		samples = clock.Reads();
		draws = processors.Reads() - samples;
		window->Unlock();
		return samples >= kTicksToSee;
	};
	EXPECT_TRUE(test::WaitFor(count_ticks, kTickBound))
		<< "only " << samples << " ticks reached the view";
	EXPECT_GE(draws, samples) << "every tick draws after it samples";

	window->Lock();
	window->Quit();
}
