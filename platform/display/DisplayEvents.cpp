// SPDX-License-Identifier: MIT
#include "DisplayEvents.h"

#include <ctime>

#include <AppDefs.h>


// Builds the messages that carry input and window changes to a window's sink. Mouse events go
// through mouse_message() and key events through key_message(), so a press and its release hold
// the same base fields and each public builder adds just what differs. The timed builders pass
// their time through event_time(), which keeps a caller's time and fills in the monotonic clock
// for a negative one. Updates and quit requests carry no time.
bigtime_t
display_event_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// The cast comes first so that the product is 64 bits wide; 12 s and 345678901 ns give
	// 12345678, the rest of the division being dropped.
	return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


static bigtime_t
event_time(bigtime_t when)
{
	// Zero counts as a real time; only a negative value, the builders' default, asks for the
	// clock.
	return when >= 0 ? when : display_event_time();
}


static BMessage
mouse_message(uint32 what, BPoint where, BPoint screenWhere, int32 buttons, int32 modifiers,
	bigtime_t when)
{
	BMessage message(what);
	message.AddInt64("when", event_time(when));
	message.AddPoint("where", where);
	message.AddPoint("screen_where", screenWhere);
	message.AddInt32("buttons", buttons);
	message.AddInt32("modifiers", modifiers);
	return message;
}


BMessage
MakeMouseDown(BPoint where, BPoint screenWhere, int32 buttons, int32 clicks, int32 modifiers,
	bigtime_t when)
{
	BMessage message = mouse_message(B_MOUSE_DOWN, where, screenWhere, buttons, modifiers, when);
	message.AddInt32("clicks", clicks);
	return message;
}


BMessage
MakeMouseUp(BPoint where, BPoint screenWhere, int32 buttons, int32 modifiers, bigtime_t when)
{
	return mouse_message(B_MOUSE_UP, where, screenWhere, buttons, modifiers, when);
}


BMessage
MakeMouseMoved(BPoint where, BPoint screenWhere, int32 buttons, int32 modifiers, int32 transit,
	bigtime_t when)
{
	BMessage message = mouse_message(B_MOUSE_MOVED, where, screenWhere, buttons, modifiers, when);
	// A left-out field makes a receiver's lookup fail, which it can tell apart from any real
	// transit value.
	if (transit >= 0)
		message.AddInt32("be:transit", transit);
	return message;
}


static BMessage
key_message(uint32 what, const char* bytes, int32 key, int32 modifiers, int32 rawChar,
	bigtime_t when)
{
	// An empty string still has its terminator, so bytes[0] below can be read and gives 0.
	if (bytes == nullptr)
		bytes = "";
	BMessage message(what);
	message.AddInt64("when", event_time(when));
	message.AddString("bytes", bytes);
	message.AddInt8("byte", int8(bytes[0]));
	message.AddInt32("key", key);
	message.AddInt32("modifiers", modifiers);
	// Going through uint8 keeps a UTF-8 lead byte positive: for "é" (0xC3 0xA9) "byte" holds -61
	// but "raw_char" 195.
	message.AddInt32("raw_char", rawChar >= 0 ? rawChar : int32(uint8(bytes[0])));
	return message;
}


BMessage
MakeKeyDown(const char* bytes, int32 key, int32 modifiers, int32 rawChar, bigtime_t when)
{
	return key_message(B_KEY_DOWN, bytes, key, modifiers, rawChar, when);
}


BMessage
MakeKeyUp(const char* bytes, int32 key, int32 modifiers, int32 rawChar, bigtime_t when)
{
	return key_message(B_KEY_UP, bytes, key, modifiers, rawChar, when);
}


BMessage
MakeUpdate(BRect rect)
{
	BMessage message(_UPDATE_);
	message.AddRect("rect", rect);
	return message;
}


BMessage
MakeQuitRequested()
{
	return BMessage(B_QUIT_REQUESTED);
}


BMessage
MakeWindowMoved(BPoint leftTop, bigtime_t when)
{
	BMessage message(B_WINDOW_MOVED);
	message.AddInt64("when", event_time(when));
	message.AddPoint("where", leftTop);
	return message;
}


BMessage
MakeWindowResized(float width, float height, bigtime_t when)
{
	BMessage message(B_WINDOW_RESIZED);
	message.AddInt64("when", event_time(when));
	message.AddFloat("width", width);
	message.AddFloat("height", height);
	return message;
}


BMessage
MakeWindowActivated(bool active, bigtime_t when)
{
	BMessage message(B_WINDOW_ACTIVATED);
	message.AddInt64("when", event_time(when));
	message.AddBool("active", active);
	return message;
}


BMessage
MakeTrayDockChanged(bool docked, bigtime_t when)
{
	BMessage message(kTrayDockChanged);
	message.AddInt64("when", event_time(when));
	message.AddBool("docked", docked);
	return message;
}
