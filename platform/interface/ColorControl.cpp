// SPDX-License-Identifier: MIT
#include <ColorControl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Message.h>
#include <TextControl.h>
#include <TextView.h>

#include "ControlLook.h"

namespace {

constexpr float kDefaultCellSize = 6;
constexpr float kMaxCellSize = 64;
// Between the ramps and the fields, between the fields' label and number.
constexpr float kFieldsGap = 6;
constexpr float kFieldDividerGap = 4;
// Widest label column and number part the fields take, so that the control
// keeps to its usual width whatever the font measures.
constexpr float kMaxLabelWidth = 36;
constexpr float kMaxNumberWidth = 30;
constexpr int32 kFieldMaxBytes = 3;

const char* const kFieldNames[3] = {"_red", "_green", "_blue"};
const char* const kFieldLabels[3] = {"Red:", "Green:", "Blue:"};

constexpr int32 kShift[3] = {24, 16, 8};


int32
Component(int32 value, int32 component)
{
	return static_cast<int32>((static_cast<uint32>(value) >> kShift[component]) & 0xFF);
}


int32
WithComponent(int32 value, int32 component, int32 level)
{
	uint32 mask = 0xFFu << kShift[component];
	uint32 bits = static_cast<uint32>(std::clamp(level, 0, 255)) << kShift[component];
	return static_cast<int32>((static_cast<uint32>(value) & ~mask) | bits);
}


// The number a field shows; an empty field or one without leading digits
// reads as 0, anything above 255 as 255.
int32
ParseLevel(const char* text, bool* empty)
{
	*empty = text == nullptr || text[0] == '\0';
	if (*empty)
		return 0;
	long value = std::strtol(text, nullptr, 10);
	return static_cast<int32>(std::clamp(value, 0L, 255L));
}

}


