// SPDX-License-Identifier: MIT
#include "GlyphCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <strings.h>
#include <tuple>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H


namespace {

// Without any font file, text is measured as if every character were this
// share of the size wide, and lines this share of the size high.
constexpr float kEstimatedAdvance = 0.6f;
// GetHeight() rounds both up to whole pixels: at size 12 the ascent is 10 (from 9.6) and the
// descent 3 (from 2.4).
constexpr float kEstimatedAscent = 0.8f;
constexpr float kEstimatedDescent = 0.2f;

// Stands for each byte decode_utf8() cannot use.
constexpr uint32 kReplacementCharacter = 0xfffd;

// Fontconfig's generic families: always "known", whatever they resolve to.
const char* const kGenericFamilies[] = {"sans-serif", "sans", "serif", "monospace", "mono"};


bool
is_generic_family(const char* family)
{
	for (const char* generic : kGenericFamilies) {
		if (strcasecmp(generic, family) == 0)
			return true;
	}
	return false;
}


// FreeType and fontconfig, loaded when the cache is first used, that is on
// the first text measured or drawn: a program that shows no text (the meter,
// until its menu opens) never maps them, nor the libraries they bring. The
// cache's constructor loads them, once, before any other thread can reach
// it; without either library text is measured by estimate and not drawn.
struct FontLibraries {
	// decltype takes each type from the library's header without referring to the function itself,
	// so the program needs no link to either library. A function used anywhere below needs both a
	// member here and a resolve() line in Load().
	decltype(&::FT_Init_FreeType) FT_Init_FreeType = nullptr;
	decltype(&::FT_Done_FreeType) FT_Done_FreeType = nullptr;
	decltype(&::FT_New_Face) FT_New_Face = nullptr;
	decltype(&::FT_Done_Face) FT_Done_Face = nullptr;
	decltype(&::FT_Set_Char_Size) FT_Set_Char_Size = nullptr;
	decltype(&::FT_Get_Char_Index) FT_Get_Char_Index = nullptr;
	decltype(&::FT_Load_Glyph) FT_Load_Glyph = nullptr;
	decltype(&::FT_Render_Glyph) FT_Render_Glyph = nullptr;
	decltype(&::FcInit) FcInit = nullptr;
	decltype(&::FcFini) FcFini = nullptr;
	decltype(&::FcPatternCreate) FcPatternCreate = nullptr;
	decltype(&::FcPatternDestroy) FcPatternDestroy = nullptr;
	decltype(&::FcPatternAddString) FcPatternAddString = nullptr;
	decltype(&::FcPatternAddInteger) FcPatternAddInteger = nullptr;
	decltype(&::FcPatternAddBool) FcPatternAddBool = nullptr;
	decltype(&::FcPatternGetString) FcPatternGetString = nullptr;
	decltype(&::FcPatternGetInteger) FcPatternGetInteger = nullptr;
	decltype(&::FcConfigSubstitute) FcConfigSubstitute = nullptr;
	decltype(&::FcDefaultSubstitute) FcDefaultSubstitute = nullptr;
	decltype(&::FcFontMatch) FcFontMatch = nullptr;
	decltype(&::FcFontList) FcFontList = nullptr;
	decltype(&::FcFontSetDestroy) FcFontSetDestroy = nullptr;
	decltype(&::FcObjectSetBuild) FcObjectSetBuild = nullptr;
	decltype(&::FcObjectSetDestroy) FcObjectSetDestroy = nullptr;

