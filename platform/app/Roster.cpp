// SPDX-License-Identifier: MIT
#include <Roster.h>


// Sets the ids to -1 and zeroes the flags and signature.
app_info::app_info() :
	thread(-1),
	team(-1),
	port(-1),
	flags(0),
	signature()
{
}


app_info::~app_info() = default;
