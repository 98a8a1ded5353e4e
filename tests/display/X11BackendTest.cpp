// SPDX-License-Identifier: MIT
// The X11 backend on a real X server: pixels that reach the screen as a
// screenshot of the server shows them, real input from xdotool arriving as
// kit messages, window manager requests, and surviving the server's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <AppDefs.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include "DisplayBackend.h"
#include "DisplayEvents.h"
#include "Preconditions.h"
#include "Wait.h"
#include "X11Backend.h"
#include "XServerFixture.h"

using namespace std::chrono_literals;

namespace {

// Collects what a window's sink receives, for the test thread to wait on.
class EventLog {
public:
	// The returned function holds a pointer to this log, so the log must outlive the window that
	// calls it. The tests declare the log before the window, which destroys the window first. Each
	// event is copied in under the lock, so the test thread can look at it later without touching
	// the sender's message.
	EventSink Sink()
	{
		return [this](BMessage& event) {
			std::lock_guard<std::mutex> lock(fLock);
			fEvents.push_back(event);
			fChanged.notify_all();
		};
	}

	// The first event of this code (after the ones already taken) that
	// matches, waiting up to the limit. Events before it stay for later.
	bool WaitFor(uint32 what, BMessage* out,
		const std::function<bool(const BMessage&)>& match = nullptr,
		std::chrono::milliseconds limit = 10s)
	{
		std::unique_lock<std::mutex> lock(fLock);
		// wait_for runs this with the lock held, and once before it sleeps, so an event that came
		// earlier is found at once. The matcher runs under the same lock and must not call back
		// into this log, since the mutex is not recursive.
		auto found = [&] {
			for (size_t i = 0; i < fEvents.size(); i++) {
				if (fEvents[i].what == what && (!match || match(fEvents[i]))) {
					if (out != nullptr)
						*out = fEvents[i];
					// Taking the event out is what lets two calls in a row with the same code
					// return two successive events, as the double click test needs.
					fEvents.erase(fEvents.begin() + ptrdiff_t(i));
					return true;
				}
			}
			return false;
		};
		return fChanged.wait_for(lock, limit, found);
	}

	// Counts only what WaitFor() has not taken out, so after all expected events were waited for,
	// anything counted is a surplus one.
	size_t Count(uint32 what)
	{
		std::lock_guard<std::mutex> lock(fLock);
		size_t count = 0;
		for (const BMessage& event : fEvents)
			count += event.what == what;
		return count;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.clear();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fEvents;
};


uint32
PatternPixel(int32 x, int32 y)
{
	// Red follows x, green follows y and blue their sum, each cut to 8 bits, so a picture that is
	// shifted or has its axes swapped does not match. Pixel (100, 100) gives 500 & 0xff = 0xf4,
	// 300 & 0xff = 0x2c and 200 = 0xc8, that is 0x00f42cc8.
	return (uint32(x * 5) & 0xff) << 16 | (uint32(y * 3) & 0xff) << 8 | (uint32(x + y) & 0xff);
}


DisplayWindowParams
Params(BRect frame, const char* title = "Zolvex test", display_window_kind kind = kTitledWindow)
{
	DisplayWindowParams params;
	params.frame = frame;
	params.title = title;
	params.kind = kind;
	return params;
}


// Number of pixels of the window's buffer that differ from the screen at the
// window's place; the first difference goes to *where.
int32
Mismatches(const Framebuffer& screen, const Framebuffer& expected, int32 left, int32 top,
	std::string* where)
{
	int32 count = 0;
	for (int32 y = 0; y < expected.Height(); y++) {
		for (int32 x = 0; x < expected.Width(); x++) {
			// (left, top) is the screen position of the buffer's pixel (0, 0). *where is written
			// only at the first difference, so when the result is 0 it still holds whatever an
			// earlier call left in it.
			const uint32 shown = screen.PixelAt(left + x, top + y);
			if (shown != expected.PixelAt(x, y)) {
				if (count == 0) {
					*where = "first at (" + std::to_string(x) + ", " + std::to_string(y)
						+ "): screen " + std::to_string(shown) + ", expected "
						+ std::to_string(expected.PixelAt(x, y));
				}
				count++;
			}
		}
	}
	return count;
}


std::vector<long>
LongProperty(Display* display, Window window, const char* name)
{
	Atom type;
	int format;
	unsigned long count;
	unsigned long after;
	unsigned char* data = nullptr;
	std::vector<long> values;
	// The length is counted in units of 32 bits, so at most 64 values are read. A property that is
	// absent or of another format gives an empty list.
	if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
			AnyPropertyType, &type, &format, &count, &after, &data)
			== Success
		&& data != nullptr) {
		if (format == 32) {
			// Xlib hands out format 32 data as an array of long, even where a long has 64 bits.
			// Reading it as int32 would find a wrong value in every second place there.
			const long* longs = reinterpret_cast<const long*>(data);
			values.assign(longs, longs + count);
		}
		XFree(data);
	}
	return values;
}


std::string
StringProperty(Display* display, Window window, const char* name)
{
	Atom type;
	int format;
	unsigned long count;
	unsigned long after;
	unsigned char* data = nullptr;
	std::string value;
	// 1024 units of 32 bits allow up to 4096 bytes. The value is taken by its count and not up to
	// the first NUL, which matters for WM_CLASS, whose two strings are separated by one.
	if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
			AnyPropertyType, &type, &format, &count, &after, &data)
			== Success
		&& data != nullptr) {
		if (format == 8)
			value.assign(reinterpret_cast<const char*>(data), count);
		XFree(data);
	}
	return value;
}


bool
HasAtom(Display* display, const std::vector<long>& values, const char* name)
{
	// With False the name is interned if the server does not know it yet, so the result is a real
	// atom that simply is not found in the list.
	const long atom = long(XInternAtom(display, name, False));
	for (long value : values) {
		if (value == atom)
			return true;
	}
	return false;
}


