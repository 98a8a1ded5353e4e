// SPDX-License-Identifier: MIT
// Objects that can be stored into a message and rebuilt from one.
//
// Our archive form: every platform class that can be rebuilt adds its own
// name as one more "class" string entry when it archives itself, so an
// archive lists the classes from the base outwards ("BView", then "ZView").
#ifndef _ARCHIVABLE_H
#define _ARCHIVABLE_H

#include <SupportDefs.h>

class BMessage;

#define B_CLASS_FIELD "class"

class BArchivable {
public:
	BArchivable();
	explicit BArchivable(BMessage* from);
	virtual ~BArchivable();

	virtual status_t Archive(BMessage* into, bool deep = true) const;
	static BArchivable* Instantiate(BMessage* from);
};

typedef BArchivable* (*instantiation_func)(BMessage*);

// True when one of the archive's "class" entries names className.
bool validate_instantiation(BMessage* from, const char* className);

#endif // _ARCHIVABLE_H
