// SPDX-License-Identifier: MIT
#include "DrawingObserver.h"


// Gives each notification an empty body, so none is pure virtual and an override need not call up
// to the base. ViewDetached and SurfaceDeleted are the two that the fan-out in DrawingSurface
// inherits unchanged, because the surface calls the observers one by one for those.
DrawingObserver::~DrawingObserver() = default;
void
DrawingObserver::DrawingModeSet(const BView*, drawing_mode)
{
}
void
DrawingObserver::HighColorSet(const BView*, rgb_color)
{
}
void
DrawingObserver::LowColorSet(const BView*, rgb_color)
{
}
void
DrawingObserver::RectStroked(const BView*, BRect, const pattern&)
{
}
void
DrawingObserver::RectFilled(const BView*, BRect, const pattern&)
{
}
void
DrawingObserver::LineStroked(const BView*, BPoint, BPoint, const pattern&)
{
}
void
DrawingObserver::EllipseStroked(const BView*, BRect, const pattern&)
{
}
void
DrawingObserver::EllipseFilled(const BView*, BRect, const pattern&)
{
}
void
DrawingObserver::RectInverted(const BView*, BRect)
{
}
void
DrawingObserver::StringDrawn(const BView*, const char*, int32, BPoint)
{
}
void
DrawingObserver::Invalidated(const BView*, BRect)
{
}
void
DrawingObserver::ViewDetached(const BView*)
{
}
void
DrawingObserver::SurfaceDeleted(DrawingSurface*)
{
}