int32
Int32Field(const BMessage& message, const char* name)
{
	int32 value = -12345;
	message.FindInt32(name, &value);
	return value;
}


BPoint
PointField(const BMessage& message, const char* name)
{
	BPoint value(-12345, -12345);
	message.FindPoint(name, &value);
	return value;
}


// Whether another client could take the pointer now (it gives it back at
// once when it could).
bool
PointerIsFree(Display* display)
{
	// The server refuses a grab only while a different client holds the pointer, so the display
	// passed in must not be the backend's own connection.
	const int result = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
		GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
	if (result == GrabSuccess)
		XUngrabPointer(display, CurrentTime);
	// Waits until the server has handled the ungrab. Otherwise this short grab could still stand
	// when the backend asks for the pointer next.
	XSync(display, False);
	return result == GrabSuccess;
}


// The voluntary context switches of this process's X threads so far: how
// often they went to sleep, and so were woken.
long
XThreadWakeups()
{
	// Threads are found by the name "X11", so with several of them the result is their sum. It is
	// 0 when there is none and -1 when the task directory cannot be opened.
	long wakeups = 0;
	DIR* tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return -1;
	while (dirent* task = readdir(tasks)) {
		const std::string folder = std::string("/proc/self/task/") + task->d_name;
		std::string name;
		std::getline(std::ifstream(folder + "/comm"), name);
		if (name != "X11")
			continue;
		std::ifstream status(folder + "/status");
		for (std::string line; std::getline(status, line);) {
			// The match must be at the start of the line, since the status file also has a
			// nonvoluntary_ctxt_switches line that contains the same words.
			if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
				wakeups += std::stol(line.substr(line.find(':') + 1));
		}
	}
	closedir(tasks);
	return wakeups;
}


// Whether another client could take the keyboard now (given back at once).
bool
KeyboardIsFree(Display* display)
{
	const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
		GrabModeAsync, CurrentTime);
	if (result == GrabSuccess)
		XUngrabKeyboard(display, CurrentTime);
	XSync(display, False);
	return result == GrabSuccess;
}


std::string
Num(int32 value)
{
	return std::to_string(value);
}

} // namespace


// One server for the suite; every test opens windows of its own on it.
class X11BackendOnXvfb : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// Nothing is asserted here. The reason is kept in sMissing or sError, and SetUp() reports
		// it for each test.
		sMissing = test::MissingPrograms({"Xvfb"});
		if (!sMissing.empty())
			return;
		sServer = test::XServer::Start(test::XServer::Options{}, &sError);
		if (sServer)
			sBackend = DisplayBackend::OpenX11(sServer->Name().c_str());
	}

	static void TearDownTestSuite()
	{
		// The backend goes first, while the server it is connected to still runs.
		sBackend.reset();
		sServer.reset();
	}

	void SetUp() override
	{
		// This check comes first because without Xvfb no server was started, and the next line
		// would report that as a failure to start.
		ZOLVEX_REQUIRE(sMissing.empty(), sMissing);
		ASSERT_TRUE(sServer) << "cannot start an X server: " << sError;
		ASSERT_TRUE(sBackend) << "cannot open " << sServer->Name();
	}

	// Shows the window and waits for the server to map it (its first expose).
	static void ShowAndWait(DisplayWindow& window, EventLog& log)
	{
		// Drawing into a window that is not mapped is lost in X, hence the wait before a test
		// presents what it wants to see. The wait takes that first _UPDATE_ out of the log. A
		// failed assertion here returns from this helper only, and the calling test carries on.
		window.Show();
		ASSERT_TRUE(log.WaitFor(_UPDATE_, nullptr)) << "the window was never exposed";
	}

	static inline std::unique_ptr<test::XServer> sServer;
	static inline std::unique_ptr<DisplayBackend> sBackend;
	static inline std::string sError;
	static inline std::string sMissing;
};


