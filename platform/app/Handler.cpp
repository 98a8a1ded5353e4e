// SPDX-License-Identifier: MIT
#include <Handler.h>

#include <Looper.h>
#include <Message.h>

#include "HandlerRegistry.h"

namespace {

// Ties each handler to a token in the process-wide registry for as long as the object lives. The
// constructors take the token and the destructor gives it up. In between, loopers call _SetLooper,
// which changes the handler's own pointer and its registry entry together. The name is the only
// state that goes into an archive.
const char* const kNameField = "_name";

}


BHandler::BHandler(const char* name) :
	fToken(HandlerRegistry::Default().Register(this)),
	fName(name != nullptr ? name : "")
{
}


BHandler::BHandler(BMessage* archive) :
	BArchivable(archive),
	fToken(HandlerRegistry::Default().Register(this))
{
	const char* name = nullptr;
	if (archive != nullptr && archive->FindString(kNameField, &name) == B_OK)
		fName = name;
}


BHandler::~BHandler()
{
	// RemoveHandler also clears the looper's list and preferred handler, so no pointer to this
	// object stays behind. It still updates the registry entry through _SetLooper, hence
	// Unregister comes after it.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
	HandlerRegistry::Default().Unregister(fToken);
}


BArchivable*
BHandler::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BHandler"))
		return nullptr;
	return new BHandler(archive);
}


status_t
BHandler::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, deep);
	// A nameless handler stores no name field, and one rebuilt from that archive is nameless
	// again.
	if (status == B_OK && !fName.empty())
		status = into->AddString(kNameField, fName.c_str());
	return status;
}


// Codes that nobody handles go on to the next handler, when one is set, and
// otherwise end here, quietly.
void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr)
		fNextHandler->MessageReceived(message);
}


BLooper*
BHandler::Looper() const
{
	return fLooper;
}


void
BHandler::SetName(const char* name)
{
	fName = name != nullptr ? name : "";
}


const char*
BHandler::Name() const
{
	// An empty name counts as none: after SetName("") this returns NULL.
	return fName.empty() ? nullptr : fName.c_str();
}


void
BHandler::SetNextHandler(BHandler* handler)
{
	fNextHandler = handler;
}


BHandler*
BHandler::NextHandler() const
{
	return fNextHandler;
}


bool
BHandler::LockLooper()
{
	return fLooper != nullptr && fLooper->Lock();
}


status_t
BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
	if (fLooper == nullptr)
		return B_BAD_VALUE;
	return fLooper->LockWithTimeout(timeout);
}


void
BHandler::UnlockLooper()
{
	if (fLooper != nullptr)
		fLooper->Unlock();
}


void
BHandler::_SetLooper(BLooper* looper)
{
	fLooper = looper;
	HandlerRegistry::Default().SetLooper(fToken, looper);
}
