// SPDX-License-Identifier: MIT
// A mounted volume, named by its device number. Our platform has one tree of
// mounts and find_directory() does not consult a volume, so this is only the
// type the kit's signatures name. A plain value.
#ifndef _VOLUME_H
#define _VOLUME_H

#include <StorageDefs.h>

class BVolume {
public:
	BVolume();
	explicit BVolume(dev_t device);

	status_t InitCheck() const;
	// B_BAD_VALUE for a negative device.
	status_t SetTo(dev_t device);
	void Unset();
	dev_t Device() const;

	bool operator==(const BVolume& other) const;
	bool operator!=(const BVolume& other) const { return !(*this == other); }

private:
	dev_t fDevice;
	status_t fStatus;
};

#endif // _VOLUME_H