TEST_F(X11BackendOnXvfb, PresentedPixelsAreOnTheRealScreen)
{
	// Once with shared memory and once through the connection.
	setenv("ZOLVEX_X11_SHM", "0", 1);
	// The variable is set around this one call and removed again, so backends opened later in the
	// process are not affected by it.
	auto plain = DisplayBackend::OpenX11(sServer->Name().c_str());
	unsetenv("ZOLVEX_X11_SHM");
	ASSERT_TRUE(plain);
	EXPECT_TRUE(static_cast<X11Backend&>(*sBackend).UsesSharedMemory())
		<< "Xvfb offers MIT-SHM; the backend should use it";
	EXPECT_FALSE(static_cast<X11Backend&>(*plain).UsesSharedMemory());

	for (DisplayBackend* backend : {sBackend.get(), plain.get()}) {
		const bool shm = static_cast<X11Backend*>(backend)->UsesSharedMemory();
		SCOPED_TRACE(shm ? "MIT-SHM" : "through the connection");
		EventLog log;
		auto window = backend->CreateWindow(Params(BRect(100, 100, 390, 230)), log.Sink());
		ASSERT_NE(window->NativeId(), 0u);

		// The X window is exactly the frame: 291 x 131 pixels at (100, 100).
		Display* display = sServer->Connection();
		Window root;
		int x;
		int y;
		unsigned int width;
		unsigned int height;
		unsigned int border;
		unsigned int depth;
		ASSERT_TRUE(XGetGeometry(display, Window(window->NativeId()), &root, &x, &y, &width,
			&height, &border, &depth));
		// The right and bottom edges of a BRect belong to it: 390 - 100 + 1 = 291 and 230 - 100 +
		// 1 = 131.
		EXPECT_EQ(width, 291u);
		EXPECT_EQ(height, 131u);

		Framebuffer& buffer = window->Buffer();
		ASSERT_EQ(buffer.Width(), 291);
		ASSERT_EQ(buffer.Height(), 131);
		for (int32 row = 0; row < buffer.Height(); row++) {
			for (int32 column = 0; column < buffer.Width(); column++)
				buffer.SetPixel(column, row, PatternPixel(column, row));
		}
		ShowAndWait(*window, log);
		window->Present(to_pixels(BRect(0, 0, 290, 130)));
		// The screenshot is a request of its own, so without this the picture could be taken
		// before the presented pixels have reached the server.
		ASSERT_EQ(window->Sync(), B_OK);

		Framebuffer screen;
		std::string error;
		ASSERT_TRUE(sServer->Screenshot(&screen, &error)) << error;
		std::string where;
		EXPECT_EQ(Mismatches(screen, buffer, 100, 100, &where), 0) << where;

		// Only what is presented shows: two parts change, one is presented.
		Framebuffer expected;
		// The copy stands for what the screen should show. The first block is written to both
		// buffers and the second only to the window's, so the comparison fails if the second,
		// unpresented block shows.
		expected.CopyFrom(buffer);
		for (int32 row = 10; row <= 40; row++) {
			for (int32 column = 10; column <= 50; column++) {
				buffer.SetPixel(column, row, 0x00123456);
				expected.SetPixel(column, row, 0x00123456);
			}
		}
		for (int32 row = 60; row <= 80; row++) {
			for (int32 column = 100; column <= 120; column++)
				buffer.SetPixel(column, row, 0x00abcdef);
		}
		window->Present(to_pixels(BRect(10, 10, 50, 40)));
		ASSERT_EQ(window->Sync(), B_OK);
		ASSERT_TRUE(sServer->Screenshot(&screen, &error)) << error;
		EXPECT_EQ(Mismatches(screen, expected, 100, 100, &where), 0) << where;

		// Many presents in a row all land (the shared segment is reused only
		// after the server is done with it).
		for (int32 step = 0; step < 50; step++) {
			// The rows are written and presented with no Sync between them, so the buffer changes
			// while earlier presents may still be under way. Each row has a grey of its own, up to
			// 0x00313131 for step 49, which shows a lost or misplaced one.
			for (int32 column = 0; column < buffer.Width(); column++)
				buffer.SetPixel(column, step, 0x00010101 * uint32(step));
			window->Present(to_pixels(BRect(0, step, 290, step)));
		}
		ASSERT_EQ(window->Sync(), B_OK);
		ASSERT_TRUE(sServer->Screenshot(&screen, &error)) << error;
		// One pixel per row is enough, as each row has a single colour. Even the black of step 0
		// proves something, because the pattern had 0xe8 in red at column 200 of that row.
		for (int32 step = 0; step < 50; step++)
			EXPECT_EQ(screen.PixelAt(100 + 200, 100 + step), 0x00010101 * uint32(step)) << step;
	}
}


TEST_F(X11BackendOnXvfb, ASmallWindowPresentsWithoutWakingTheXThread)
{
	// A tray icon's size: its pixels go to the server from the presenting
	// thread itself, however often it presents.
	EventLog log;
	auto window = sBackend->CreateWindow(Params(BRect(40, 40, 63, 55)), log.Sink());
	ShowAndWait(*window, log);
	ASSERT_EQ(window->Sync(), B_OK);
	// Leaves the X thread time to finish what creating and showing the window caused and go back
	// to sleep, so that this is not counted against the presents.
	std::this_thread::sleep_for(50ms);

	const long before = XThreadWakeups();
	// Without a thread of that name both counts would be 0 and the limit below would hold without
	// having measured anything.
	ASSERT_GT(before, 0) << "no thread named X11 in this process";
	constexpr uint32 kSteps = 10;
	for (uint32 step = 1; step <= kSteps; step++) {
		window->Buffer().Fill(0x00102030 * step);
		window->Present(to_pixels(BRect(0, 0, 23, 15)));
		// The pause lets a woken thread fall asleep again, so that one wakeup per present would
		// add up to about 10 and not melt into a few.
		std::this_thread::sleep_for(10ms);
	}
	// Counted before the Sync() below, which keeps any wakeup caused by that call out of the
	// result. The limit leaves room for one or two that have nothing to do with presenting.
	const long wakeups = XThreadWakeups() - before;
	EXPECT_LT(wakeups, 3) << "the X thread was woken " << wakeups << " times by " << kSteps
						  << " presents";

	ASSERT_EQ(window->Sync(), B_OK);
	Framebuffer screen;
	std::string error;
	ASSERT_TRUE(sServer->Screenshot(&screen, &error)) << error;
	// The window's first and last pixel, since the frame covers 24 x 16 from (40, 40). Ten steps
	// of 0x00102030 make 0x00a141e0, and only the last fill may remain.
	for (BPoint corner : {BPoint(40, 40), BPoint(63, 55)})
		EXPECT_EQ(screen.PixelAt(int32(corner.x), int32(corner.y)), 0x00102030 * kSteps);
}


