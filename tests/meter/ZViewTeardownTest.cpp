// SPDX-License-Identifier: MIT
// The order of the meter's teardown: the tick runner goes before anything
// else the view owns, so that no tick is sent while the rest is torn down.
//
// The runner posts nothing once deleted (the application kit's own tests
// show that), so the order in which the destructor frees its objects is
// what this test watches. It does so through the program's allocation
// functions, replaced here for this one test program: while a test records,
// every pointer freed on the test's thread is noted in order.
#include <atomic>
#include <cstdlib>
#include <new>

#include <MenuItem.h>
#include <MessageRunner.h>
#include <PopUpMenu.h>

#include "MeterFixture.h"

namespace {

const int kMaxFrees = 4096;

thread_local bool sRecording = false;
thread_local int sFreeCount = 0;
thread_local const void* sFrees[kMaxFrees];


void
NoteFree(void* pointer)
{
	if (sRecording && pointer != nullptr && sFreeCount < kMaxFrees)
		sFrees[sFreeCount++] = pointer;
}


// The position at which pointer was freed, or -1.
int
FreeOrder(const void* pointer)
{
	for (int i = 0; i < sFreeCount; i++) {
		if (sFrees[i] == pointer)
			return i;
	}
	return -1;
}

} // namespace


void*
operator new(std::size_t size)
{
	void* pointer = std::malloc(size == 0 ? 1 : size);
	if (pointer == nullptr)
		throw std::bad_alloc();
	return pointer;
}


void*
operator new[](std::size_t size)
{
	return operator new(size);
}


void
operator delete(void* pointer) noexcept
{
	NoteFree(pointer);
	std::free(pointer);
}


void
operator delete[](void* pointer) noexcept
{
	operator delete(pointer);
}


void
operator delete(void* pointer, std::size_t) noexcept
{
	operator delete(pointer);
}


void
operator delete[](void* pointer, std::size_t) noexcept
{
	operator delete(pointer);
}


TEST_F(ZViewTest, DestructorStopsTheTickBeforeAnythingElse)
{
	QuietWindow window;
	ZView* view = new ZView(BRect(0, 0, 8, 15), "Zolvex Mk7");
	window->AddChild(view);

	const void* runner = TickRunner(view);
	ASSERT_NE(runner, nullptr);
	const void* owned[] = {PopUpMenu(view), PrefItem(view), AboutItem(view), QuitItem(view),
		PrefsOf(view)};

	sFreeCount = 0;
	sRecording = true;
	delete view;
	sRecording = false;

	// The runner first (freeing it drops its timer entry, which may come
	// just before), then the menu and its items, and last the settings,
	// once saved.
	int previous = FreeOrder(runner);
	ASSERT_GE(previous, 0) << "the runner is freed";
	for (const void* object : owned) {
		const int order = FreeOrder(object);
		EXPECT_GT(order, previous);
		previous = order;
	}
}