	// True only if both libraries open and every name resolves. The chain stops at the first
	// failure and leaves later pointers NULL, so after false none of them may be called; the
	// constructor then leaves fontconfigReady false and library NULL, which the lookups test
	// first.
	bool Load()
	{
		void* freetype = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
		void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
		// Never closed: faces and fontconfig's caches live as long as the
		// process.
		return freetype != nullptr && fontconfig != nullptr
			&& resolve(freetype, "FT_Init_FreeType", &FT_Init_FreeType)
			&& resolve(freetype, "FT_Done_FreeType", &FT_Done_FreeType)
			&& resolve(freetype, "FT_New_Face", &FT_New_Face)
			&& resolve(freetype, "FT_Done_Face", &FT_Done_Face)
			&& resolve(freetype, "FT_Set_Char_Size", &FT_Set_Char_Size)
			&& resolve(freetype, "FT_Get_Char_Index", &FT_Get_Char_Index)
			&& resolve(freetype, "FT_Load_Glyph", &FT_Load_Glyph)
			&& resolve(freetype, "FT_Render_Glyph", &FT_Render_Glyph)
			&& resolve(fontconfig, "FcInit", &FcInit) && resolve(fontconfig, "FcFini", &FcFini)
			&& resolve(fontconfig, "FcPatternCreate", &FcPatternCreate)
			&& resolve(fontconfig, "FcPatternDestroy", &FcPatternDestroy)
			&& resolve(fontconfig, "FcPatternAddString", &FcPatternAddString)
			&& resolve(fontconfig, "FcPatternAddInteger", &FcPatternAddInteger)
			&& resolve(fontconfig, "FcPatternAddBool", &FcPatternAddBool)
			&& resolve(fontconfig, "FcPatternGetString", &FcPatternGetString)
			&& resolve(fontconfig, "FcPatternGetInteger", &FcPatternGetInteger)
			&& resolve(fontconfig, "FcConfigSubstitute", &FcConfigSubstitute)
			&& resolve(fontconfig, "FcDefaultSubstitute", &FcDefaultSubstitute)
			&& resolve(fontconfig, "FcFontMatch", &FcFontMatch)
			&& resolve(fontconfig, "FcFontList", &FcFontList)
			&& resolve(fontconfig, "FcFontSetDestroy", &FcFontSetDestroy)
			&& resolve(fontconfig, "FcObjectSetBuild", &FcObjectSetBuild)
			&& resolve(fontconfig, "FcObjectSetDestroy", &FcObjectSetDestroy);
	}

private:
	template <typename Function>
	static bool resolve(void* library, const char* name, Function* function)
	{
		*function = reinterpret_cast<Function>(dlsym(library, name));
		return *function != nullptr;
	}
};

// The members' constant initialisers set this up before any code runs, so no later static
// initialisation can wipe pointers loaded by an early first use.
FontLibraries sFonts;


// FreeType sizes are 26.6 fixed point.
int32
size_26_6(float size)
{
	// Rounded to the nearest 1/64: size 10 gives 640. The result is also part of the face key, so
	// sizes that round alike share one face.
	return int32(std::lround(size * 64.0f));
}

} // namespace


// Decodes one character and moves the cursor past it. The caller must ensure *cursor < end, as the
// first byte is read unchecked. Every failure moves on by exactly one byte, so loops always
// progress and decoding resumes at the next byte.
uint32
decode_utf8(const char** cursor, const char* end)
{
	const uint8* p = reinterpret_cast<const uint8*>(*cursor);
	const uint8* stop = reinterpret_cast<const uint8*>(end);
	const uint8 lead = *p;
	int32 count;
	uint32 value;
	uint32 minimum;
	if (lead < 0x80) {
		*cursor += 1;
		return lead;
	} else if ((lead & 0xe0) == 0xc0) {
		// count is the number of continuation bytes, and minimum the smallest value that needs
		// this length. The bytes E2 82 AC start with value 0x02 and count 2, then give 0x82 and
		// 0x20AC.
		count = 1, value = lead & 0x1f, minimum = 0x80;
	} else if ((lead & 0xf0) == 0xe0) {
		count = 2, value = lead & 0x0f, minimum = 0x800;
	} else if ((lead & 0xf8) == 0xf0) {
		count = 3, value = lead & 0x07, minimum = 0x10000;
	} else {
		*cursor += 1;
		return kReplacementCharacter;
	}
	// The whole sequence must fit: with count 2, three bytes must remain, so a character cut off
	// by the end is replaced byte by byte.
	if (stop - p <= count) {
		*cursor += 1;
		return kReplacementCharacter;
	}
	for (int32 i = 1; i <= count; i++) {
		// Continuation bytes have the form 10xxxxxx. This also stops at a terminating zero.
		if ((p[i] & 0xc0) != 0x80) {
			*cursor += 1;
			return kReplacementCharacter;
		}
		value = (value << 6) | (p[i] & 0x3f);
	}
	// Overlong forms, surrogates and values past Unicode are not characters.
	if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
		*cursor += 1;
		return kReplacementCharacter;
	}
	*cursor += count + 1;
	return value;
}