TEST_F(X11BackendOnXvfb, APresentPutsOnlyThePixelsThatChanged)
{
	// The server's damage reports name every rectangle drawn into the
	// window, whichever connection drew it.
	Display* display = sServer->Connection();
	int damageEvent = 0;
	int damageError = 0;
	// Asked before any other damage call, as the extension requires. The event number it returns
	// is the base that XDamageNotify is added to below.
	ASSERT_TRUE(XDamageQueryExtension(display, &damageEvent, &damageError));
	EventLog log;
	auto window = sBackend->CreateWindow(Params(BRect(40, 40, 63, 55)), log.Sink());
	Framebuffer& buffer = window->Buffer();
	for (int32 y = 0; y < buffer.Height(); y++) {
		for (int32 x = 0; x < buffer.Width(); x++)
			buffer.SetPixel(x, y, PatternPixel(x, y));
	}
	const PixelRect all = to_pixels(BRect(0, 0, 23, 15));
	window->Present(all);
	ShowAndWait(*window, log);
	ASSERT_EQ(window->Sync(), B_OK);
	// Raw rectangles give an event for each drawing operation. The other report levels merge areas
	// or stay silent about ones already damaged, which would hide a repeated put.
	const Damage damage = XDamageCreate(display, Window(window->NativeId()),
		XDamageReportRawRectangles);
	XSync(display, False);

	// What the server was sent since the last call.
	auto drawn = [&] {
		// The order matters. The first call makes sure that the backend's drawing has reached the
		// server, and the XSync() then brings the events it caused into this connection's queue.
		// The other way round, late events would turn up in the next call's result.
		EXPECT_EQ(window->Sync(), B_OK);
		XSync(display, False);
		std::vector<PixelRect> areas;
		XEvent event;
		while (XCheckTypedEvent(display, damageEvent + XDamageNotify, &event)) {
			const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
			// The event has a position and a size, while a BRect includes its last pixel, hence
			// the - 1: an area 3 wide at x = 7 ends at 9.
			areas.push_back(to_pixels(BRect(notify.area.x, notify.area.y,
				notify.area.x + notify.area.width - 1, notify.area.y + notify.area.height - 1)));
		}
		return areas;
	};
	// Empties the queue, so that drawing from before the test proper does not count.
	drawn();

	for (int round = 0; round < 3; round++)
		window->Present(all);
	EXPECT_TRUE(drawn().empty()) << "pixels the server has were put again";

	// Two pixels that are not neighbours are expected back as the one rectangle around both:
	// columns 7 to 9 and rows 5 to 8, 12 pixels out of the window's 384.
	buffer.SetPixel(7, 5, 0x00ff00ff);
	buffer.SetPixel(9, 8, 0x0000ff00);
	window->Present(all);
	const std::vector<PixelRect> areas = drawn();
	ASSERT_EQ(areas.size(), 1u);
	EXPECT_EQ(areas[0], (PixelRect{7, 5, 9, 8}));

	Framebuffer screen;
	std::string error;
	ASSERT_TRUE(sServer->Screenshot(&screen, &error)) << error;
	std::string where;
	// Checks the other side of putting less: the screen must still equal the whole buffer.
	EXPECT_EQ(Mismatches(screen, buffer, 40, 40, &where), 0) << where;
	// Done while the window exists, because the server frees a damage object along with its window
	// and would then answer this with an error.
	XDamageDestroy(display, damage);
}


TEST_F(X11BackendOnXvfb, WindowsCarryTheirNamesAndKinds)
{
	Display* display = sServer->Connection();
	EventLog log;
	DisplayWindowParams params = Params(BRect(10, 10, 60, 40), "Zolvex Mk7");
	params.resizable = false;
	auto titled = sBackend->CreateWindow(params, log.Sink());
	const Window id = Window(titled->NativeId());
	ASSERT_NE(id, 0u);
	ASSERT_EQ(titled->Sync(), B_OK);

	EXPECT_EQ(StringProperty(display, id, "_NET_WM_NAME"), "Zolvex Mk7");
	EXPECT_EQ(StringProperty(display, id, "WM_NAME"), "Zolvex Mk7");
	// The explicit length keeps the NULs in the expected value: 6 letters and a NUL, twice, make
	// 14 bytes. Without it the string would end after the first name.
	EXPECT_EQ(StringProperty(display, id, "WM_CLASS"), std::string("zolvex\0Zolvex\0", 14));
	EXPECT_TRUE(HasAtom(display, LongProperty(display, id, "WM_PROTOCOLS"), "WM_DELETE_WINDOW"));
	EXPECT_TRUE(HasAtom(display, LongProperty(display, id, "_NET_WM_WINDOW_TYPE"),
		"_NET_WM_WINDOW_TYPE_NORMAL"));
	XSizeHints hints{};
	long supplied = 0;
	ASSERT_TRUE(XGetWMNormalHints(display, id, &hints, &supplied));
	// X has no flag for a fixed size. It is expressed by equal smallest and largest sizes, here 60
	// - 10 + 1 = 51 by 40 - 10 + 1 = 31.
	ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "not resizable";
	EXPECT_EQ(hints.min_width, 51);
	EXPECT_EQ(hints.max_width, 51);
	EXPECT_EQ(hints.min_height, 31);
	EXPECT_EQ(hints.max_height, 31);

	titled->SetTitle("Renamed \xc3\xa9");
	ASSERT_EQ(titled->Sync(), B_OK);
	// The title ends in a letter of two bytes in UTF-8, and both have to come back unchanged.
	EXPECT_EQ(StringProperty(display, id, "_NET_WM_NAME"), "Renamed \xc3\xa9");

	struct Kind {
		display_window_kind kind;
		bool overrideRedirect;
		const char* type;
		const char* state; // expected in _NET_WM_STATE, or NULL
		// False for the pop-up as well: a window manager leaves override-redirect windows alone,
		// so that kind is expected to carry no decoration hint at all.
		bool undecorated;
	};
	const Kind kinds[] = {
		{kTitledWindow, false, "_NET_WM_WINDOW_TYPE_NORMAL", nullptr, false},
		{kBorderlessWindow, false, "_NET_WM_WINDOW_TYPE_NORMAL", nullptr, true},
		{kTrayWindow, false, "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE_ABOVE", true},
		{kPopUpWindow, true, "_NET_WM_WINDOW_TYPE_POPUP_MENU", nullptr, false},
	};
	for (const Kind& k : kinds) {
		SCOPED_TRACE(k.type);
		// These windows are not shown, because properties and attributes can be read from an
		// unmapped one. No events are looked at either, so there is no sink.
		auto window = sBackend->CreateWindow(Params(BRect(0, 0, 9, 9), "kind", k.kind), nullptr);
		const Window kindId = Window(window->NativeId());
		ASSERT_EQ(window->Sync(), B_OK);
		XWindowAttributes attributes;
		ASSERT_TRUE(XGetWindowAttributes(display, kindId, &attributes));
		EXPECT_EQ(attributes.override_redirect != 0, k.overrideRedirect);
		EXPECT_TRUE(HasAtom(display, LongProperty(display, kindId, "_NET_WM_WINDOW_TYPE"), k.type));
		if (k.state != nullptr) {
			EXPECT_TRUE(HasAtom(display, LongProperty(display, kindId, "_NET_WM_STATE"), k.state));
		}
		const std::vector<long> motif = LongProperty(display, kindId, "_MOTIF_WM_HINTS");
		if (k.undecorated) {
			// The hint has five fields. Bit 1 of the first says that the third, the decorations,
			// is to be heeded, so a zero there removes the frame only if that bit is set.
			ASSERT_EQ(motif.size(), 5u);
			EXPECT_EQ(motif[0] & 2, 2) << "decorations are specified";
			EXPECT_EQ(motif[2], 0) << "... as none";
		} else {
			EXPECT_TRUE(motif.empty());
		}
	}
}


