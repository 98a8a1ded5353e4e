// SPDX-License-Identifier: MIT
// A message: a 32-bit code and named, typed fields, each name holding one or
// more values of one type. Messages are what loopers queue and dispatch.
//
// A message is a plain value owned by whoever holds it; it takes no locks and
// must be used by one thread at a time. Loopers and messengers copy messages
// into their queues, so a sender always keeps (and deletes) its own.
//
// Find...() fills its out-value only when it returns B_OK.
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <memory>

#include <GraphicsDefs.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

class BHandler;
class BMessenger;
class BString;

class BMessage {
public:
	uint32 what = 0;

	BMessage();
	explicit BMessage(uint32 what);
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	// Fields
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = NULL) const;
	// The index-th name holding values of type (B_ANY_TYPE for any type).
	status_t GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
		int32* countFound = NULL) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	status_t MakeEmpty();
	bool HasData(const char* name, type_code type, int32 index = 0) const;
	void PrintToStream() const;

	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
		bool isFixedSize = true, int32 count = 1);
	status_t FindData(const char* name, type_code type, int32 index, const void** data,
		ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
	status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
		ssize_t numBytes);
	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);

	status_t AddBool(const char* name, bool value);
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddString(const char* name, const char* value);
	status_t AddRect(const char* name, BRect value);
	status_t AddPoint(const char* name, BPoint value);
	status_t AddColor(const char* name, rgb_color value);
	status_t AddPointer(const char* name, const void* value);
	status_t AddMessage(const char* name, const BMessage* value);
	status_t AddMessenger(const char* name, const BMessenger& value);

	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindString(const char* name, const char** value) const;
	status_t FindString(const char* name, int32 index, const char** value) const;
	status_t FindRect(const char* name, BRect* value) const;
	status_t FindRect(const char* name, int32 index, BRect* value) const;
	status_t FindPoint(const char* name, BPoint* value) const;
	status_t FindPoint(const char* name, int32 index, BPoint* value) const;
	status_t FindColor(const char* name, rgb_color* value) const;
	status_t FindColor(const char* name, int32 index, rgb_color* value) const;
	status_t FindPointer(const char* name, void** value) const;
	status_t FindPointer(const char* name, int32 index, void** value) const;
	status_t FindMessage(const char* name, BMessage* value) const;
	status_t FindMessage(const char* name, int32 index, BMessage* value) const;
	status_t FindMessenger(const char* name, BMessenger* value) const;
	status_t FindMessenger(const char* name, int32 index, BMessenger* value) const;

	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceString(const char* name, const char* value);
	status_t ReplaceRect(const char* name, BRect value);
	status_t ReplacePoint(const char* name, BPoint value);
	status_t ReplaceColor(const char* name, rgb_color value);
	status_t ReplacePointer(const char* name, const void* value);
	status_t ReplaceMessage(const char* name, const BMessage* value);

	bool HasBool(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasRect(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasColor(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasMessenger(const char* name, int32 index = 0) const;

	// Flattened form: ours, versioned and length-prefixed, little-endian.
	// Unflatten treats its input as hostile: a truncated, oversized or garbled
	// buffer, or one holding more than kMaxFlattenedValues values, gives an
	// error and leaves this message empty. Pointer fields are meaningful only
	// inside the process that flattened them.
	ssize_t FlattenedSize() const;
	// B_NOT_ALLOWED for a message over either limit, which no reader takes.
	status_t Flatten(char* buffer, ssize_t size) const;
	// Reads exactly `size` bytes; the form's own length must match.
	status_t Unflatten(const char* buffer, ssize_t size);

	// Delivery, as the looper that dispatches the message sees it.
	bool WasDelivered() const;
	bool IsSourceWaiting() const { return false; }

	// Largest flattened message Unflatten accepts.
	static constexpr ssize_t kMaxFlattenedSize = 16 * 1024 * 1024;
	// Most values a flattened message may hold, counting every value of every
	// field and those of its nested messages, at any depth. Each field holds
	// at least one value, so this caps the fields too. It keeps what a hostile
	// form costs to read close to its size: each field and value costs some
	// bookkeeping beyond its bytes. Real messages hold a few dozen.
	static constexpr int32 kMaxFlattenedValues = 32768;

private:
	friend class BLooper;
	friend class BMessenger;
	friend struct MessagePrivate;

	struct Data;
	std::unique_ptr<Data> fData;

	// Routing, set by whoever queues the message: the handler token it is
	// addressed to, or -1 for the looper's preferred handler.
	int32 fTargetToken = -1;
	bool fDelivered = false;
};

#endif // _MESSAGE_H
