// The cost of one meter tick (sampling, drawing and sending the pixels to
// the display) beside the cost of the two get_system_info calls it makes:
// one in Update, one in Draw. The target is a tick below twice that pair.
//
// The view sits in a shown window of the process's display: the X server
// when $DISPLAY answers, the headless backend otherwise. Counters are the
// machine's real ones.
#include <benchmark/benchmark.h>

#include <DisplayBackend.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "ZView.h"

extern "C" BView* instantiate_deskbar_item();

namespace {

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
	system_info info;
	for (auto _ : state) {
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
	MeterWindow meter;
	BMessage tick('zolv');
	for (auto _ : state) {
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
	MeterWindow meter;
	for (auto _ : state) {
		meter.Window()->Lock();
		meter.Meter()->Update();
		meter.Window()->Unlock();
	}
}
BENCHMARK(BM_UpdateOnly);


void
BM_DrawAndPresent(benchmark::State& state)
{
	MeterWindow meter;
	for (auto _ : state) {
		meter.Window()->Lock();
		meter.Meter()->Draw(BRect(0, 0, 0, 0));
		meter.Window()->Flush();
		meter.Window()->Unlock();
	}
	state.SetLabel(DisplayBackend::Default()->IsHeadless() ? "headless" : "X11");
}
BENCHMARK(BM_DrawAndPresent);

} // namespace
