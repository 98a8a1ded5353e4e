// SPDX-License-Identifier: MIT
#include <Deskbar.h>

#include <string>

#include <Message.h>

#include "DeskbarClient.h"
#include "DeskbarProtocol.h"


// Turns each call into one message to the host and reads the reply. HasItem(), RemoveItem() and
// AddItem() build a request, add the name or path to it and pass it to deskbar_call(), whose
// status says how the exchange went. The object itself keeps nothing between calls.
BDeskbar::BDeskbar()
{
}


BDeskbar::~BDeskbar()
{
}


bool
BDeskbar::HasItem(const char* name) const
{
	if (name == NULL)
		return false;
	BMessage request = deskbar_request(kDeskbarHasItem);
	request.AddString(kDeskbarNameField, name);
	BMessage answer;
	if (deskbar_call(request, &answer, DeskbarCall()) != B_OK)
		return false;
	bool exists = false;
	// A reply without the field counts as no.
	return answer.FindBool(kDeskbarExistsField, &exists) == B_OK && exists;
}


status_t
BDeskbar::RemoveItem(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	BMessage request = deskbar_request(kDeskbarRemoveItem);
	request.AddString(kDeskbarNameField, name);
	BMessage answer;
	return deskbar_call(request, &answer, DeskbarCall());
}


status_t
BDeskbar::AddItem(entry_ref* addon, int32* id)
{
	if (addon == NULL || addon->directory == NULL || addon->name == NULL
		|| addon->directory[0] != '/')
		return B_BAD_VALUE;
	std::string path = addon->directory;
	// Avoids a double slash: directory / and name clock give /clock.
	if (path.back() != '/')
		path += '/';
	path += addon->name;

	BMessage request = deskbar_request(kDeskbarAddItem);
	request.AddString(kDeskbarPathField, path.c_str());
	BMessage answer;
	DeskbarCall call;
	call.timeout = kDeskbarAddTimeout;
	const status_t status = deskbar_call(request, &answer, call);
	if (status == B_OK && id != NULL)
		answer.FindInt32(kDeskbarIdField, id);
	return status;
}
