// SPDX-License-Identifier: MIT
#include "DeskbarProtocol.h"

#include <climits>

#include <Deskbar.h>
#include <Errors.h>
#include <Message.h>


// Converts BMessages to length-prefixed frames and back, and gives both ends of the socket the
// same field names, version stamp and status phrases. A sender starts from deskbar_request or
// deskbar_answer, adds its fields and encodes the result. A receiver reads the header, takes the
// body's length from deskbar_frame_length, reads that many bytes and passes them to
// deskbar_decode_body. The length is checked before a buffer is sized from it. Nothing here does
// socket I/O or keeps state.
const char* const kDeskbarProtocolField = "protocol";
const char* const kDeskbarErrorField = "error";
const char* const kDeskbarPathField = "path";
const char* const kDeskbarNameField = "name";
const char* const kDeskbarIdField = "id";
const char* const kDeskbarExistsField = "exists";
const char* const kDeskbarSetAsideField = "aside";
const char* const kDeskbarProblemField = "problem";


BMessage
deskbar_request(uint32 what)
{
	BMessage request(what);
	request.AddInt32(kDeskbarProtocolField, kDeskbarProtocolVersion);
	return request;
}


BMessage
deskbar_answer(status_t error)
{
	BMessage answer(kDeskbarAnswer);
	answer.AddInt32(kDeskbarProtocolField, kDeskbarProtocolVersion);
	answer.AddInt32(kDeskbarErrorField, error);
	return answer;
}


status_t
deskbar_encode_frame(const BMessage& message, std::string* frame)
{
	const ssize_t size = message.FlattenedSize();
	// The limit counts the message alone, so the longest frame is 65536 + 4 bytes.
	if (size <= 0 || static_cast<size_t>(size) > kDeskbarFrameLimit)
		return B_BAD_VALUE;
	frame->assign(kDeskbarFrameHeaderSize + static_cast<size_t>(size), '\0');
	const uint32 length = static_cast<uint32>(size);
	// Shifting gives the same bytes on any machine: a length of 300 (0x12c) is sent as 2c 01 00
	// 00.
	for (size_t i = 0; i < kDeskbarFrameHeaderSize; i++)
		(*frame)[i] = static_cast<char>((length >> (8 * i)) & 0xff);
	// Flattens straight into the string behind the header. If this fails, the frame already holds
	// a header, so callers must go by the status.
	return message.Flatten(frame->data() + kDeskbarFrameHeaderSize, size);
}


status_t
deskbar_frame_length(const char* header, size_t* length)
{
	uint32 value = 0;
	// The cast through uint8 matters where char is signed: a byte of 0x80 would otherwise extend
	// to 0xffffff80 and overwrite the higher bytes.
	for (size_t i = 0; i < kDeskbarFrameHeaderSize; i++)
		value |= static_cast<uint32>(static_cast<uint8>(header[i])) << (8 * i);
	// A length of 65536 still passes and 65537 does not. On failure *length is left as it was.
	if (value == 0 || value > kDeskbarFrameLimit)
		return B_BAD_DATA;
	*length = value;
	return B_OK;
}


status_t
deskbar_decode_body(const char* body, size_t length, BMessage* message)
{
	if (length > kDeskbarFrameLimit
		|| message->Unflatten(body, static_cast<ssize_t>(length)) != B_OK)
		return B_BAD_DATA;
	int32 version = 0;
	// A message without a version field counts as another version, not as bad data. By now the
	// message has been filled in, even when this returns an error.
	if (message->FindInt32(kDeskbarProtocolField, &version) != B_OK
		|| version != kDeskbarProtocolVersion)
		return B_MISMATCHED_VALUES;
	return B_OK;
}


const char*
deskbar_status_text(status_t status)
{
	switch (status) {
		case B_OK:
			return "done";
		case B_ENTRY_NOT_FOUND:
			return "no such file";
		case B_DESKBAR_NOT_AN_ADD_ON:
			return "not a shared library that can be loaded";
		case B_DESKBAR_NO_ENTRY_POINT:
			return "the library has no instantiate_deskbar_item";
		case B_DESKBAR_NO_VIEW:
			return "instantiate_deskbar_item returned no view";
		case B_DESKBAR_UNNAMED_VIEW:
			return "the add-on's view has no name";
		case B_DESKBAR_NOT_A_FILE:
			return "not a regular file";
		case B_DESKBAR_UNSAFE_FILE:
			return "the file or its folder may be changed by another user";
		case B_DESKBAR_ADD_ON_THREW:
			return "the add-on threw an exception while making its view";
		case B_BUSY:
			return "the Deskbar host is busy; try again";
		case B_NAME_IN_USE:
			return "the tray holds an item of that name already";
		case B_NAME_NOT_FOUND:
			return "the tray holds no item of that name";
		case B_TIMED_OUT:
			return "the Deskbar host did not answer in time";
		case B_LAUNCH_FAILED:
			return "no Deskbar host could be started";
		case B_BAD_REPLY:
			return "what listens on the Deskbar's socket is not a Deskbar host";
		case B_MISMATCHED_VALUES:
			return "the Deskbar host speaks another version of the protocol";
		case B_PERMISSION_DENIED:
			return "permission denied";
		case B_BAD_DATA:
			return "the request could not be read";
		case B_UNSUPPORTED:
			return "the host does not know that request";
		case B_BAD_VALUE:
			return "a field of the request is missing or wrong";
		case B_CANCELED:
			return "the Deskbar host is ending";
		case B_NAME_TOO_LONG:
			return "a path is too long";
		case B_NO_MEMORY:
			return "out of memory";
		default:
			return "failed";
	}
}


int
poll_milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
	const auto left = deadline - std::chrono::steady_clock::now();
	if (left <= std::chrono::steady_clock::duration::zero())
		return 0;
	// With 300 microseconds left this gives 1, where truncation would give 0 and make poll()
	// return at once. The clamp below keeps a far deadline within the int that poll() takes.
	const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
	return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}