TEST_F(X11BackendOnXvfb, RealClicksArriveAsMouseMessages)
{
	const std::string missing = test::MissingPrograms({"xdotool"});
	ZOLVEX_REQUIRE(missing.empty(), missing);
	EventLog log;
	auto window = sBackend->CreateWindow(Params(BRect(200, 150, 399, 299)), log.Sink());
	ShowAndWait(*window, log);

	// Button and place both change from one click to the next, and each press is expected to count
	// as a first click, however quickly it follows.
	const struct {
		const char* xButton;
		int32 buttons;
		int32 x;
	} clicks[] = {
		{"3", B_SECONDARY_MOUSE_BUTTON, 10},
		{"1", B_PRIMARY_MOUSE_BUTTON, 30},
		{"2", B_TERTIARY_MOUSE_BUTTON, 50},
	};
	for (const auto& click : clicks) {
		SCOPED_TRACE(std::string("X button ") + click.xButton);
		ASSERT_EQ(sServer->Run(
					  {"xdotool", "mousemove", Num(200 + click.x), "170", "click", click.xButton}),
			0);
		BMessage down;
		ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &down));
		EXPECT_EQ(Int32Field(down, "buttons"), click.buttons);
		// The window's corner is at (200, 150), so a click at screen height 170 lands on its row
		// 20.
		EXPECT_EQ(PointField(down, "where"), BPoint(click.x, 20));
		EXPECT_EQ(PointField(down, "screen_where"), BPoint(200 + click.x, 170));
		EXPECT_EQ(Int32Field(down, "clicks"), 1);
		EXPECT_EQ(Int32Field(down, "modifiers"), 0);
		int64 when = 0;
		EXPECT_EQ(down.FindInt64("when", &when), B_OK);
		BMessage up;
		ASSERT_TRUE(log.WaitFor(B_MOUSE_UP, &up));
		EXPECT_EQ(Int32Field(up, "buttons"), 0) << "nothing is held after the release";
		EXPECT_EQ(PointField(up, "where"), BPoint(click.x, 20));
	}

	// Moving the pointer reports where it went.
	ASSERT_EQ(sServer->Run({"xdotool", "mousemove", "300", "250"}), 0);
	BMessage moved;
	// Moving to each of the clicks above has left moves in the log too, so the one meant is picked
	// by its place: (300 - 200, 250 - 150).
	ASSERT_TRUE(log.WaitFor(B_MOUSE_MOVED, &moved,
		[](const BMessage& m) { return PointField(m, "where") == BPoint(100, 100); }));
	EXPECT_EQ(Int32Field(moved, "buttons"), 0);
	BPoint pointer;
	// Starts at a value that cannot be right, so the 0 checked below must have been written by the
	// call.
	uint32 buttons = 99;
	ASSERT_EQ(window->GetPointer(&pointer, &buttons), B_OK);
	EXPECT_EQ(pointer, BPoint(100, 100));
	EXPECT_EQ(buttons, 0u);

	// A quick second press in the same place is a double click.
	log.Clear();
	// The pointer has moved to (100, 100) since the last click at (50, 20), so the first of these
	// two presses begins a new count.
	ASSERT_EQ(sServer->Run({"xdotool", "click", "--repeat", "2", "--delay", "50", "1"}), 0);
	BMessage first;
	BMessage second;
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &first));
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &second));
	EXPECT_EQ(Int32Field(first, "clicks"), 1);
	EXPECT_EQ(Int32Field(second, "clicks"), 2);

	// Held modifiers come with the click.
	ASSERT_EQ(sServer->Run({"xdotool", "mousemove", "250", "200", "keydown", "shift", "click", "1",
				  "keyup", "shift"}),
		0);
	BMessage shifted;
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &shifted));
	// Masked, since other modifier bits may be set along with this one, such as one that tells the
	// left key from the right.
	EXPECT_EQ(Int32Field(shifted, "modifiers") & B_SHIFT_KEY, B_SHIFT_KEY);
}


