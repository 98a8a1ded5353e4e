// SPDX-License-Identifier: MIT
// A point in the kits' coordinate space: x grows right, y grows down.
#ifndef _POINT_H
#define _POINT_H

#include <SupportDefs.h>

class BRect;

class BPoint {
public:
	float x = 0;
	float y = 0;

	constexpr BPoint() = default;
	constexpr BPoint(float x, float y) :
		x(x),
		y(y)
	{
	}

	void Set(float newX, float newY)
	{
		x = newX;
		y = newY;
	}
	// Moves the point to the nearest position inside rect.
	void ConstrainTo(BRect rect);

	constexpr BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
	constexpr BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
	constexpr BPoint operator-() const { return BPoint(-x, -y); }
	BPoint& operator+=(const BPoint& o)
	{
		x += o.x;
		y += o.y;
		return *this;
	}
	BPoint& operator-=(const BPoint& o)
	{
		x -= o.x;
		y -= o.y;
		return *this;
	}
	constexpr bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
	constexpr bool operator!=(const BPoint& o) const { return !(*this == o); }
};

extern const BPoint B_ORIGIN;

#endif // _POINT_H
