// SPDX-License-Identifier: MIT
// A colour control: four ramps (red, green, blue and grey) to click or drag
// along, and three numeric fields for red, green and blue.
//
// Its value is the colour packed as 0xRRGGBBAA: red in the top byte, then
// green, then blue. The lowest byte is kept as SetValue(int32) last gave it;
// the control's own changes (the ramps, the fields, SetValue(rgb_color))
// never set it to anything but what it was, and a new control starts at 0.
// ValueAsColor() always answers an opaque colour (alpha 255).
//
// Every change the user makes goes through the virtual SetValue, once for
// each new value (each step of a drag, each digit typed), so a subclass sees
// all of them; the message is sent when the mouse is released after a change
// on the ramps and when a field's edit is committed (Enter, or leaving it).
//
// The control sizes itself from its layout (columns x rows of cells, 256 in
// all) and cell size, and keeps that frame. The ramps fill columns x cellSize
// by rows x cellSize pixels inside a one-pixel border at the control's left
// top. Wide layouts stack the four ramps (red, green, blue, grey, from the
// top; levels rise from left to right) with the fields on their right; tall
// ones stand them side by side (levels rise upwards) with the fields below.
// The fields are BTextControls named "_red", "_green" and "_blue".
//
// Lives on its window's thread and locks nothing; the fields are child views
// owned by the view tree.
#ifndef _COLOR_CONTROL_H
#define _COLOR_CONTROL_H

#include <Control.h>

class BTextControl;
class ColorField;

enum color_control_layout {
	B_CELLS_4x64 = 4,
	B_CELLS_8x32 = 8,
	B_CELLS_16x16 = 16,
	B_CELLS_32x8 = 32,
	B_CELLS_64x4 = 64,
};

class BColorControl : public BControl {
public:
	// useOffscreen is accepted and ignored: the control always draws
	// straight into its window. An unknown layout is taken as B_CELLS_32x8;
	// the cell size is kept between 1 and 64.
	BColorControl(BPoint leftTop, color_control_layout layout, float cellSize, const char* name,
		BMessage* message = NULL, bool useOffscreen = false);
	virtual ~BColorControl();

	void SetValue(int32 value) override;
	// Packs red, green and blue (low byte as it is) and calls SetValue(int32).
	void SetValue(rgb_color color);
	rgb_color ValueAsColor() const;

	virtual void SetLayout(color_control_layout layout);
	color_control_layout Layout() const;
	virtual void SetCellSize(float size);
	float CellSize() const;

	void SetEnabled(bool enabled) override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void GetPreferredSize(float* width, float* height) override;

private:
	friend class ColorField;

	enum { kRed, kGreen, kBlue, kGrey, kRampCount };

	void _Layout();
	BRect _RampFrame(int32 ramp) const;
	int32 _RampAt(BPoint where) const;
	int32 _LevelAt(int32 ramp, BPoint where) const;
	int32 _ValueWith(int32 ramp, int32 level) const;
	void _ApplyUserValue(int32 value);
	void _UpdateFields();
	void _FieldEdited(int32 component, bool commit);

	color_control_layout fLayout;
	float fCellSize;
	BRect fRampArea; // inside the ramps' border
	bool fHorizontal = true;
	BTextControl* fFields[3] = {}; // child views, owned by the view tree
	int32 fTrackedRamp = -1;
	bool fChangedWhileTracking = false;
};

#endif // _COLOR_CONTROL_H