// A numeric field of the colour control. Its reports go straight to the
// control (its parent, on the same thread) rather than through the queue, so
// each keystroke takes effect before the next one is handled.
class ColorField : public BTextControl {
public:
	ColorField(int32 component) :
		BTextControl(BRect(0, 0, 40, 15), kFieldNames[component], kFieldLabels[component], "0",
			new BMessage(), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
		fComponent(component)
	{
		SetModificationMessage(new BMessage());
	}

	status_t Invoke(BMessage* message) override
	{
		BColorControl* owner = dynamic_cast<BColorControl*>(Parent());
		if (owner == nullptr)
			return B_ERROR;
		owner->_FieldEdited(fComponent, message == nullptr || message != ModificationMessage());
		return B_OK;
	}

private:
	int32 fComponent;
};


BColorControl::BColorControl(BPoint leftTop, color_control_layout layout, float cellSize,
	const char* name, BMessage* message, bool /*useOffscreen*/) :
	BControl(BRect(leftTop, leftTop), name, NULL, message, B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW),
	fLayout(B_CELLS_32x8),
	fCellSize(kDefaultCellSize)
{
	for (int32 i = 0; i < 3; i++) {
		fFields[i] = new ColorField(i);
		BTextView* text = fFields[i]->TextView();
		for (uint32 c = 0; c < 256; c++) {
			if (c < '0' || c > '9')
				text->DisallowChar(c);
		}
		text->SetMaxBytes(kFieldMaxBytes);
		AddChild(fFields[i]);
	}
	SetLayout(layout);
	SetCellSize(cellSize);
}


BColorControl::~BColorControl() = default;


// #pragma mark - value


void
BColorControl::SetValue(int32 value)
{
	BControl::SetValue(value);
	_UpdateFields();
}


void
BColorControl::SetValue(rgb_color color)
{
	int32 value = Value();
	value = WithComponent(value, 0, color.red);
	value = WithComponent(value, 1, color.green);
	value = WithComponent(value, 2, color.blue);
	SetValue(value);
}


rgb_color
BColorControl::ValueAsColor() const
{
	int32 value = Value();
	return make_color(static_cast<uint8>(Component(value, 0)),
		static_cast<uint8>(Component(value, 1)), static_cast<uint8>(Component(value, 2)), 255);
}


// Fields that already read as the right number are left alone, so a field
// being typed in ("07", or empty for a moment) keeps its text and caret.
void
BColorControl::_UpdateFields()
{
	for (int32 i = 0; i < 3; i++) {
		if (fFields[i] == nullptr)
			continue;
		bool empty;
		int32 shown = ParseLevel(fFields[i]->Text(), &empty);
		int32 level = Component(Value(), i);
		if (empty || shown != level) {
			char text[8];
			std::snprintf(text, sizeof(text), "%d", static_cast<int>(level));
			fFields[i]->SetText(text);
		}
	}
}


void
BColorControl::_ApplyUserValue(int32 value)
{
	if (value == Value())
		return;
	SetValue(value);
	if (fTrackedRamp >= 0)
		fChangedWhileTracking = true;
}


// #pragma mark - layout


void
BColorControl::SetLayout(color_control_layout layout)
{
	switch (layout) {
		case B_CELLS_4x64:
		case B_CELLS_8x32:
		case B_CELLS_16x16:
		case B_CELLS_32x8:
		case B_CELLS_64x4:
			fLayout = layout;
			break;
		default:
			fLayout = B_CELLS_32x8;
			break;
	}
	_Layout();
}


color_control_layout
BColorControl::Layout() const
{
	return fLayout;
}


void
BColorControl::SetCellSize(float size)
{
	if (!(size >= 1))
		size = 1;
	fCellSize = std::floor(std::min(size, kMaxCellSize));
	_Layout();
}


float
BColorControl::CellSize() const
{
	return fCellSize;
}


// Ramps fill columns x rows cells inside a one-pixel border. Wide layouts
// stack the ramps and put the fields on their right; tall ones stand the
// ramps side by side with the fields below.
void
BColorControl::_Layout()
{
	float columns = static_cast<float>(fLayout);
	float rows = 256 / columns;
	float rampWidth = columns * fCellSize;
	float rampHeight = rows * fCellSize;
	fHorizontal = columns >= rows;
	fRampArea = BRect(1, 1, rampWidth, rampHeight);

	font_height fh;
	GetFontHeight(&fh);
	float fieldHeight = std::max(15.0f, std::ceil(fh.ascent + fh.descent) + 3);
	float labelWidth = 0;
	for (const char* label : kFieldLabels)
		labelWidth = std::max(labelWidth, std::ceil(StringWidth(label)));
	float divider = std::min(labelWidth, kMaxLabelWidth) + kFieldDividerGap;
	float number = std::min(kMaxNumberWidth, std::ceil(StringWidth("255")) + 12);
	float fieldWidth = divider + number;

	float rampsRight = rampWidth + 1;
	float rampsBottom = rampHeight + 1;
	float width;
	float height;
	if (fHorizontal) {
		float left = rampsRight + kFieldsGap;
		float spare = rampsBottom + 1 - 3 * (fieldHeight + 1);
		float gap = std::max(1.0f, std::floor(spare / 2));
		for (int32 i = 0; i < 3; i++) {
			float top = i * (fieldHeight + 1 + gap);
			fFields[i]->MoveTo(left, top);
			fFields[i]->ResizeTo(fieldWidth, fieldHeight);
			fFields[i]->SetDivider(divider);
		}
		width = left + fieldWidth;
		height = std::max(rampsBottom, 2 * (fieldHeight + 1 + gap) + fieldHeight);
	} else {
		float top = rampsBottom + kFieldsGap;
		for (int32 i = 0; i < 3; i++) {
			fFields[i]->MoveTo(0, top + i * (fieldHeight + 2));
			fFields[i]->ResizeTo(fieldWidth, fieldHeight);
			fFields[i]->SetDivider(divider);
		}
		width = std::max(rampsRight, fieldWidth);
		height = top + 2 * (fieldHeight + 2) + fieldHeight;
	}
	ResizeTo(width, height);
	Invalidate();
}


void
BColorControl::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = Bounds().Width();
	if (height != nullptr)
		*height = Bounds().Height();
}


BRect
BColorControl::_RampFrame(int32 ramp) const
{
	BRect area = fRampArea;
	if (fHorizontal) {
		float each = (area.Height() + 1) / static_cast<float>(kRampCount);
		float top = std::floor(area.top + ramp * each);
		float bottom = std::floor(area.top + (ramp + 1) * each) - 1;
		return BRect(area.left, top, area.right, bottom);
	}
	float each = (area.Width() + 1) / static_cast<float>(kRampCount);
	float left = std::floor(area.left + ramp * each);
	float right = std::floor(area.left + (ramp + 1) * each) - 1;
	return BRect(left, area.top, right, area.bottom);
}


int32
BColorControl::_RampAt(BPoint where) const
{
	for (int32 ramp = 0; ramp < kRampCount; ramp++) {
		if (_RampFrame(ramp).Contains(where))
			return ramp;
	}
	return -1;
}


// Levels run from 0 at the ramp's first pixel to 255 at its last: left to
// right when the ramps lie, bottom to top when they stand.
int32
BColorControl::_LevelAt(int32 ramp, BPoint where) const
{
	BRect frame = _RampFrame(ramp);
	float fraction;
	if (fHorizontal) {
		float span = std::max(1.0f, frame.Width());
		fraction = (std::floor(where.x) - frame.left) / span;
	} else {
		float span = std::max(1.0f, frame.Height());
		fraction = (frame.bottom - std::floor(where.y)) / span;
	}
	fraction = std::clamp(fraction, 0.0f, 1.0f);
	return static_cast<int32>(std::lround(fraction * 255));
}


