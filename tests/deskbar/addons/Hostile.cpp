// SPDX-License-Identifier: MIT
// An item that misbehaves as $ZOLVEX_TEST_HOSTILE says: "throw" (its view's
// constructor throws), "crash" (the process aborts a moment after the view
// is made, as a crash in Draw would); anything else makes a plain view.
// Its name is $ZOLVEX_TEST_HOSTILE_NAME, or "Test Hostile".
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <View.h>

namespace {

class HostileView : public BView {
public:
	HostileView(const char* name) :
		BView(BRect(0, 0, 8, 15), name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
		const char* does = getenv("ZOLVEX_TEST_HOSTILE");
		if (does != nullptr && strcmp(does, "throw") == 0)
			throw std::runtime_error("the view cannot be made");
		if (does != nullptr && strcmp(does, "crash") == 0) {
			std::thread([] {
				std::this_thread::sleep_for(std::chrono::milliseconds(300));
				std::abort();
			}).detach();
		}
	}
};

} // namespace


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	const char* name = getenv("ZOLVEX_TEST_HOSTILE_NAME");
	return new HostileView(name != nullptr ? name : "Test Hostile");
}