// A font file matched for one request (names and face bits).
struct GlyphCache::Match {
	// Copied out of the fontconfig pattern, which _MatchFor() destroys. The family and style are
	// those of the font found, which may differ from those requested.
	std::string file;
	int index = 0;
	std::string family;
	std::string style;
	bool fixed = false;
};


// One font file at one size, with its glyphs.
struct GlyphCache::Face {
	FT_Face face = nullptr;
	font_height height{};
	// Held by pointer so that a glyph's address survives rehashing: Layout() hands these addresses
	// to its callers.
	std::unordered_map<uint64, std::unique_ptr<Glyph>> glyphs; // by character | antialias bit

	~Face()
	{
		// Also closes a face that opened but could not be set to its size.
		if (face != nullptr)
			sFonts.FT_Done_Face(face);
	}
};


struct GlyphCache::Impl {
	// Cleared at exit by _ReleaseFontconfig(), under the cache's lock; matches made before then
	// remain usable.
	bool fontconfigReady = false;
	FT_Library library = nullptr;
	// Keyed by family, style and the bold and italic bits. A NULL value records a request that
	// found nothing.
	std::map<std::tuple<std::string, std::string, uint16>, std::unique_ptr<Match>> matches;
	// Keyed by file, index within the file and 26.6 size, so different requests that lead to the
	// same file share glyphs. A NULL value records a file that could not be used.
	std::map<std::tuple<std::string, int, int32>, std::unique_ptr<Face>> faces;
	// Whether the generic sans-serif request found a file: "are there fonts".
	int hasFonts = -1;
};


GlyphCache&
GlyphCache::Default()
{
	// Never destroyed: window threads may still draw text while the process
	// runs its exit handlers.
	static GlyphCache* sCache = new GlyphCache;
	return *sCache;
}


GlyphCache::GlyphCache() :
	fImpl(std::make_unique<Impl>())
{
	// Returning here leaves both library states off, and text is estimated from then on.
	if (!sFonts.Load())
		return;
	fImpl->fontconfigReady = sFonts.FcInit() == FcTrue;
	if (fImpl->fontconfigReady)
		std::atexit(_ReleaseFontconfig);
	// FreeType can fail while fontconfig works: names are then still matched, but no face opens
	// and widths are estimated.
	if (sFonts.FT_Init_FreeType(&fImpl->library) != 0)
		fImpl->library = nullptr;
}


void
GlyphCache::_ReleaseFontconfig()
{
	// Fontconfig keeps its configuration where leak checkers cannot see it;
	// give it back at exit. Lookups after this (threads still drawing while
	// the process ends) find no fonts and fall back to estimates.
	GlyphCache& cache = Default();
	// Waits for a lookup in progress, so the configuration is not released in the middle of one.
	std::lock_guard<std::mutex> lock(cache.fLock);
	if (cache.fImpl->fontconfigReady) {
		cache.fImpl->fontconfigReady = false;
		sFonts.FcFini();
	}
}


GlyphCache::~GlyphCache()
{
	// Faces must go before the library, because FT_Done_FreeType() frees any it still owns and
	// ~Face() would then close them again.
	fImpl->faces.clear();
	if (fImpl->library != nullptr)
		sFonts.FT_Done_FreeType(fImpl->library);
}


