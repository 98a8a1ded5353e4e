// SPDX-License-Identifier: MIT
#include "HostTray.h"

#include <algorithm>

#include <Message.h>
#include <Window.h>


HostTray::HostTray(BRect screen) :
	fScreen(screen)
{
}


BPoint
HostTray::Place(int32 id, BWindow* window, float width, float height)
{
	// A view that made itself smaller than nothing still takes a pixel.
	width = std::max(width, 0.0f);
	height = std::max(height, 0.0f);
	std::lock_guard<std::mutex> lock(fLock);
	auto slot = std::find_if(fSlots.begin(), fSlots.end(),
		[id](const Slot& candidate) { return candidate.id == id; });
	if (slot == fSlots.end()) {
		fSlots.push_back(Slot{id, BMessenger(window), width, height, BPoint(-1, -1)});
		slot = fSlots.end() - 1;
	} else {
		slot->width = width;
		slot->height = height;
	}
	_Layout(id);
	for (const Slot& placed : fSlots) {
		if (placed.id == id)
			return placed.where;
	}
	return BPoint(0, 0);
}


void
HostTray::Remove(int32 id)
{
	std::lock_guard<std::mutex> lock(fLock);
	const auto slot = std::find_if(fSlots.begin(), fSlots.end(),
		[id](const Slot& candidate) { return candidate.id == id; });
	if (slot == fSlots.end())
		return;
	fSlots.erase(slot);
	_Layout(-1);
}


// Right to left from the screen's right edge. The caller moves itself; the
// others are told, and only when their place changed.
void
HostTray::_Layout(int32 caller)
{
	float right = fScreen.right;
	for (auto slot = fSlots.rbegin(); slot != fSlots.rend(); ++slot) {
		const BPoint where(right - slot->width, fScreen.bottom - slot->height);
		right = where.x - 1 - kSpacing;
		if (where == slot->where)
			continue;
		slot->where = where;
		if (slot->id == caller)
			continue;
		BMessage move(kHostTrayMoveTo);
		move.AddPoint("where", where);
		slot->window.SendMessage(&move);
	}
}
