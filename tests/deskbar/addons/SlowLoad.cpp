// SPDX-License-Identifier: MIT
// A plain item, named "Test Slow Load", whose library takes two seconds to
// load: its constructor sleeps, as one that reads a slow disk would.
#include <chrono>
#include <thread>

#include <View.h>

namespace {

struct SlowStart {
	SlowStart() { std::this_thread::sleep_for(std::chrono::seconds(2)); }
};

SlowStart sSlowStart;

} // namespace


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new BView(BRect(0, 0, 8, 15), "Test Slow Load", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
}