TEST_F(X11BackendOnXvfb, TypedKeysArriveAsKeyMessages)
{
	const std::string missing = test::MissingPrograms({"xdotool"});
	ZOLVEX_REQUIRE(missing.empty(), missing);
	EventLog log;
	auto window = sBackend->CreateWindow(Params(BRect(500, 100, 599, 199)), log.Sink());
	ShowAndWait(*window, log);
	window->Activate();
	BMessage activated;
	// The message also reports the loss of activation, so its "active" field has to be looked at.
	// Typing before it arrives could send the keys elsewhere.
	ASSERT_TRUE(log.WaitFor(B_WINDOW_ACTIVATED, &activated, [](const BMessage& m) {
		bool active = false;
		return m.FindBool("active", &active) == B_OK && active;
	})) << "Activate() gives the window the keyboard, even with no window manager";

	ASSERT_EQ(sServer->Run({"xdotool", "key", "a", "shift+b", "BackSpace", "Left", "Return",
				  "Escape", "Delete", "Home", "Page_Down", "space"}),
		0);
	// In the order typed above. Keys without a printable character arrive as the kit's control
	// bytes, for example Left as 0x1c and Page_Down as 0x0c, and Shift with b arrives as the
	// finished letter.
	const std::vector<std::string> expected = {"a", "B", "\x08", "\x1c", "\x0a", "\x1b", "\x7f",
		"\x01", "\x0c", " "};
	for (const std::string& bytes : expected) {
		SCOPED_TRACE(testing::Message() << "byte " << int(uint8(bytes[0])));
		BMessage key;
		ASSERT_TRUE(log.WaitFor(B_KEY_DOWN, &key));
		const char* got = nullptr;
		ASSERT_EQ(key.FindString("bytes", &got), B_OK);
		EXPECT_EQ(std::string(got), bytes);
		int8 byte = 0;
		ASSERT_EQ(key.FindInt8("byte", &byte), B_OK);
		EXPECT_EQ(byte, int8(bytes[0]));
		EXPECT_GT(Int32Field(key, "key"), 0);
		// Waiting for the release after each press makes sure that every key typed gives both
		// messages.
		ASSERT_TRUE(log.WaitFor(B_KEY_UP, nullptr));
	}
	// Shift alone made no key message.
	EXPECT_EQ(log.Count(B_KEY_DOWN), 0u);
}


TEST_F(X11BackendOnXvfb, WindowManagerRequestsBecomeKitMessages)
{
	Display* display = sServer->Connection();
	EventLog log;
	auto window = sBackend->CreateWindow(Params(BRect(50, 60, 149, 159)), log.Sink());
	ShowAndWait(*window, log);
	const Window id = Window(window->NativeId());

	// The close button: WM_DELETE_WINDOW in a WM_PROTOCOLS message.
	XEvent close{};
	close.xclient.type = ClientMessage;
	close.xclient.window = id;
	close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
	close.xclient.data.l[1] = CurrentTime;
	// With an empty event mask the server sends the event to the client that created the window,
	// which is the backend, whatever events that client selected.
	XSendEvent(display, id, False, NoEventMask, &close);
	XFlush(display);
	EXPECT_TRUE(log.WaitFor(B_QUIT_REQUESTED, nullptr));

	// Moved and resized from outside, as a window manager would.
	XMoveResizeWindow(display, id, 300, 200, 150, 80);
	XFlush(display);
	BMessage moved;
	ASSERT_TRUE(log.WaitFor(B_WINDOW_MOVED, &moved));
	EXPECT_EQ(PointField(moved, "where"), BPoint(300, 200));
	BMessage resized;
	ASSERT_TRUE(log.WaitFor(B_WINDOW_RESIZED, &resized));
	float width = 0;
	float height = 0;
	ASSERT_EQ(resized.FindFloat("width", &width), B_OK);
	ASSERT_EQ(resized.FindFloat("height", &height), B_OK);
	// The kit's width is one less than the number of pixels: 150 x 80 pixels are 149 x 79 units,
	// and the frame runs from 300 to 449 and from 200 to 279. The buffer below counts pixels
	// again.
	EXPECT_EQ(width, 149.0f);
	EXPECT_EQ(height, 79.0f);
	EXPECT_EQ(window->Frame(), BRect(300, 200, 449, 279));
	EXPECT_EQ(window->Buffer().Width(), 150);
	EXPECT_EQ(window->Buffer().Height(), 80);

	// Our own SetFrame is not reported back as news.
	log.Clear();
	window->SetFrame(BRect(10, 20, 59, 69));
	// The new frame is expected at once, before the server has confirmed it.
	EXPECT_EQ(window->Frame(), BRect(10, 20, 59, 69));
	// The geometry is asked for on another connection, so the server must have handled the
	// backend's requests first.
	ASSERT_EQ(window->Sync(), B_OK);
	Window root;
	int x;
	int y;
	unsigned int w;
	unsigned int h;
	unsigned int border;
	unsigned int depth;
	ASSERT_TRUE(XGetGeometry(display, id, &root, &x, &y, &w, &h, &border, &depth));
	EXPECT_EQ(x, 10);
	EXPECT_EQ(y, 20);
	EXPECT_EQ(w, 50u);
	EXPECT_EQ(h, 50u);
	EXPECT_EQ(log.Count(B_WINDOW_MOVED), 0u);
	EXPECT_EQ(log.Count(B_WINDOW_RESIZED), 0u);

	// A region exposed again is drawn back from what was presented, and
	// reported so that the window may redraw.
	window->Buffer().Fill(0x00445566);
	window->Present(to_pixels(BRect(0, 0, 49, 49)));
	ASSERT_EQ(window->Sync(), B_OK);
	// True asks the server to send an expose for the cleared area as well, 10 x 10 pixels from (5,
	// 5) and so up to (14, 14). Only that expose tells the backend that something must be drawn.
	XClearArea(display, id, 5, 5, 10, 10, True);
	XFlush(display);
	// (Earlier exposures, from the resizes, may come first.)
	EXPECT_TRUE(log.WaitFor(_UPDATE_, nullptr, [](const BMessage& m) {
		BRect rect;
		return m.FindRect("rect", &rect) == B_OK && rect.Contains(BRect(5, 5, 14, 14));
	}));
	ASSERT_EQ(window->Sync(), B_OK);
	Framebuffer screen;
	ASSERT_TRUE(sServer->Screenshot(&screen));
	// This pixel lies inside the cleared area, and the test has not presented again. Its colour
	// can only have come back from the pixels presented before.
	EXPECT_EQ(screen.PixelAt(10 + 7, 20 + 7), 0x00445566u);
}


