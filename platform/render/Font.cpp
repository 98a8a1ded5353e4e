// SPDX-License-Identifier: MIT
#include "Font.h"

#include <cmath>
#include <cstring>
#include <string>

#include "GlyphCache.h"


namespace {

// The kit's usual 10-point system fonts: 10-pixel ems, which with DejaVu Sans
// give the classic desktop's 12-pixel lines of small UI text.
constexpr float kSystemFontSize = 10.0f;
// SetSize() clamps to these two bounds; the constant constructor below does not pass through it.
constexpr float kMinimumSize = 1.0f;
constexpr float kMaximumSize = 1000.0f;

// constinit makes the compiler refuse these objects if their constructor ever needs run-time work,
// such as a call into the glyph cache.
constinit BFont sPlainFont("sans-serif", "Regular", kSystemFontSize, B_REGULAR_FACE);
constinit BFont sBoldFont("sans-serif", "Bold", kSystemFontSize, B_BOLD_FACE);
constinit BFont sFixedFont("monospace", "Regular", kSystemFontSize, B_REGULAR_FACE);

} // namespace


const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;


// Reads the pointer at each call, so new fonts follow be_plain_font if a program points it
// elsewhere; it must never be NULL.
BFont::BFont() :
	BFont(*be_plain_font)
{
}


BFont::BFont(const BFont* font) :
	BFont(font != nullptr ? *font : *be_plain_font)
{
}


status_t
BFont::SetFamilyAndStyle(const char* family, const char* style)
{
	// All checks come before the first write, so a refused name changes nothing. 63 characters
	// still fit, as the arrays hold 64 with the terminator. An empty style passes, an empty family
	// does not.
	if (family == nullptr || style == nullptr || family[0] == '\0'
		|| std::strlen(family) > size_t(B_FONT_FAMILY_LENGTH)
		|| std::strlen(style) > size_t(B_FONT_STYLE_LENGTH))
		return B_NAME_NOT_FOUND;
	GlyphCache& cache = GlyphCache::Default();
	// Without fonts HasFamily() knows only the generic names, so the test is skipped and the name
	// is taken as given.
	if (cache.HasFonts() && !cache.HasFamily(family))
		return B_NAME_NOT_FOUND;

	_CopyName(fFamily, family);
	_CopyName(fStyle, style);
	// The style names the face now; the bits follow it loosely.
	fFace = B_REGULAR_FACE;
	// "Bold Oblique" gives 0x20, then 0x21; "Italic" starts at 0x40, loses the regular bit and
	// ends at 0x01.
	if (strcasestr(style, "bold") != nullptr)
		fFace = B_BOLD_FACE;
	if (strcasestr(style, "italic") != nullptr || strcasestr(style, "oblique") != nullptr)
		fFace = uint16((fFace & ~B_REGULAR_FACE) | B_ITALIC_FACE);
	return B_OK;
}


void
BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	// Start from the font's own names: the cache overwrites them only when it has a match.
	std::string matchedFamily = fFamily;
	std::string matchedStyle = fStyle;
	GlyphCache::Default().GetMatchedNames(*this, &matchedFamily, &matchedStyle);
	if (family != nullptr)
		_CopyName(*family, matchedFamily.c_str());
	if (style != nullptr)
		_CopyName(*style, matchedStyle.c_str());
}


void
BFont::SetSize(float size)
{
	// NaN needs its own test because it compares false with both bounds and would be stored.
	if (std::isnan(size) || size < kMinimumSize)
		size = kMinimumSize;
	else if (size > kMaximumSize)
		size = kMaximumSize;
	fSize = size;
}


void
BFont::SetFace(uint16 face)
{
	// Regular means no other bit; an empty set is regular too.
	if ((face & ~B_REGULAR_FACE) != 0)
		face &= uint16(~B_REGULAR_FACE);
	// So 0x60 (bold and regular) is stored as 0x20, and 0 as 0x40.
	if (face == 0)
		face = B_REGULAR_FACE;
	fFace = face;
}


bool
BFont::IsFixed() const
{
	return GlyphCache::Default().IsFixed(*this);
}


float
BFont::StringWidth(const char* string) const
{
	return StringWidth(string, -1);
}


float
BFont::StringWidth(const char* string, int32 length) const
{
	if (string == nullptr)
		return 0.0f;
	// With no glyph list Layout() only adds up advances, by the same steps that place glyphs for
	// drawing, so measured and drawn widths agree.
	return float(GlyphCache::Default().Layout(*this, string, length, nullptr));
}


void
BFont::GetStringWidths(const char* strings[], const int32 lengths[], int32 count,
	float widths[]) const
{
	if (strings == nullptr || widths == nullptr)
		return;
	for (int32 i = 0; i < count; i++)
		widths[i] = StringWidth(strings[i], lengths != nullptr ? lengths[i] : -1);
}


void
BFont::GetEscapements(const char* string, int32 numChars, float escapements[]) const
{
	if (string == nullptr || escapements == nullptr)
		return;
	const char* cursor = string;
	const char* end = string + std::strlen(string);
	// Walks the string one decoded character at a time and measures each alone: a 6-pixel advance
	// at size 10 gives 0.6. Entries past the end of the string become 0, so all numChars entries
	// are set.
	for (int32 i = 0; i < numChars; i++) {
		if (cursor >= end) {
			escapements[i] = 0.0f;
			continue;
		}
		const char* start = cursor;
		decode_utf8(&cursor, end);
		escapements[i] = StringWidth(start, int32(cursor - start)) / fSize;
	}
}


void
BFont::GetHeight(font_height* height) const
{
	GlyphCache::Default().GetHeight(*this, height);
}


bool
BFont::operator==(const BFont& other) const
{
	// Compares every field, floats exactly. A new field must be added here and to _CopyFrom().
	return std::strcmp(fFamily, other.fFamily) == 0 && std::strcmp(fStyle, other.fStyle) == 0
		&& fSize == other.fSize && fFace == other.fFace && fFlags == other.fFlags
		&& fSpacing == other.fSpacing && fEncoding == other.fEncoding && fShear == other.fShear
		&& fRotation == other.fRotation && fFalseBoldWidth == other.fFalseBoldWidth;
}


void
BFont::_CopyFrom(const BFont& source, uint32 mask)
{
	// The face bits travel with the names, since they were derived from the style; B_FONT_FACE
	// alone takes the bits and leaves the names.
	if ((mask & B_FONT_FAMILY_AND_STYLE) != 0) {
		_CopyName(fFamily, source.fFamily);
		_CopyName(fStyle, source.fStyle);
		fFace = source.fFace;
	}
	if ((mask & B_FONT_SIZE) != 0)
		fSize = source.fSize;
	if ((mask & B_FONT_SHEAR) != 0)
		fShear = source.fShear;
	if ((mask & B_FONT_ROTATION) != 0)
		fRotation = source.fRotation;
	if ((mask & B_FONT_SPACING) != 0)
		fSpacing = source.fSpacing;
	if ((mask & B_FONT_ENCODING) != 0)
		fEncoding = source.fEncoding;
	if ((mask & B_FONT_FACE) != 0)
		fFace = source.fFace;
	if ((mask & B_FONT_FLAGS) != 0)
		fFlags = source.fFlags;
	if ((mask & B_FONT_FALSE_BOLD_WIDTH) != 0)
		fFalseBoldWidth = source.fFalseBoldWidth;
}