bool
GlyphCache::HasFonts()
{
	std::lock_guard<std::mutex> lock(fLock);
	// -1 means not asked yet. The first answer is kept for good, so a font installed later does
	// not change it.
	if (fImpl->hasFonts < 0)
		fImpl->hasFonts = _FaceFor(*be_plain_font) != nullptr ? 1 : 0;
	return fImpl->hasFonts == 1;
}


// Finds the font file for a request, or NULL. The caller holds fLock, which is not recursive, so
// the private lookups must not call the public methods. The result belongs to the cache, and
// entries are not removed while it lives.
GlyphCache::Match*
GlyphCache::_MatchFor(const BFont& font)
{
	// Only the bold and italic bits affect the choice of file; fonts that differ just in
	// underscore or strikeout share one entry.
	auto key = std::make_tuple(std::string(font.fFamily), std::string(font.fStyle),
		uint16(font.fFace & (B_BOLD_FACE | B_ITALIC_FACE)));
	auto found = fImpl->matches.find(key);
	if (found != fImpl->matches.end())
		return found->second.get();

	std::unique_ptr<Match> match;
	if (fImpl->fontconfigReady) {
		FcPattern* pattern = sFonts.FcPatternCreate();
		sFonts.FcPatternAddString(pattern, FC_FAMILY,
			reinterpret_cast<const FcChar8*>(font.fFamily));
		// Face bits, when given, say bold and italic more reliably than a
		// style name, which differs from one font to the next.
		const uint16 face = std::get<2>(key);
		// With either bit set, both weight and slant are stated: bold alone asks for bold roman,
		// italic alone for regular italic. The style name is used only when neither is set.
		if (face != 0) {
			sFonts.FcPatternAddInteger(pattern, FC_WEIGHT,
				(face & B_BOLD_FACE) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
			sFonts.FcPatternAddInteger(pattern, FC_SLANT,
				(face & B_ITALIC_FACE) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
		} else if (font.fStyle[0] != '\0') {
			sFonts.FcPatternAddString(pattern, FC_STYLE,
				reinterpret_cast<const FcChar8*>(font.fStyle));
		}
		// Asks for outline fonts, since _FaceFor() sets arbitrary sizes that bitmap fonts cannot
		// meet.
		sFonts.FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
		// FcFontMatch() expects a pattern that has been through both substitutions. The first
		// applies the configured rules, which turn a generic name such as "sans-serif" into real
		// families; the second fills in what is still unset.
		sFonts.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
		sFonts.FcDefaultSubstitute(pattern);
		FcResult result = FcResultNoMatch;
		FcPattern* matched = sFonts.FcFontMatch(nullptr, pattern, &result);
		sFonts.FcPatternDestroy(pattern);

		// The strings read below belong to matched, so they are copied before it is destroyed.
		FcChar8* file = nullptr;
		if (matched != nullptr
			&& sFonts.FcPatternGetString(matched, FC_FILE, 0, &file) == FcResultMatch) {
			match = std::make_unique<Match>();
			match->file = reinterpret_cast<const char*>(file);
			sFonts.FcPatternGetInteger(matched, FC_INDEX, 0, &match->index);
			FcChar8* name = nullptr;
			if (sFonts.FcPatternGetString(matched, FC_FAMILY, 0, &name) == FcResultMatch)
				match->family = reinterpret_cast<const char*>(name);
			if (sFonts.FcPatternGetString(matched, FC_STYLE, 0, &name) == FcResultMatch)
				match->style = reinterpret_cast<const char*>(name);
			// Stays proportional when the pattern states no spacing; IsFixed() then asks the font
			// file.
			int spacing = FC_PROPORTIONAL;
			sFonts.FcPatternGetInteger(matched, FC_SPACING, 0, &spacing);
			match->fixed = spacing == FC_MONO || spacing == FC_CHARCELL;
		}
		if (matched != nullptr)
			sFonts.FcPatternDestroy(matched);
	}
	// Taken before the move below empties match; the object itself stays where it is.
	Match* result = match.get();
	// A failed lookup is remembered too, so that it is not repeated per call.
	fImpl->matches.emplace(std::move(key), std::move(match));
	return result;
}


// Opens the matched file at the font's size, or returns NULL, on which callers fall back to
// estimates. The caller holds fLock.
GlyphCache::Face*
GlyphCache::_FaceFor(const BFont& font)
{
	Match* match = _MatchFor(font);
	if (match == nullptr || fImpl->library == nullptr)
		return nullptr;

	const int32 size = size_26_6(font.fSize);
	auto key = std::make_tuple(match->file, match->index, size);
	auto found = fImpl->faces.find(key);
	if (found != fImpl->faces.end())
		return found->second.get();

	auto face = std::make_unique<Face>();
	// A width of 0 means the same as the height, and at 72 dots per inch a point is a pixel: 640
	// gives a 10-pixel em. On failure the NULL entry keeps the file from being tried again for
	// each string.
	if (sFonts.FT_New_Face(fImpl->library, match->file.c_str(), match->index, &face->face) != 0
		|| sFonts.FT_Set_Char_Size(face->face, 0, size, 72, 72) != 0) {
		fImpl->faces.emplace(std::move(key), nullptr);
		return nullptr;
	}
	const FT_Size_Metrics& metrics = face->face->size->metrics;
	// Metrics are in 1/64 pixel, and FreeType's descender is negative below the baseline, hence
	// the sign change. Leading is what the line height adds to the two, never less than 0.
	face->height.ascent = float(metrics.ascender) / 64.0f;
	face->height.descent = float(-metrics.descender) / 64.0f;
	face->height.leading = std::max(0.0f,
		float(metrics.height - (metrics.ascender - metrics.descender)) / 64.0f);
	Face* result = face.get();
	fImpl->faces.emplace(std::move(key), std::move(face));
	return result;
}


// Returns the cached glyph or renders it. The result is never NULL: a glyph that fails to load is
// stored without coverage, so Layout() can use it unchecked. The caller holds fLock.
const Glyph*
GlyphCache::_GlyphFor(Face* face, uint32 character, bool antialias)
{
	// The low bit keeps smooth and mono versions apart: character 65 has key 131 with antialiasing
	// and 130 without.
	const uint64 key = (uint64(character) << 1) | (antialias ? 1 : 0);
	auto found = face->glyphs.find(key);
	if (found != face->glyphs.end())
		return found->second.get();

	auto glyph = std::make_unique<Glyph>();
	// A character the font lacks has index 0, the font's own missing-glyph shape.
	const FT_UInt index = sFonts.FT_Get_Char_Index(face->face, character);
	const FT_Int32 flags = antialias ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO;
	if (sFonts.FT_Load_Glyph(face->face, index, FT_LOAD_DEFAULT | flags) == 0) {
		FT_GlyphSlot slot = face->face->glyph;
		// Rounds 1/64 pixels to whole ones: 415 gives 6 and 416 gives 7. Set before rendering, so
		// a glyph that loads but does not render still takes its space.
		glyph->advance = int32((slot->advance.x + 32) >> 6);
		if (sFonts.FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)
			== 0) {
			const FT_Bitmap& bitmap = slot->bitmap;
			glyph->left = slot->bitmap_left;
			glyph->top = slot->bitmap_top;
			glyph->width = int32(bitmap.width);
			glyph->height = int32(bitmap.rows);
			// The slot is reused by the next load, so its bitmap must be copied out here.
			glyph->coverage.resize(size_t(glyph->width) * glyph->height);
			for (int32 y = 0; y < glyph->height; y++) {
				// Rows are pitch bytes apart, which can differ from the width through padding or
				// one-bit pixels.
				const uint8* row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
				for (int32 x = 0; x < glyph->width; x++) {
					uint8 value;
					// One-bit rows hold eight pixels per byte, leftmost in the high bit: x = 10
					// reads byte 1 with mask 0x20. Set bits become 255, so both modes give
					// coverage on the same scale.
					if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
						value = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
					else
						value = row[x];
					glyph->coverage[size_t(y) * glyph->width + x] = value;
				}
			}
		}
	}
	const Glyph* result = glyph.get();
	face->glyphs.emplace(key, std::move(glyph));
	return result;
}


// Returns the total advance in pixels and, if glyphs is given, the glyphs that have something to
// draw, each with its pen position. The list is emptied first, so it is empty on every early
// return.
int32
GlyphCache::Layout(const BFont& font, const char* string, int32 length,
	std::vector<PlacedGlyph>* glyphs)
{
	if (glyphs != nullptr)
		glyphs->clear();
	if (string == nullptr)
		return 0;
	const char* cursor = string;
	// A negative length means up to the terminator; otherwise length counts bytes and a terminator
	// before it still ends the string.
	const char* end = string + (length < 0 ? std::strlen(string) : strnlen(string, length));

	std::lock_guard<std::mutex> lock(fLock);
	Face* face = _FaceFor(font);
	if (face == nullptr) {
		// At size 10 each character counts 6 pixels, so three make 18. The list stays empty and
		// nothing is drawn.
		const int32 advance = std::max<int32>(1,
			int32(std::lround(font.fSize * kEstimatedAdvance)));
		int32 count = 0;
		while (cursor < end) {
			decode_utf8(&cursor, end);
			count++;
		}
		return count * advance;
	}
	const bool antialias = (font.fFlags & B_DISABLE_ANTIALIASING) == 0;
	int32 pen = 0;
	while (cursor < end) {
		const Glyph* glyph = _GlyphFor(face, decode_utf8(&cursor, end), antialias);
		// Blank glyphs such as the space are not listed but still move the pen.
		if (glyphs != nullptr && glyph->width > 0 && glyph->height > 0)
			glyphs->push_back(PlacedGlyph{glyph, pen});
		pen += glyph->advance;
	}
	return pen;
}


void
GlyphCache::GetHeight(const BFont& font, font_height* height)
{
	if (height == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fLock);
	Face* face = _FaceFor(font);
	if (face == nullptr) {
		*height = font_height{std::ceil(font.fSize * kEstimatedAscent),
			std::ceil(font.fSize * kEstimatedDescent), 0.0f};
		return;
	}
	*height = face->height;
}


bool
GlyphCache::IsFixed(const BFont& font)
{
	std::lock_guard<std::mutex> lock(fLock);
	Match* match = _MatchFor(font);
	if (match == nullptr)
		return false;
	// Not every font tells fontconfig its spacing; the font file itself says.
	Face* face = _FaceFor(font);
	// Either source is enough, and fontconfig's answer holds even when the file cannot be opened.
	return match->fixed || (face != nullptr && FT_IS_FIXED_WIDTH(face->face));
}


bool
GlyphCache::HasFamily(const char* family)
{
	if (family == nullptr || family[0] == '\0')
		return false;
	if (is_generic_family(family))
		return true;
	std::lock_guard<std::mutex> lock(fLock);
	if (!fImpl->fontconfigReady)
		return false;

	FcPattern* pattern = sFonts.FcPatternCreate();
	sFonts.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
	FcObjectSet* objects = sFonts.FcObjectSetBuild(FC_FAMILY, nullptr);
	// Lists the installed fonts with this family. FcFontMatch() would not do here, as it answers
	// an unknown name with the closest font it has.
	FcFontSet* fonts = sFonts.FcFontList(nullptr, pattern, objects);
	const bool known = fonts != nullptr && fonts->nfont > 0;
	if (fonts != nullptr)
		sFonts.FcFontSetDestroy(fonts);
	sFonts.FcObjectSetDestroy(objects);
	sFonts.FcPatternDestroy(pattern);
	return known;
}


bool
GlyphCache::GetMatchedNames(const BFont& font, std::string* family, std::string* style)
{
	std::lock_guard<std::mutex> lock(fLock);
	Match* match = _MatchFor(font);
	// Leaves both strings as they were; BFont::GetFamilyAndStyle() relies on this to keep the
	// requested names.
	if (match == nullptr)
		return false;
	*family = match->family;
	*style = match->style;
	return true;
}