TEST_F(X11BackendOnXvfb, PopUpGrabTakesClicksOutsideIt)
{
	const std::string missing = test::MissingPrograms({"xdotool"});
	ZOLVEX_REQUIRE(missing.empty(), missing);
	EventLog log;
	auto popup = sBackend->CreateWindow(Params(BRect(400, 400, 449, 449), "menu", kPopUpWindow),
		log.Sink());
	ShowAndWait(*popup, log);
	ASSERT_EQ(popup->GrabPointer(), B_OK);
	ASSERT_EQ(sServer->Run({"xdotool", "mousemove", "100", "100", "click", "1"}), 0);
	BMessage outside;
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &outside));
	// Positions stay relative to the pop-up even far outside it: 100 - 400 = -300.
	EXPECT_EQ(PointField(outside, "where"), BPoint(-300, -300));
	EXPECT_EQ(PointField(outside, "screen_where"), BPoint(100, 100));

	popup->UngrabPointer();
	log.Clear();
	// After the grab, a click outside is no longer ours; one inside is.
	ASSERT_EQ(sServer->Run({"xdotool", "mousemove", "120", "100", "click", "1", "mousemove", "410",
				  "420", "click", "1"}),
		0);
	BMessage inside;
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, &inside));
	// This check also covers the click outside. Had it still been delivered, it would come first
	// in the log with (-280, -300), and not as the (10, 20) expected here.
	EXPECT_EQ(PointField(inside, "where"), BPoint(10, 20));
}


// A pop-up holds the pointer from the first moment another client can see
// it, so no click goes past a menu that is on the screen; once
// UngrabPointer() returns, the pointer is free again.
TEST_F(X11BackendOnXvfb, APopUpHoldsThePointerAndTheKeysWheneverItIsOnTheScreen)
{
	Display* display = sServer->Connection();
	// Both must be free to begin with, or finding them held later would say nothing about the
	// pop-up.
	ASSERT_TRUE(PointerIsFree(display));
	ASSERT_TRUE(KeyboardIsFree(display));
	// Whether the grab comes before the window shows is a matter of timing, so a single round
	// could pass by luck.
	for (int32 round = 0; round < 5; round++) {
		SCOPED_TRACE(testing::Message() << "round " << round);
		EventLog log;
		auto popup = sBackend->CreateWindow(Params(BRect(300, 300, 339, 339), "menu", kPopUpWindow),
			log.Sink());
		const Window id = Window(popup->NativeId());
		popup->Show();
		bool heldWhenSeen = false;
		bool keysHeldWhenSeen = false;
		ASSERT_TRUE(test::WaitFor([&] {
			XWindowAttributes attributes;
			XSync(display, False);
			if (XGetWindowAttributes(display, id, &attributes) == 0
				|| attributes.map_state != IsViewable)
				return false;
			// Tried in the same pass that first sees the window on the screen. A later look could
			// find a grab that came only after the pop-up had been visible for a while.
			heldWhenSeen = !PointerIsFree(display);
			keysHeldWhenSeen = !KeyboardIsFree(display);
			return true;
		})) << "the pop-up never showed";
		EXPECT_TRUE(heldWhenSeen) << "shown without the pointer";
		// A window manager late in focusing another window cannot take a key
		// meant for the menu.
		EXPECT_TRUE(keysHeldWhenSeen) << "shown without the keyboard";
		EXPECT_EQ(popup->GrabPointer(), B_OK);

		// No Sync() follows, on purpose: the pointer and the keyboard must already be free when
		// this call returns.
		popup->UngrabPointer();
		EXPECT_TRUE(PointerIsFree(display)) << "still held after UngrabPointer()";
		EXPECT_TRUE(KeyboardIsFree(display)) << "keys still held after UngrabPointer()";
		popup->Hide();
	}
}


TEST_F(X11BackendOnXvfb, DestroyingAWindowWhileItsEventsAreInFlight)
{
	Display* display = sServer->Connection();
	// These are atomic because the sink may run on a thread other than the test's. They are
	// declared before the window, so they outlive it and its sink.
	std::atomic<bool> destroyed{false};
	std::atomic<int32> lateEvents{0};
	std::atomic<int32> delivered{0};
	auto window = sBackend->CreateWindow(Params(BRect(0, 0, 99, 99)), [&](BMessage&) {
		delivered++;
		if (destroyed)
			lateEvents++;
	});
	const Window id = Window(window->NativeId());
	window->Show();
	ASSERT_TRUE(test::WaitFor([&] { return delivered.load() > 0; }));

	// A flood of events for the window, then the window goes at once.
	for (int32 i = 0; i < 3000; i++) {
		XEvent event{};
		event.xexpose.type = Expose;
		event.xexpose.window = id;
		event.xexpose.x = i % 90;
		event.xexpose.y = i % 90;
		event.xexpose.width = 5;
		event.xexpose.height = 5;
		XSendEvent(display, id, False, ExposureMask, &event);
		// Flushing halfway lets the first events reach the backend while the rest are still being
		// queued, so the window goes in the middle of the flood.
		if (i == 1500)
			XFlush(display);
	}
	XFlush(display);
	window.reset();
	// Set only after the destructor has returned. Calls made while it still ran are allowed; what
	// must not happen is one that comes later.
	destroyed = true;

	// The backend carries on: a new window works and sees its own events.
	EventLog log;
	auto next = sBackend->CreateWindow(Params(BRect(0, 0, 9, 9)), log.Sink());
	// The new window's expose comes after the flood on the same connection, so waiting for it
	// gives any late event the chance to show up before the count is read.
	ShowAndWait(*next, log);
	ASSERT_EQ(next->Sync(), B_OK);
	EXPECT_EQ(lateEvents.load(), 0) << "a sink is never called after its window is gone";
	EXPECT_EQ(static_cast<X11Backend&>(*sBackend).IsConnected(), true);
}


