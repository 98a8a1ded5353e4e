// SPDX-License-Identifier: MIT
// What drawing and presenting cost a window's thread: the painter filling
// the meter's rectangles, and Present() of a small (meter) and a large
// (preferences window) framebuffer, in memory, on an X server and on a
// Wayland compositor, with and without waiting for the server or the
// compositor (Sync: a round trip) each time.
//
// The X11 cases use $DISPLAY and the Wayland ones $WAYLAND_DISPLAY, each
// skipped when nothing answers there; set ZOLVEX_X11_SHM=0 to measure the X
// path without shared memory.
#include <benchmark/benchmark.h>

#include <memory>

#include <Framebuffer.h>
#include <Painter.h>

#include <DisplayBackend.h>

namespace {

// The calls of one meter draw with one processor: frame, idle, blend, active.
void
BM_PainterMeterDraw(benchmark::State& state)
{
	Framebuffer buffer(9, 16);
	Painter painter(buffer);
	for (auto _ : state) {
		painter.SetDrawingMode(B_OP_COPY);
		painter.SetHighColor({32, 32, 32, 255});
		painter.StrokeRect(BRect(0, 0, 8, 15));
		painter.SetHighColor({32, 64, 32, 255});
		painter.FillRect(BRect(1, 1, 7, 10));
		painter.SetHighColor({32, 128, 32, 255});
		painter.FillRect(BRect(1, 11, 7, 11));
		painter.SetHighColor({32, 192, 32, 255});
		painter.FillRect(BRect(1, 12, 7, 14));
		benchmark::DoNotOptimize(buffer.Pixels());
	}
}
BENCHMARK(BM_PainterMeterDraw);


void
BM_PainterDrawString(benchmark::State& state)
{
	Framebuffer buffer(200, 20);
	Painter painter(buffer);
	painter.SetFont(*be_plain_font);
	for (auto _ : state) {
		painter.DrawString("Width of icon:", -1, BPoint(2, 14));
		benchmark::DoNotOptimize(buffer.Pixels());
	}
}
BENCHMARK(BM_PainterDrawString);


std::unique_ptr<DisplayBackend>&
X11()
{
	static std::unique_ptr<DisplayBackend> sBackend = DisplayBackend::OpenX11(nullptr);
	return sBackend;
}


std::unique_ptr<DisplayBackend>&
Wayland()
{
	static std::unique_ptr<DisplayBackend> sBackend = DisplayBackend::OpenWayland(nullptr);
	return sBackend;
}


// args: width, height, whether to wait for the server after each present.
void
Present(benchmark::State& state, DisplayBackend* backend, const char* missing)
{
	if (backend == nullptr) {
		state.SkipWithError(missing);
		return;
	}
	const int32 width = int32(state.range(0));
	const int32 height = int32(state.range(1));
	const bool sync = state.range(2) != 0;
	DisplayWindowParams params;
	params.frame = BRect(50, 50, 50 + width - 1, 50 + height - 1);
	params.title = "present bench";
	auto window = backend->CreateWindow(params, nullptr);
	window->Show();
	window->Sync();
	Framebuffer& buffer = window->Buffer();
	uint32 value = 0;
	for (auto _ : state) {
		buffer.Fill(value++ & 0xffffff);
		window->Present(to_pixels(BRect(0, 0, width - 1, height - 1)));
		if (sync)
			window->Sync();
	}
	window->Sync();
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(state.iterations() * int64(width) * height * 4);
}


void
BM_HeadlessPresent(benchmark::State& state)
{
	static std::unique_ptr<DisplayBackend> sBackend = DisplayBackend::CreateHeadless();
	Present(state, sBackend.get(), "");
}
BENCHMARK(BM_HeadlessPresent)->Args({9, 16, 0})->Args({400, 300, 0});


void
BM_X11Present(benchmark::State& state)
{
	Present(state, X11().get(), "no X server answers on $DISPLAY");
}
BENCHMARK(BM_X11Present)
	->Args({9, 16, 0})
	->Args({9, 16, 1})
	->Args({400, 300, 0})
	->Args({400, 300, 1})
	->UseRealTime();


void
BM_WaylandPresent(benchmark::State& state)
{
	Present(state, Wayland().get(), "no compositor answers on $WAYLAND_DISPLAY");
}
BENCHMARK(BM_WaylandPresent)
	->Args({9, 16, 0})
	->Args({9, 16, 1})
	->Args({400, 300, 0})
	->Args({400, 300, 1})
	->UseRealTime();

} // namespace
