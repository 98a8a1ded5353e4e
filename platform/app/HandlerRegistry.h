// SPDX-License-Identifier: MIT
// The process-wide table of handlers and loopers, by token.
//
// Tokens are never reused, so a stale token can only fail to resolve. Every
// method takes the registry's own lock; no method calls out while holding
// it, except Push, which queues into a port (the port's queue lock nests
// inside the registry's, and nothing takes them the other way round).
#ifndef HANDLER_REGISTRY_H
#define HANDLER_REGISTRY_H

#include <memory>
#include <mutex>
#include <unordered_map>

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;
class LooperPort;

struct HandlerRegistry {
	static HandlerRegistry& Default();

	int32 Register(BHandler* handler);
	void Unregister(int32 token);
	void SetLooper(int32 handlerToken, BLooper* looper);
	void SetPort(int32 looperToken, std::shared_ptr<LooperPort> port);

	// Finds the port of looperToken's looper and checks that handlerToken (or
	// the preferred handler, kPreferredHandlerToken) belongs to it.
	status_t Resolve(int32 looperToken, int32 handlerToken,
		std::shared_ptr<LooperPort>* port) const;
	status_t Push(int32 looperToken, int32 handlerToken, std::unique_ptr<BMessage> message);

	// The handler of token, if it belongs to looper. Only meaningful on a
	// thread that holds looper's lock.
	BHandler* HandlerIn(int32 token, const BLooper* looper) const;
	BLooper* LooperOf(int32 looperToken) const;
	BHandler* HandlerOf(int32 token) const;
	BLooper* LooperForThread(thread_id thread) const;

private:
	struct Entry {
		BHandler* handler = nullptr;
		BLooper* looper = nullptr;        // the looper the handler is in
		std::shared_ptr<LooperPort> port; // set for loopers
	};

	mutable std::mutex fLock;
	std::unordered_map<int32, Entry> fEntries;
	int32 fNextToken = 1;
};

#endif // HANDLER_REGISTRY_H
