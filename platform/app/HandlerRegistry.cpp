// SPDX-License-Identifier: MIT
#include "HandlerRegistry.h"

#include <Looper.h>

#include "LooperPort.h"


// Maps tokens to handlers, the looper each belongs to and, for loopers, the port that queues their
// messages. A handler registers first; SetLooper and SetPort then fill in its entry, and until
// SetPort runs a looper's token does not resolve. Push checks both tokens and queues into the
// port. The loop later asks HandlerIn about the handler's token once more, because the handler may
// have left while the message waited.
HandlerRegistry&
HandlerRegistry::Default()
{
	// Never destroyed: handlers may outlive static destruction order.
	static HandlerRegistry* sRegistry = new HandlerRegistry;
	return *sRegistry;
}


int32
HandlerRegistry::Register(BHandler* handler)
{
	std::lock_guard<std::mutex> guard(fLock);
	int32 token = fNextToken++;
	fEntries[token].handler = handler;
	return token;
}


void
HandlerRegistry::Unregister(int32 token)
{
	std::shared_ptr<LooperPort> port;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fEntries.find(token);
		if (it == fEntries.end())
			return;
		// Moved out first, so that erasing the entry does not destroy the port while fLock is
		// held.
		port = std::move(it->second.port);
		fEntries.erase(it);
	}
	// The last reference to a port may go here, outside the lock.
}


void
HandlerRegistry::SetLooper(int32 handlerToken, BLooper* looper)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEntries.find(handlerToken);
	if (it != fEntries.end())
		it->second.looper = looper;
}


void
HandlerRegistry::SetPort(int32 looperToken, std::shared_ptr<LooperPort> port)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEntries.find(looperToken);
	if (it != fEntries.end())
		it->second.port = std::move(port);
}


status_t
HandlerRegistry::Resolve(int32 looperToken, int32 handlerToken,
	std::shared_ptr<LooperPort>* port) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto looper = fEntries.find(looperToken);
	// A null port means the token names a plain handler, not a looper.
	if (looper == fEntries.end() || looper->second.port == nullptr
		|| looper->second.port->IsClosed())
		return B_BAD_PORT_ID;
	if (handlerToken != kPreferredHandlerToken) {
		auto handler = fEntries.find(handlerToken);
		// Entries with a port are loopers, which makes the cast valid. If handler 7 sits in looper
		// 3, the pair (3, 7) passes; once 7 is removed its looper is null and the pair gives
		// B_BAD_HANDLER. A looper passes as its own handler because its constructor sets itself as
		// its looper.
		if (handler == fEntries.end()
			|| handler->second.looper != static_cast<BLooper*>(looper->second.handler))
			return B_BAD_HANDLER;
	}
	if (port != nullptr)
		*port = looper->second.port;
	return B_OK;
}


status_t
HandlerRegistry::Push(int32 looperToken, int32 handlerToken, std::unique_ptr<BMessage> message)
{
	std::shared_ptr<LooperPort> port;
	status_t status = Resolve(looperToken, handlerToken, &port);
	if (status != B_OK)
		return status;
	// Resolve has let go of fLock by now. The shared reference keeps the port alive, and if it
	// closed in between, its own Push returns B_BAD_PORT_ID.
	return port->Push(std::move(message), handlerToken);
}


BHandler*
HandlerRegistry::HandlerIn(int32 token, const BLooper* looper) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEntries.find(token);
	if (it == fEntries.end() || it->second.looper != looper)
		return nullptr;
	return it->second.handler;
}


BLooper*
HandlerRegistry::LooperOf(int32 looperToken) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEntries.find(looperToken);
	// A closed port belongs to a looper that is being deleted.
	if (it == fEntries.end() || it->second.port == nullptr || it->second.port->IsClosed())
		return nullptr;
	return static_cast<BLooper*>(it->second.handler);
}


BHandler*
HandlerRegistry::HandlerOf(int32 token) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEntries.find(token);
	return it == fEntries.end() ? nullptr : it->second.handler;
}


BLooper*
HandlerRegistry::LooperForThread(thread_id thread) const
{
	std::lock_guard<std::mutex> guard(fLock);
	for (const auto& [token, entry] : fEntries) {
		// Deleting a looper closes its port first, so the port is checked before the looper is
		// asked for its thread.
		if (entry.port != nullptr && entry.handler != nullptr && !entry.port->IsClosed()) {
			BLooper* looper = static_cast<BLooper*>(entry.handler);
			if (looper->Thread() == thread)
				return looper;
		}
	}
	return nullptr;
}
