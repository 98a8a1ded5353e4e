// SPDX-License-Identifier: MIT
// An add-on whose entry point builds no view.
#include <View.h>

extern "C" __attribute__((visibility("default"))) BView*
instantiate_deskbar_item()
{
	return NULL;
}
