// SPDX-License-Identifier: MIT
// A window's pixels in memory: 32-bit 0x00RRGGBB, row after row.
//
// That is the order an X TrueColor visual of depth 24 keeps on a little-endian
// machine, so the display backend copies rows to the screen unchanged. The
// framebuffer owns its pixels. It has no lock: the thread of the window that
// owns it draws into it, and the display backend only reads from it inside
// DisplayWindow::Present(), which that same thread calls.
#ifndef _FRAMEBUFFER_H
#define _FRAMEBUFFER_H

#include <memory>

#include <GraphicsDefs.h>
#include <SupportDefs.h>

#include <PixelRect.h>

class Framebuffer {
public:
	// The largest side we accept; bigger requests fail with B_BAD_VALUE.
	static constexpr int32 kMaxSide = 16384;

	Framebuffer() = default;
	Framebuffer(int32 width, int32 height);

	Framebuffer(const Framebuffer&) = delete;
	Framebuffer& operator=(const Framebuffer&) = delete;
	Framebuffer(Framebuffer&&) = default;
	Framebuffer& operator=(Framebuffer&&) = default;

	// Changes the size, keeping the pixels of the part both sizes share; new
	// pixels are black. A negative or too large side leaves the buffer as it
	// was and returns B_BAD_VALUE; 0 x 0 is a valid empty buffer.
	status_t Resize(int32 width, int32 height);

	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }
	// Pixels from one row to the next (equal to the width).
	int32 Stride() const { return fWidth; }
	uint32* Pixels() { return fPixels.get(); }
	const uint32* Pixels() const { return fPixels.get(); }
	uint32* Row(int32 y) { return fPixels.get() + size_t(y) * size_t(fWidth); }
	const uint32* Row(int32 y) const { return fPixels.get() + size_t(y) * size_t(fWidth); }

	// Out-of-range reads answer 0; out-of-range writes are ignored.
	uint32 PixelAt(int32 x, int32 y) const;
	void SetPixel(int32 x, int32 y, uint32 value);
	void Fill(uint32 value);
	// Copies the other buffer's pixels and size.
	void CopyFrom(const Framebuffer& other);
	// Makes area of this buffer what it is in source, taking source's size
	// first where it differs, and answers the smallest rectangle holding
	// every pixel it changed: empty when area matched already, all of area
	// (within the buffer) after a change of size.
	PixelRect CopyChanges(const Framebuffer& source, const PixelRect& area);

	// PNG files (8-bit RGB). Reading replaces this buffer's size and pixels
	// and accepts any PNG that libpng can expand to RGB(A); alpha is dropped.
	status_t WritePNG(const char* path) const;
	status_t ReadPNG(const char* path);

	static constexpr uint32 Pack(rgb_color c)
	{
		return (uint32(c.red) << 16) | (uint32(c.green) << 8) | uint32(c.blue);
	}
	static constexpr rgb_color Unpack(uint32 p)
	{
		return rgb_color{uint8(p >> 16), uint8(p >> 8), uint8(p), 255};
	}

private:
	int32 fWidth = 0;
	int32 fHeight = 0;
	std::unique_ptr<uint32[]> fPixels;
};

#endif // _FRAMEBUFFER_H
