// SPDX-License-Identifier: MIT
#include <Rect.h>

#include <algorithm>
#include <cmath>

// Does the arithmetic of points and rectangles on float edges that count as part of the rectangle.
// The inset and offset methods change the object and return it for chaining, while their Copy
// forms work on a copy. Edges are not put back in order, so a result may have its right edge below
// its left.
const BPoint B_ORIGIN(0, 0);


void
BPoint::ConstrainTo(BRect rect)
{
	// std::clamp() needs an upper bound no lower than the lower one; std::max() ensures that, and
	// a rectangle with crossed edges pins the point to left or top.
	x = std::clamp(x, rect.left, std::max(rect.left, rect.right));
	y = std::clamp(y, rect.top, std::max(rect.top, rect.bottom));
}


int32
BRect::IntegerWidth() const
{
	// The distance between the edges, rounded up: 0 to 9 gives 9, and 0 to 9.2 gives 10.
	return static_cast<int32>(std::ceil(right - left));
}


int32
BRect::IntegerHeight() const
{
	return static_cast<int32>(std::ceil(bottom - top));
}


bool
BRect::Contains(BPoint point) const
{
	return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}


bool
BRect::Contains(BRect rect) const
{
	return rect.left >= left && rect.right <= right && rect.top >= top && rect.bottom <= bottom;
}


bool
BRect::Intersects(BRect rect) const
{
	if (!IsValid() || !rect.IsValid())
		return false;
	// Rectangles that only share an edge intersect, as the comparisons are strict.
	return !(rect.right < left || rect.left > right || rect.bottom < top || rect.top > bottom);
}


BRect&
BRect::InsetBy(float dx, float dy)
{
	// Insetting 0 to 10 by 2 gives 2 to 8, but by 6 it gives 6 to 4; negative values enlarge.
	left += dx;
	right -= dx;
	top += dy;
	bottom -= dy;
	return *this;
}


BRect&
BRect::OffsetBy(float dx, float dy)
{
	left += dx;
	right += dx;
	top += dy;
	bottom += dy;
	return *this;
}


BRect&
BRect::OffsetTo(float x, float y)
{
	// right and bottom go first, because they need the old left and top.
	right += x - left;
	bottom += y - top;
	left = x;
	top = y;
	return *this;
}


BRect
BRect::InsetByCopy(float dx, float dy) const
{
	BRect copy = *this;
	return copy.InsetBy(dx, dy);
}


BRect
BRect::OffsetByCopy(float dx, float dy) const
{
	BRect copy = *this;
	return copy.OffsetBy(dx, dy);
}


BRect
BRect::OffsetToCopy(float x, float y) const
{
	BRect copy = *this;
	return copy.OffsetTo(x, y);
}


BRect
BRect::operator&(BRect other) const
{
	// Separate spans cross over: 0 to 4 and 6 to 9 give left 6 and right 4.
	return BRect(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
		std::min(bottom, other.bottom));
}


BRect
BRect::operator|(BRect other) const
{
	// An invalid rectangle adds nothing to a union, so it can serve as the starting value when
	// gathering several.
	if (!IsValid())
		return other;
	if (!other.IsValid())
		return *this;
	return BRect(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
		std::max(bottom, other.bottom));
}