// The server may die while the backend waits for it, or in the middle of a
// call (a present, a sync) made from another thread.
TEST(X11BackendLostServer, TheProcessOutlivesItsXServer)
{
	const std::string missing = test::MissingPrograms({"Xvfb"});
	ZOLVEX_REQUIRE(missing.empty(), missing);
	for (const bool busy : {false, true}) {
		SCOPED_TRACE(busy ? "killed while the window presents and syncs" : "killed while idle");
		std::string error;
		auto server = test::XServer::Start(test::XServer::Options{}, &error);
		ASSERT_TRUE(server) << error;
		auto backend = DisplayBackend::OpenX11(server->Name().c_str());
		ASSERT_TRUE(backend);
		EventLog log;
		auto window = backend->CreateWindow(Params(BRect(0, 0, 49, 49)), log.Sink());
		window->Show();
		ASSERT_TRUE(log.WaitFor(_UPDATE_, nullptr));

		// The busy thread is the window's drawing thread while it runs.
		std::atomic<bool> stop{false};
		std::atomic<int32> rounds{0};
		std::thread drawing;
		if (busy) {
			drawing = std::thread([&] {
				for (uint32 value = 0; !stop; value++) {
					window->Buffer().Fill(value & 0xffffff);
					window->Present(to_pixels(BRect(0, 0, 49, 49)));
					// The result is ignored because this call is expected to fail once the server
					// is gone. What counts is that it returns, so that the loop can see the stop
					// flag.
					window->Sync();
					rounds++;
				}
			});
			// Waiting for some rounds makes sure that the thread is really in its loop of calls
			// when the server is killed.
			ASSERT_TRUE(test::WaitFor([&] { return rounds.load() > 10; }));
		}
		server->Kill();
		auto& x11 = static_cast<X11Backend&>(*backend);
		if (!busy) {
			// The backend notices on its next look at the connection.
			window->Buffer().Fill(0x00ff00ff);
			// With nothing else going on, this gives the backend a reason to use the connection.
			// In the busy case the drawing thread does that, and the buffer is left to it.
			window->Present(to_pixels(BRect(0, 0, 49, 49)));
		}
		// Kept and checked only after the join. An assertion that failed here would leave the test
		// with the thread still running, and destroying a joinable thread ends the process.
		const bool noticed = test::WaitFor([&] { return !x11.IsConnected(); });
		stop = true;
		if (drawing.joinable())
			drawing.join();
		ASSERT_TRUE(noticed) << "the lost server is never noticed";

		// Everything still answers, without the server and without hanging.
		window->Buffer().Fill(0x00ff00ff);
		window->Present(to_pixels(BRect(0, 0, 49, 49)));
		EXPECT_NE(window->Sync(), B_OK);
		window->SetTitle("still here");
		window->SetFrame(BRect(0, 0, 19, 19));
		// The frame and the buffer go on following SetFrame() with no server behind them: 0 to 19
		// is 20 pixels.
		EXPECT_EQ(window->Buffer().Width(), 20);
		Framebuffer presented;
		window->CopyPresented(&presented);
		// The pixels last presented, after the loss, must still be there to copy although the
		// frame has changed since.
		EXPECT_EQ(presented.PixelAt(1, 1), 0x00ff00ffu);
		auto later = backend->CreateWindow(Params(BRect(0, 0, 9, 9)), nullptr);
		ASSERT_TRUE(later);
		// A window made after the loss has no X window, which an id of 0 says, but it still gets a
		// buffer to draw into.
		EXPECT_EQ(later->NativeId(), 0u);
		EXPECT_EQ(later->Buffer().Width(), 10);
		// The windows are released before the backend that made them, and this too has to work
		// with the server gone.
		window.reset();
		later.reset();
		backend.reset();
	}
}


// With a window manager around: decorations must not move the window's
// inside from where the kit put it, and activation is asked of the manager.
TEST(X11BackendWithWindowManager, FrameIsTheInsideOfADecoratedWindow)
{
	const std::string missing = test::MissingPrograms({"Xvfb", "openbox"});
	ZOLVEX_REQUIRE(missing.empty(), missing);
	std::string error;
	test::XServer::Options options;
	options.windowManager = true;
	auto server = test::XServer::Start(options, &error);
	ASSERT_TRUE(server) << error;
	ASSERT_TRUE(server->HasWindowManager());
	auto backend = DisplayBackend::OpenX11(server->Name().c_str());
	ASSERT_TRUE(backend);

	EventLog log;
	auto window = backend->CreateWindow(Params(BRect(100, 100, 390, 230)), log.Sink());
	Framebuffer& buffer = window->Buffer();
	for (int32 y = 0; y < buffer.Height(); y++) {
		for (int32 x = 0; x < buffer.Width(); x++)
			buffer.SetPixel(x, y, PatternPixel(x, y));
	}
	window->Show();
	ASSERT_TRUE(log.WaitFor(_UPDATE_, nullptr));
	window->Present(to_pixels(BRect(0, 0, 290, 130)));
	ASSERT_EQ(window->Sync(), B_OK);

	// The manager may still move things about for a moment after mapping.
	Framebuffer screen;
	std::string where;
	// Each try presents again and takes a new picture, for up to five seconds. A failed try leaves
	// its first difference in where, so the message below describes the latest one.
	const bool placed = test::WaitFor(
		[&] {
			window->Present(to_pixels(BRect(0, 0, 290, 130)));
			window->Sync();
			return server->Screenshot(&screen) && Mismatches(screen, buffer, 100, 100, &where) == 0;
		},
		5s);
	EXPECT_TRUE(placed) << where;
	// Decorations go around the frame, so the kit still sees the rectangle it asked for, and not
	// one shifted by a title bar.
	EXPECT_EQ(window->Frame(), BRect(100, 100, 390, 230));

	window->Activate();
	EXPECT_TRUE(log.WaitFor(B_WINDOW_ACTIVATED, nullptr, [](const BMessage& m) {
		bool active = false;
		return m.FindBool("active", &active) == B_OK && active;
	}));
}
