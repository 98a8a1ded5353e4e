// SPDX-License-Identifier: MIT
// What BDeskbar and the Deskbar host say to each other over their socket.
// Private to the deskbar kit and the host.
//
// A connection carries one request and its answer. Each is a frame: the
// length of a flattened BMessage as four little-endian bytes, then the
// message (BMessage::Flatten's own versioned form). No frame is longer than
// kDeskbarFrameLimit. Every request and answer carries the protocol version
// in kDeskbarProtocolField; an answer carries the outcome in
// kDeskbarErrorField (a status_t) and its results beside it.
//
// Requests and their fields:
//   kDeskbarAddItem     "path" (absolute path of the add-on file)
//                       -> "id" (int32), "problem" (string: added, but
//                          something went wrong beside it, such as
//                          remembering it)
//   kDeskbarHasItem     "name" -> "exists" (bool)
//   kDeskbarRemoveItem  "name"
//   kDeskbarListItems   -> "name" (one string per item, in the order added),
//                          "aside" (one path per remembered file set aside)
//   kDeskbarQuit        the host ends in order, forgetting nothing
// Answers to what the host cannot read: B_BAD_DATA (not a frame, too long,
// cut short, not a message), B_MISMATCHED_VALUES (another version),
// B_UNSUPPORTED (unknown request), B_BAD_VALUE (a field missing or wrong),
// B_CANCELED (the host is ending), B_BUSY (every place is taken: try again).
#ifndef _DESKBAR_PROTOCOL_H
#define _DESKBAR_PROTOCOL_H

#include <chrono>
#include <cstddef>
#include <string>

#include <SupportDefs.h>

class BMessage;

// The milliseconds poll() may wait before `deadline`, rounded up so that a
// wait never turns into a busy loop; 0 once it has passed.
int poll_milliseconds_until(std::chrono::steady_clock::time_point deadline);

constexpr int32 kDeskbarProtocolVersion = 1;
constexpr size_t kDeskbarFrameHeaderSize = 4;
constexpr size_t kDeskbarFrameLimit = 64 * 1024;

enum : uint32 {
	kDeskbarAddItem = 'DBad',
	kDeskbarHasItem = 'DBhs',
	kDeskbarRemoveItem = 'DBrm',
	kDeskbarListItems = 'DBls',
	kDeskbarQuit = 'DBqt',
	kDeskbarAnswer = 'DBan',
};

extern const char* const kDeskbarProtocolField; // int32
extern const char* const kDeskbarErrorField;    // int32 (status_t)
extern const char* const kDeskbarPathField;     // string
extern const char* const kDeskbarNameField;     // string
extern const char* const kDeskbarIdField;       // int32
extern const char* const kDeskbarExistsField;   // bool
extern const char* const kDeskbarSetAsideField; // string
extern const char* const kDeskbarProblemField;  // string

// A request or an answer of this version, with no other field yet.
BMessage deskbar_request(uint32 what);
BMessage deskbar_answer(status_t error);

// Header and message, ready to send. B_BAD_VALUE when the message does not
// fit in a frame.
status_t deskbar_encode_frame(const BMessage& message, std::string* frame);
// The length a header announces. B_BAD_DATA for an empty message or one
// beyond the limit.
status_t deskbar_frame_length(const char* header, size_t* length);
// The message of a frame's body. B_BAD_DATA when it is not one;
// B_MISMATCHED_VALUES when it is of another protocol version.
status_t deskbar_decode_body(const char* body, size_t length, BMessage* message);

// A short English phrase for a status a request may end with ("no such
// file", "the host did not answer in time").
const char* deskbar_status_text(status_t status);

#endif // _DESKBAR_PROTOCOL_H
