// SPDX-License-Identifier: MIT
#include "DrawingSurface.h"

#include <algorithm>
#include <vector>

#include "DrawingObserver.h"


// Several observers heard as one. A drawing call reaches them in the order
// they were added; none of them may add or remove observers while it is
// being told of one.
class DrawingSurface::Observers : public DrawingObserver {
public:
	std::vector<DrawingObserver*> list;

	// Two packs, because the parameter types of the method and the types of the arguments are
	// deduced separately: a const pattern& parameter and a plain pattern argument would clash in a
	// single pack.
	template <typename... Params, typename... Args>
	void _TellAll(void (DrawingObserver::*call)(Params...), const Args&... args)
	{
		// This walks the live list, so a change to it from inside a call would invalidate the
		// loop's iterators.
		for (DrawingObserver* observer : list)
			(observer->*call)(args...);
	}

	void DrawingModeSet(const BView* view, drawing_mode mode) override
	{
		_TellAll(&DrawingObserver::DrawingModeSet, view, mode);
	}

	void HighColorSet(const BView* view, rgb_color color) override
	{
		_TellAll(&DrawingObserver::HighColorSet, view, color);
	}

	void LowColorSet(const BView* view, rgb_color color) override
	{
		_TellAll(&DrawingObserver::LowColorSet, view, color);
	}

	void RectStroked(const BView* view, BRect rect, const pattern& p) override
	{
		_TellAll(&DrawingObserver::RectStroked, view, rect, p);
	}

	void RectFilled(const BView* view, BRect rect, const pattern& p) override
	{
		_TellAll(&DrawingObserver::RectFilled, view, rect, p);
	}

	void LineStroked(const BView* view, BPoint start, BPoint end, const pattern& p) override
	{
		_TellAll(&DrawingObserver::LineStroked, view, start, end, p);
	}

	void EllipseStroked(const BView* view, BRect rect, const pattern& p) override
	{
		_TellAll(&DrawingObserver::EllipseStroked, view, rect, p);
	}

	void EllipseFilled(const BView* view, BRect rect, const pattern& p) override
	{
		_TellAll(&DrawingObserver::EllipseFilled, view, rect, p);
	}

	void RectInverted(const BView* view, BRect rect) override
	{
		_TellAll(&DrawingObserver::RectInverted, view, rect);
	}

	void StringDrawn(const BView* view, const char* string, int32 length, BPoint where) override
	{
		_TellAll(&DrawingObserver::StringDrawn, view, string, length, where);
	}

	void Invalidated(const BView* view, BRect rect) override
	{
		_TellAll(&DrawingObserver::Invalidated, view, rect);
	}
};


DrawingSurface::DrawingSurface(Framebuffer& target) :
	fPainter(target),
	fObservers(std::make_unique<Observers>())
{
}


DrawingSurface::~DrawingSurface()
{
	// The list is emptied before anyone is told. An observer that calls RemoveObserver from
	// SurfaceDeleted then finds nothing to erase and cannot disturb this loop.
	std::vector<DrawingObserver*> observers;
	observers.swap(fObservers->list);
	fObserver = nullptr;
	for (DrawingObserver* observer : observers)
		observer->SurfaceDeleted(this);
}


Painter*
DrawingSurface::PainterFor(BPoint origin, BRect visible)
{
	// With columns 0 to 99 visible and an update of 50 to 149, only 50 to 99 may be drawn. Areas
	// that do not meet give an invalid rect.
	BRect clip = fInUpdate ? visible & fUpdateArea : visible;
	if (!clip.IsValid())
		return nullptr;
	// There is one painter for all views, so the pointer returned serves this view only until the
	// next call sets another origin and clip.
	fPainter.SetOrigin(origin);
	fPainter.SetClip(clip);
	return &fPainter;
}


void
DrawingSurface::Drawn(const PixelRect& pixels)
{
	// Cut to the painter's current clip, so this must be called before PainterFor sets the painter
	// up for another view.
	fDrawn = fDrawn.Union(pixels.Intersect(fPainter.Clip()));
}


PixelRect
DrawingSurface::TakeDrawn()
{
	PixelRect drawn = fDrawn;
	fDrawn = PixelRect();
	return drawn;
}


void
DrawingSurface::LimitToUpdate(BRect area)
{
	// Updates do not nest: a second call replaces the area, and one EndUpdate() lifts the limit.
	fInUpdate = true;
	fUpdateArea = area;
}


void
DrawingSurface::EndUpdate()
{
	fInUpdate = false;
}


void
DrawingSurface::AddObserver(DrawingObserver* observer)
{
	std::vector<DrawingObserver*>& list = fObservers->list;
	if (observer == nullptr || std::find(list.begin(), list.end(), observer) != list.end())
		return;
	list.push_back(observer);
	// A lone observer is called directly; from the second on, calls go through the fan-out.
	fObserver = list.size() == 1 ? list.front() : fObservers.get();
}


void
DrawingSurface::RemoveObserver(DrawingObserver* observer)
{
	std::vector<DrawingObserver*>& list = fObservers->list;
	// An observer that was never added is simply not found, and the list stays as it is.
	list.erase(std::remove(list.begin(), list.end(), observer), list.end());
	if (list.empty())
		fObserver = nullptr;
	else
		fObserver = list.size() == 1 ? list.front() : fObservers.get();
}


void
DrawingSurface::ViewDetached(const BView* view)
{
	// Over a copy, so that an observer told may remove itself or others.
	const std::vector<DrawingObserver*> observers = fObservers->list;
	const std::vector<DrawingObserver*>& current = fObservers->list;
	for (DrawingObserver* observer : observers) {
		// Only the pointer is compared, since an observer removed by an earlier one may already be
		// deleted. One added during the loop is not told.
		if (std::find(current.begin(), current.end(), observer) != current.end())
			observer->ViewDetached(view);
	}
}
