// SPDX-License-Identifier: MIT
// An item whose destructor never returns, as a broken add-on's might:
// named "Stuck", it blocks its window's thread when it is deleted.
#include <unistd.h>

#include <View.h>

namespace {

class StuckView : public BView {
public:
	StuckView() :
		BView(BRect(0, 0, 9, 15), "Stuck", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
	}

	~StuckView() override
	{
		for (;;)
			pause();
	}
};

} // namespace


extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return new StuckView();
}
