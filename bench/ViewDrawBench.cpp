// SPDX-License-Identifier: MIT
// What a view's drawing calls cost on top of the painter: the calls of one
// meter draw with one processor (as BM_PainterMeterDraw in PresentBench
// makes them on a bare painter), made through a BView in a window, with and
// without sending the pixels to the display after each draw. No processor
// counters are read, so the view's own path is all that is measured.
//
// The window is headless (memory only), so the numbers do not depend on an
// X server.
#include <benchmark/benchmark.h>

#include <DisplayBackend.h>
#include <View.h>
#include <Window.h>

namespace {

// A meter-sized view in a window that is never shown: the benchmark's
// thread holds it locked and draws as the window's thread would.
class MeterSizedWindow {
public:
	MeterSizedWindow()
	{
		DisplayBackend::ForceHeadless();
		fWindow = new BWindow(BRect(100, 100, 108, 115), "view bench", B_TITLED_WINDOW,
			B_NOT_RESIZABLE);
		fView = new BView(BRect(0, 0, 8, 15), "meter", B_FOLLOW_NONE, B_WILL_DRAW);
		fWindow->AddChild(fView);
		fWindow->Lock();
	}

	~MeterSizedWindow() { fWindow->Quit(); }

	MeterSizedWindow(const MeterSizedWindow&) = delete;
	MeterSizedWindow& operator=(const MeterSizedWindow&) = delete;

	BWindow* Window() const { return fWindow; }
	BView* View() const { return fView; }

private:
	BWindow* fWindow;
	BView* fView;
};


void
DrawMeter(BView* view)
{
	view->SetDrawingMode(B_OP_COPY);
	view->SetHighColor(32, 32, 32);
	view->StrokeRect(BRect(0, 0, 8, 15));
	view->SetHighColor(32, 64, 32);
	view->FillRect(BRect(1, 1, 7, 10));
	view->SetHighColor(32, 128, 32);
	view->FillRect(BRect(1, 11, 7, 11));
	view->SetHighColor(32, 192, 32);
	view->FillRect(BRect(1, 12, 7, 14));
}


void
BM_ViewMeterDraw(benchmark::State& state)
{
	MeterSizedWindow window;
	for (auto _ : state)
		DrawMeter(window.View());
}
BENCHMARK(BM_ViewMeterDraw);


void
BM_ViewMeterDrawAndFlush(benchmark::State& state)
{
	MeterSizedWindow window;
	for (auto _ : state) {
		DrawMeter(window.View());
		window.Window()->Flush();
	}
}
BENCHMARK(BM_ViewMeterDrawAndFlush);

} // namespace
