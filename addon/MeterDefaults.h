// SPDX-License-Identifier: MIT
// The meter's defaults: what the settings start from, and what both reset
// paths (the view's 'rese' and the preferences window's button) go back to.
#ifndef _METER_DEFAULTS_H
#define _METER_DEFAULTS_H

#include <Rect.h>
#include <SupportDefs.h>

// In coordinate units, one less than the icon's width in pixels: the width
// the meter takes where the settings hold none, and the one both resets go
// back to. 8 (a 9-pixel icon) while that gives every bar an inside; on a
// machine with more processors than that shows, the least width at which
// each bar keeps one pixel column of load between its frame lines (two
// units a bar: 10 for five processors, 16 for eight or more).
int32 default_icon_width();
// Packed 0xRRGGBBAA.
const int32 kDefaultFrameColor = 0x20202000;
const int32 kDefaultIdleColor = 0x20402000;
const int32 kDefaultActiveColor = 0x20C02000;
// The preferences window's frame; neither reset touches it.
const BRect kDefaultPrefsRect(100, 100, 390, 230);

#endif // _METER_DEFAULTS_H