int32
BColorControl::_ValueWith(int32 ramp, int32 level) const
{
	int32 value = Value();
	if (ramp == kGrey) {
		for (int32 i = 0; i < 3; i++)
			value = WithComponent(value, i, level);
		return value;
	}
	return WithComponent(value, ramp, level);
}


// #pragma mark - hooks


void
BColorControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
	for (BTextControl* field : fFields)
		field->SetEnabled(enabled);
}


void
BColorControl::Draw(BRect)
{
	bool enabled = IsEnabled();
	SetHighColor(ControlLook::BorderColor());
	StrokeRect(fRampArea.InsetByCopy(-1, -1));

	int32 value = Value();
	for (int32 ramp = 0; ramp < kRampCount; ramp++) {
		BRect frame = _RampFrame(ramp);
		float span = fHorizontal ? frame.Width() : frame.Height();
		for (float step = 0; step <= span; step++) {
			uint8 level = static_cast<uint8>(std::lround(span > 0 ? step / span * 255 : 255));
			rgb_color color = make_color(ramp == kRed || ramp == kGrey ? level : 0,
				ramp == kGreen || ramp == kGrey ? level : 0,
				ramp == kBlue || ramp == kGrey ? level : 0);
			if (!enabled)
				color = ControlLook::Mix(color, ControlLook::PanelColor(), 0.6f);
			SetHighColor(color);
			if (fHorizontal)
				StrokeLine(BPoint(frame.left + step, frame.top),
					BPoint(frame.left + step, frame.bottom));
			else
				StrokeLine(BPoint(frame.left, frame.bottom - step),
					BPoint(frame.right, frame.bottom - step));
		}

		// The marker: a light line in a dark outline at the current level;
		// the grey ramp shows one only for a grey colour.
		int32 level;
		if (ramp == kGrey) {
			if (Component(value, 0) != Component(value, 1)
				|| Component(value, 1) != Component(value, 2))
				continue;
			level = Component(value, 0);
		} else {
			level = Component(value, ramp);
		}
		float offset = std::floor(level / 255.0f * span + 0.5f);
		if (fHorizontal) {
			float x = frame.left + offset;
			SetHighColor(0, 0, 0);
			StrokeRect(BRect(std::max(frame.left, x - 1), frame.top, std::min(frame.right, x + 1),
				frame.bottom));
			SetHighColor(255, 255, 255);
			StrokeLine(BPoint(x, frame.top + 1), BPoint(x, frame.bottom - 1));
		} else {
			float y = frame.bottom - offset;
			SetHighColor(0, 0, 0);
			StrokeRect(BRect(frame.left, std::max(frame.top, y - 1), frame.right,
				std::min(frame.bottom, y + 1)));
			SetHighColor(255, 255, 255);
			StrokeLine(BPoint(frame.left + 1, y), BPoint(frame.right - 1, y));
		}
	}
}


void
BColorControl::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	int32 ramp = _RampAt(where);
	if (ramp < 0)
		return;
	fTrackedRamp = ramp;
	fChangedWhileTracking = false;
	SetTracking(true);
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
	_ApplyUserValue(_ValueWith(ramp, _LevelAt(ramp, where)));
}


void
BColorControl::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking() || fTrackedRamp < 0)
		return;
	_ApplyUserValue(_ValueWith(fTrackedRamp, _LevelAt(fTrackedRamp, where)));
}


void
BColorControl::MouseUp(BPoint where)
{
	if (!IsTracking() || fTrackedRamp < 0)
		return;
	_ApplyUserValue(_ValueWith(fTrackedRamp, _LevelAt(fTrackedRamp, where)));
	bool changed = fChangedWhileTracking;
	fTrackedRamp = -1;
	fChangedWhileTracking = false;
	SetTracking(false);
	if (changed)
		Invoke();
}


// Each change of a field takes effect at once; a commit also rewrites the
// field's text in its plain form and reports.
void
BColorControl::_FieldEdited(int32 component, bool commit)
{
	if (!IsEnabled())
		return;
	bool empty;
	int32 level = ParseLevel(fFields[component]->Text(), &empty);
	if (!empty || commit)
		_ApplyUserValue(WithComponent(Value(), component, level));
	if (!commit)
		return;
	char text[8];
	std::snprintf(text, sizeof(text), "%d", static_cast<int>(Component(Value(), component)));
	if (std::strcmp(text, fFields[component]->Text()) != 0)
		fFields[component]->SetText(text);
	Invoke();
}
