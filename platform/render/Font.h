// SPDX-License-Identifier: MIT
// A font: a family and style, a size and a few rendering options.
//
// A BFont is a plain value that can be copied and used from any thread. The
// faces behind it are found through fontconfig and rasterised with FreeType
// by the kit's glyph cache, which has one lock of its own. Sizes are in
// points at 72 dots per inch, so a 10-point font has a 10-pixel em, as the
// kit has always drawn it. When no font file can be found at all, widths and
// heights are estimated from the size and nothing is drawn.
#ifndef _FONT_H
#define _FONT_H

#include <SupportDefs.h>

constexpr int32 B_FONT_FAMILY_LENGTH = 63;
constexpr int32 B_FONT_STYLE_LENGTH = 63;
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

// Which properties BView::SetFont(font, mask) takes from the font.
enum : uint32 {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_FALSE_BOLD_WIDTH = 0x00000100,
	B_FONT_ALL = 0x000001FF,
};

// Face bits.
enum : uint16 {
	B_ITALIC_FACE = 0x0001,
	B_UNDERSCORE_FACE = 0x0002,
	B_NEGATIVE_FACE = 0x0004,
	B_OUTLINED_FACE = 0x0008,
	B_STRIKEOUT_FACE = 0x0010,
	B_BOLD_FACE = 0x0020,
	B_REGULAR_FACE = 0x0040,
};

// Spacing modes. Every mode places glyphs at whole-pixel advances here.
enum : uint8 {
	B_CHAR_SPACING = 0,
	B_STRING_SPACING = 1,
	B_BITMAP_SPACING = 2,
	B_FIXED_SPACING = 3,
};

enum : uint8 {
	B_UNICODE_UTF8 = 0,
};

// Rendering flags.
enum : uint32 {
	B_DISABLE_ANTIALIASING = 0x00000001,
	B_FORCE_ANTIALIASING = 0x00000002,
};

struct font_height {
	float ascent;
	float descent;
	float leading;
};

class BFont {
public:
	// A copy of be_plain_font.
	BFont();
	BFont(const BFont& font) = default;
	BFont(const BFont* font);
	BFont& operator=(const BFont& font) = default;

	// The family and style must both be given; an empty or unknown name
	// fails with B_NAME_NOT_FOUND (an unknown one only when fonts can be
	// searched at all) and leaves the font unchanged. Generic names
	// ("sans-serif", "serif", "monospace") are accepted.
	status_t SetFamilyAndStyle(const char* family, const char* style);
	// The family and style of the face actually drawn (what fontconfig
	// matched), or the names given when no fonts are available.
	void GetFamilyAndStyle(font_family* family, font_style* style) const;

	// Sizes below 1 or above 1000 points (and NaN) are clamped into that range.
	void SetSize(float size);
	float Size() const { return fSize; }
	void SetFace(uint16 face);
	uint16 Face() const { return fFace; }
	void SetFlags(uint32 flags) { fFlags = flags; }
	uint32 Flags() const { return fFlags; }
	void SetSpacing(uint8 spacing) { fSpacing = spacing; }
	uint8 Spacing() const { return fSpacing; }
	void SetEncoding(uint8 encoding) { fEncoding = encoding; }
	uint8 Encoding() const { return fEncoding; }
	// Kept and copied, but text is always drawn upright and unrotated.
	void SetShear(float shear) { fShear = shear; }
	float Shear() const { return fShear; }
	void SetRotation(float rotation) { fRotation = rotation; }
	float Rotation() const { return fRotation; }
	void SetFalseBoldWidth(float width) { fFalseBoldWidth = width; }
	float FalseBoldWidth() const { return fFalseBoldWidth; }
	bool IsFixed() const;

	// Widths are whole pixels: the sum of the pen advances DrawString makes.
	// Invalid UTF-8 bytes count as U+FFFD. A NULL string is 0 wide.
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetStringWidths(const char* strings[], const int32 lengths[], int32 count,
		float widths[]) const;
	// One escapement per character, as a fraction of the size.
	void GetEscapements(const char* string, int32 numChars, float escapements[]) const;
	void GetHeight(font_height* height) const;

	bool operator==(const BFont& other) const;
	bool operator!=(const BFont& other) const { return !(*this == other); }

	// Takes the properties selected by mask from source (BView::SetFont).
	void _CopyFrom(const BFont& source, uint32 mask);

	// The fixed fonts behind be_plain_font and its siblings; constant
	// initialised so that they are usable during any static construction.
	constexpr BFont(const char* family, const char* style, float size, uint16 face) :
		fFamily(),
		fStyle(),
		fSize(size),
		fFace(face)
	{
		_CopyName(fFamily, family);
		_CopyName(fStyle, style);
	}

private:
	friend class GlyphCache;

	static constexpr void _CopyName(char* to, const char* from)
	{
		int32 i = 0;
		for (; from != nullptr && from[i] != '\0' && i < B_FONT_FAMILY_LENGTH; i++)
			to[i] = from[i];
		to[i] = '\0';
	}

	font_family fFamily;
	font_style fStyle;
	float fSize = 10.0f;
	uint16 fFace = B_REGULAR_FACE;
	uint32 fFlags = 0;
	uint8 fSpacing = B_CHAR_SPACING;
	uint8 fEncoding = B_UNICODE_UTF8;
	float fShear = 90.0f;
	float fRotation = 0.0f;
	float fFalseBoldWidth = 0.0f;
};

// The system fonts: sans-serif and its bold at 10 points, monospace at 10.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

#endif // _FONT_H
