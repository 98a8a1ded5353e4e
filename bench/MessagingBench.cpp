// SPDX-License-Identifier: MIT
// The cost of one message posted on one thread and dispatched on a looper's
// thread: measured as a round trip (post, dispatch, the handler wakes the
// sender), so it includes both thread switches.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

namespace {

class Echo : public BHandler {
public:
	void MessageReceived(BMessage*) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fHandled++;
		fChanged.notify_one();
	}

	void WaitFor(uint64_t count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		fChanged.wait(guard, [&] { return fHandled >= count; });
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	uint64_t fHandled = 0;
};

}


static void
BM_PostAndDispatchRoundTrip(benchmark::State& state)
{
	BLooper* looper = new BLooper("bench");
	Echo echo;
	looper->AddHandler(&echo);
	looper->Run();
	BMessenger messenger(&echo);
	BMessage message('tick');
	uint64_t sent = 0;
	for (auto _ : state) {
		messenger.SendMessage(&message);
		echo.WaitFor(++sent);
	}
	looper->Lock();
	looper->RemoveHandler(&echo);
	looper->Quit();
}
BENCHMARK(BM_PostAndDispatchRoundTrip)->UseRealTime();


// Throughput: many messages in flight, the cost per message dispatched.
static void
BM_PostAndDispatchStream(benchmark::State& state)
{
	BLooper* looper = new BLooper("bench");
	Echo echo;
	looper->AddHandler(&echo);
	looper->Run();
	BMessenger messenger(&echo);
	BMessage message('tick');
	message.AddInt32("field", 1);
	uint64_t sent = 0;
	for (auto _ : state) {
		for (int i = 0; i < 64; i++)
			messenger.SendMessage(&message);
		sent += 64;
		echo.WaitFor(sent);
	}
	state.SetItemsProcessed(static_cast<int64_t>(sent));
	looper->Lock();
	looper->RemoveHandler(&echo);
	looper->Quit();
}
BENCHMARK(BM_PostAndDispatchStream)->UseRealTime();
