// SPDX-License-Identifier: MIT
#include <MessageRunner.h>

#include <algorithm>

#include <Message.h>

#include "HandlerRegistry.h"
#include "LooperPort.h"

namespace {

// The shortest interval a runner serves; a shorter one would flood its
// target's queue faster than any looper empties it.
constexpr bigtime_t kShortestInterval = 100;

} // namespace


BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count) :
	fStatus(B_OK)
{
	if (message == nullptr || interval <= 0 || count == 0 || count < -1) {
		fStatus = B_BAD_VALUE;
		return;
	}
	if (HandlerRegistry::Default().Resolve(target.fLooperToken, target.fHandlerToken, &fPort)
		!= B_OK) {
		// Aimed at nothing: a closed port of its own keeps the settings and
		// never fires.
		fPort = std::make_shared<LooperPort>();
		fPort->Close();
	}
	fTimer = fPort->AddTimer(*message, target.fHandlerToken, std::max(interval, kShortestInterval),
		count);
}


BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
	int32 count) :
	BMessageRunner(target, &message, interval, count)
{
}


BMessageRunner::~BMessageRunner()
{
	if (fPort != nullptr)
		fPort->RemoveTimer(fTimer);
}


status_t
BMessageRunner::InitCheck() const
{
	return fStatus;
}


status_t
BMessageRunner::SetInterval(bigtime_t interval)
{
	if (fStatus != B_OK || interval <= 0)
		return B_BAD_VALUE;
	return fPort->SetTimerInterval(fTimer, std::max(interval, kShortestInterval));
}


status_t
BMessageRunner::SetCount(int32 count)
{
	if (fStatus != B_OK || count < -1)
		return B_BAD_VALUE;
	return fPort->SetTimerCount(fTimer, count);
}


status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	return fPort->GetTimerInfo(fTimer, interval, count);
}
