// SPDX-License-Identifier: MIT
#include "PixelRect.h"

#include <algorithm>
#include <cmath>

#include "Framebuffer.h"


namespace {

// Far enough out that nothing on a screen is near it, and small enough
// that the sum of two clamped coordinates still fits an int32.
constexpr float kCoordinateLimit = float(1 << 29);

} // namespace


PixelRect
PixelRect::Intersect(const PixelRect& other) const
{
	return PixelRect{std::max(left, other.left), std::max(top, other.top),
		std::min(right, other.right), std::min(bottom, other.bottom)};
}


PixelRect
PixelRect::Union(const PixelRect& other) const
{
	if (IsEmpty())
		return other;
	if (other.IsEmpty())
		return *this;
	return PixelRect{std::min(left, other.left), std::min(top, other.top),
		std::max(right, other.right), std::max(bottom, other.bottom)};
}


int32
round_coordinate(float value)
{
	if (std::isnan(value))
		return 0;
	return int32(std::floor(std::clamp(value, -kCoordinateLimit, kCoordinateLimit) + 0.5f));
}


PixelRect
to_pixels(BRect rect)
{
	if (std::isnan(rect.left) || std::isnan(rect.top) || std::isnan(rect.right)
		|| std::isnan(rect.bottom))
		return PixelRect{};
	return PixelRect{round_coordinate(rect.left), round_coordinate(rect.top),
		round_coordinate(rect.right), round_coordinate(rect.bottom)};
}


BRect
to_rect(const PixelRect& pixels)
{
	return BRect(pixels.left, pixels.top, pixels.right, pixels.bottom);
}


PixelRect
frame_pixels(BRect frame)
{
	PixelRect pixels = to_pixels(frame);
	if (pixels.IsEmpty() && !std::isnan(frame.left) && !std::isnan(frame.top)) {
		// Too small (or inside out): one pixel at its left-top.
		pixels.right = pixels.left;
		pixels.bottom = pixels.top;
	}
	pixels.right = std::min(pixels.right, pixels.left + Framebuffer::kMaxSide - 1);
	pixels.bottom = std::min(pixels.bottom, pixels.top + Framebuffer::kMaxSide - 1);
	return pixels;
}


PixelRect
pixel_bounds(int32 width, int32 height)
{
	return PixelRect{0, 0, width - 1, height - 1};
}
