// SPDX-License-Identifier: MIT
// The codes the meter's view and its preferences window send each other.
#ifndef METER_MESSAGES_H
#define METER_MESSAGES_H

#include <SupportDefs.h>

// To the view: a colour (also the colour control's own report), a width,
// the defaults back, and the window's frame as it closes.
const uint32 kColorMessage = 'nscc';
const uint32 kWidthMessage = 'nsiw';
const uint32 kResetMessage = 'rese';
const uint32 kWindowClosedMessage = 'pwd';

#endif // METER_MESSAGES_H
