// SPDX-License-Identifier: MIT
#include <Volume.h>


// Holds a device number with a status that tells whether it counts; the number is -1 whenever the
// status is not B_OK.
BVolume::BVolume() :
	fDevice(static_cast<dev_t>(-1)),
	fStatus(B_NO_INIT)
{
}


BVolume::BVolume(dev_t device) :
	BVolume()
{
	SetTo(device);
}


status_t
BVolume::InitCheck() const
{
	return fStatus;
}


status_t
BVolume::SetTo(dev_t device)
{
	// The signed cast makes a device of -1 show as negative even where dev_t is unsigned.
	if (static_cast<int64>(device) < 0) {
		Unset();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	fDevice = device;
	fStatus = B_OK;
	return B_OK;
}


void
BVolume::Unset()
{
	fDevice = static_cast<dev_t>(-1);
	fStatus = B_NO_INIT;
}


dev_t
BVolume::Device() const
{
	return fDevice;
}


bool
BVolume::operator==(const BVolume& other) const
{
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fDevice == other.fDevice;
}
