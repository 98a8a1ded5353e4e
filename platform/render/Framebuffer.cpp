// SPDX-License-Identifier: MIT
#include "Framebuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <png.h>

#include <Errors.h>


// Pixels are written and read as words; PNG and X both see their bytes.
static_assert(std::endian::native == std::endian::little,
	"0x00RRGGBB words are laid out as B, G, R, 0 bytes only on little-endian machines");


Framebuffer::Framebuffer(int32 width, int32 height)
{
	// A size that Resize() refuses leaves the new buffer at 0 x 0, and only Width() and Height()
	// show it.
	Resize(width, height);
}


status_t
Framebuffer::Resize(int32 width, int32 height)
{
	if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
		return B_BAD_VALUE;
	if (width == fWidth && height == fHeight)
		return B_OK;

	// The new block is filled before any member changes, so a failed allocation leaves the old
	// buffer whole. make_unique zeroes it, which makes new pixels black.
	std::unique_ptr<uint32[]> pixels;
	if (width > 0 && height > 0)
		pixels = std::make_unique<uint32[]>(size_t(width) * size_t(height));
	const int32 keepWidth = std::min(width, fWidth);
	const int32 keepHeight = std::min(height, fHeight);
	// Row() still steps by the old width here, so fWidth must not change before this loop ends.
	// From 4 x 3 to 2 x 5, two pixels of three rows are kept and rows 3 and 4 stay black.
	for (int32 y = 0; y < keepHeight; y++)
		std::memcpy(pixels.get() + size_t(y) * width, Row(y), size_t(keepWidth) * 4);

	fPixels = std::move(pixels);
	fWidth = width;
	fHeight = height;
	return B_OK;
}


uint32
Framebuffer::PixelAt(int32 x, int32 y) const
{
	if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
		return 0;
	return Row(y)[x];
}


void
Framebuffer::SetPixel(int32 x, int32 y, uint32 value)
{
	if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
		return;
	Row(y)[x] = value;
}


void
Framebuffer::Fill(uint32 value)
{
	std::fill_n(fPixels.get(), size_t(fWidth) * size_t(fHeight), value);
}


void
Framebuffer::CopyFrom(const Framebuffer& other)
{
	if (&other == this)
		return;
	// Dropping the old pixels first leaves Resize() nothing to preserve and avoids holding both
	// blocks at once.
	if (other.fWidth != fWidth || other.fHeight != fHeight) {
		fPixels.reset();
		fWidth = fHeight = 0;
		Resize(other.fWidth, other.fHeight);
	}
	if (fPixels)
		std::memcpy(fPixels.get(), other.fPixels.get(), size_t(fWidth) * fHeight * 4);
}


PixelRect
Framebuffer::CopyChanges(const Framebuffer& source, const PixelRect& wanted)
{
	if (&source == this)
		return PixelRect{};
	const bool resized = source.fWidth != fWidth || source.fHeight != fHeight;
	if (resized)
		Resize(source.fWidth, source.fHeight);
	// Clipped after the resize, so rows and columns are valid in both buffers.
	const PixelRect area = wanted.Intersect(pixel_bounds(fWidth, fHeight));
	PixelRect changed;
	for (int32 y = area.top; y <= area.bottom; y++) {
		const uint32* from = source.Row(y);
		uint32* to = Row(y);
		int32 first = area.left;
		int32 last = area.right;
		// Trims the matching pixels at both ends of the row. If only pixels 3 and 6 differ, 3 to 6
		// are copied, 4 and 5 included. After a resize the whole row of the area counts as
		// changed.
		if (!resized) {
			while (first <= last && from[first] == to[first])
				first++;
			if (first > last)
				continue;
			// Needs no bound: the pixel at first is known to differ, so the loop stops there at
			// the latest.
			while (from[last] == to[last])
				last--;
		}
		std::memcpy(to + first, from + first, size_t(last - first + 1) * sizeof(uint32));
		changed = changed.Union(PixelRect{first, y, last, y});
	}
	return changed;
}


status_t
Framebuffer::WritePNG(const char* path) const
{
	if (path == nullptr || fWidth == 0 || fHeight == 0)
		return B_BAD_VALUE;

	std::vector<png_byte> rgb(size_t(fWidth) * fHeight * 3);
	// Drops the unused top byte: 0x00336699 becomes the bytes 33, 66, 99 in hexadecimal.
	for (size_t i = 0, count = size_t(fWidth) * fHeight; i < count; i++) {
		rgb[i * 3 + 0] = png_byte(fPixels[i] >> 16);
		rgb[i * 3 + 1] = png_byte(fPixels[i] >> 8);
		rgb[i * 3 + 2] = png_byte(fPixels[i]);
	}
	png_image image;
	// libpng's simplified interface requires a zeroed structure with its version set before use.
	std::memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	image.width = png_uint_32(fWidth);
	image.height = png_uint_32(fHeight);
	image.format = PNG_FORMAT_RGB;
	const int ok = png_image_write_to_file(&image, path, 0, rgb.data(), fWidth * 3, nullptr);
	png_image_free(&image);
	return ok ? B_OK : B_ERROR;
}


status_t
Framebuffer::ReadPNG(const char* path)
{
	if (path == nullptr)
		return B_BAD_VALUE;

	png_image image;
	std::memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path)) {
		png_image_free(&image);
		return B_BAD_DATA;
	}
	// Only the header has been read so far, so an oversized image is refused before its pixels are
	// allocated. Comparing unsigned keeps huge sides from turning negative in the casts below.
	if (image.width == 0 || image.height == 0 || image.width > png_uint_32(kMaxSide)
		|| image.height > png_uint_32(kMaxSide)) {
		png_image_free(&image);
		return B_BAD_DATA;
	}
	// BGRA bytes are 0xAARRGGBB words on a little-endian machine: our order
	// once the alpha byte is cleared.
	image.format = PNG_FORMAT_BGRA;
	// Decoding into a separate buffer leaves this one untouched if the pixel data proves bad.
	Framebuffer result(int32(image.width), int32(image.height));
	if (!png_image_finish_read(&image, nullptr, result.Pixels(), result.Width() * 4, nullptr)) {
		png_image_free(&image);
		return B_BAD_DATA;
	}
	// Alpha is cut off, not blended: 0x80336699 becomes 0x00336699.
	for (size_t i = 0, count = size_t(result.Width()) * result.Height(); i < count; i++)
		result.fPixels[i] &= 0x00ffffff;
	*this = std::move(result);
	return B_OK;
}
