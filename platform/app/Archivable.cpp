// SPDX-License-Identifier: MIT
#include <Archivable.h>

#include <cstring>

#include <Message.h>


BArchivable::BArchivable() = default;


BArchivable::BArchivable(BMessage*)
{
}


BArchivable::~BArchivable() = default;


// Each class that can be rebuilt names itself when it archives (see the
// header); the base has nothing of its own to store.
status_t
BArchivable::Archive(BMessage* into, bool) const
{
	return into != nullptr ? B_OK : B_BAD_VALUE;
}


BArchivable*
BArchivable::Instantiate(BMessage*)
{
	return nullptr;
}


bool
validate_instantiation(BMessage* from, const char* className)
{
	if (from == nullptr || className == nullptr)
		return false;
	const char* name = nullptr;
	for (int32 i = 0; from->FindString(B_CLASS_FIELD, i, &name) == B_OK; i++) {
		if (name != nullptr && std::strcmp(name, className) == 0)
			return true;
	}
	return false;
}
