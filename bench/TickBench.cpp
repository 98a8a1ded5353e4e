// SPDX-License-Identifier: MIT
// The cost of one meter tick (sampling, drawing and sending the pixels to
// the display) beside the cost of the two get_system_info calls it makes:
// one in Update, one in Draw, the second served from the first's read. The
// target is a tick below one and a half reads of /proc/stat
// (SystemInfoBench's BM_ReadProcStatOnly).
//
// The view sits in a shown window of the process's display: the X server
// when $DISPLAY answers, the headless backend otherwise. Counters are the
// machine's real ones, read afresh on every tick as the real ticks, a
// quarter of a second apart, read them: the snapshot's clock is moved on
// past its lifetime before each.
#include <benchmark/benchmark.h>

#include <memory>

#include <DisplayBackend.h>
#include <Message.h>
#include <OS.h>
#include <ProcStatTimeSource.h>
#include <SystemInfoSeam.h>
#include <Window.h>

#include "ZView.h"

extern "C" BView* instantiate_deskbar_item();

namespace {

// The machine's counters, installed with a clock of the benchmark's own so
// that each Next() makes the next call read /proc/stat again.
class FreshCounters {
public:
	FreshCounters() :
		fClock(std::make_shared<FakeClock>(0)),
		fSource(std::make_shared<ProcStatTimeSource>("/proc/stat", 0, fClock))
	{
	}

	void Next() { fClock->Advance(ProcStatTimeSource::kSnapshotLifetime); }

private:
	std::shared_ptr<FakeClock> fClock;
	ScopedProcessorTimeSource fSource;
};


// A shown window holding one meter, locked around each measured call as the
// window's own thread would be.
class MeterWindow {
public:
	MeterWindow() :
		fWindow(new BWindow(BRect(100, 100, 108, 115), "Zolvex Mk7 bench", B_TITLED_WINDOW,
			B_NOT_RESIZABLE)),
		fMeter(instantiate_deskbar_item())
	{
		fWindow->AddChild(fMeter);
		fWindow->Show();
		fWindow->Lock();
		fWindow->Sync();
		fWindow->Unlock();
	}

	~MeterWindow()
	{
		fWindow->Lock();
		fWindow->Quit();
	}

	BWindow* Window() const { return fWindow; }
	ZView* Meter() const { return static_cast<ZView*>(fMeter); }

private:
	BWindow* fWindow;
	BView* fMeter;
};


void
BM_TwoSystemInfoCalls(benchmark::State& state)
{
	FreshCounters counters;
	system_info info;
	for (auto _ : state) {
		counters.Next();
		get_system_info(&info);
		benchmark::DoNotOptimize(info);
		get_system_info(&info);
		benchmark::DoNotOptimize(info);
	}
	state.SetLabel("the pair a tick makes");
}
BENCHMARK(BM_TwoSystemInfoCalls);


void
BM_Tick(benchmark::State& state)
{
	FreshCounters counters;
	MeterWindow meter;
	BMessage tick('zolv');
	for (auto _ : state) {
		counters.Next();
		meter.Window()->Lock();
		meter.Meter()->MessageReceived(&tick);
		meter.Window()->Flush();
		meter.Window()->Unlock();
	}
	state.SetLabel(DisplayBackend::Default()->IsHeadless() ? "headless" : "X11");
}
BENCHMARK(BM_Tick);


// The parts of a tick, to see where its time goes.
void
BM_UpdateOnly(benchmark::State& state)
{
	FreshCounters counters;
	MeterWindow meter;
	for (auto _ : state) {
		counters.Next();
		meter.Window()->Lock();
		meter.Meter()->Update();
		meter.Window()->Unlock();
	}
}
BENCHMARK(BM_UpdateOnly);


void
BM_DrawAndPresent(benchmark::State& state)
{
	FreshCounters counters;
	MeterWindow meter;
	for (auto _ : state) {
		counters.Next();
		meter.Window()->Lock();
		meter.Meter()->Draw(BRect(0, 0, 0, 0));
		meter.Window()->Flush();
		meter.Window()->Unlock();
	}
	state.SetLabel(DisplayBackend::Default()->IsHeadless() ? "headless" : "X11");
}
BENCHMARK(BM_DrawAndPresent);

} // namespace
