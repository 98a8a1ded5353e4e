// SPDX-License-Identifier: MIT
// Where the well-known directories are.
//
// On our platform the user's settings directory is $XDG_CONFIG_HOME when that
// is set to an absolute path, and ~/.config otherwise, as the XDG base
// directory convention has it. It always exists on the kit's home system, so
// we create it (mode 0700) whenever it is missing, whatever create says.
#ifndef _FIND_DIRECTORY_H
#define _FIND_DIRECTORY_H

#include <StorageDefs.h>

class BPath;
class BVolume;

enum directory_which {
	B_USER_DIRECTORY = 3000,
	B_USER_CONFIG_DIRECTORY = 3001,
	B_USER_SETTINGS_DIRECTORY = 3006,
};

// Fills path and returns B_OK. B_BAD_VALUE for a directory we do not know.
// When the directory cannot be made (a regular file stands in its way, or
// permission is lacking) path is still filled with where it would be, and the
// error is returned. volume is not consulted.
status_t find_directory(directory_which which, BPath* path, bool create = false,
	BVolume* volume = NULL);

#endif // _FIND_DIRECTORY_H
