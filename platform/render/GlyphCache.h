// SPDX-License-Identifier: MIT
// The process's fonts: faces found through fontconfig, glyphs rasterised by
// FreeType and kept for the life of the process.
//
// One instance per process, used from every window thread; one mutex guards
// fontconfig, FreeType and the tables. Glyphs are never evicted, so the
// pointers that Layout() hands out stay valid after the lock is released and
// the painter can blend them without holding it.
#ifndef _GLYPH_CACHE_H
#define _GLYPH_CACHE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Font.h>
#include <SupportDefs.h>

// A rendered glyph: its coverage bitmap and where it sits from the pen.
struct Glyph {
	int32 advance = 0; // whole pixels the pen moves
	int32 left = 0;    // bitmap's left column, from the pen
	int32 top = 0;     // bitmap's top row, above the baseline
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> coverage; // width * height, 0 (none) to 255 (full)
};

struct PlacedGlyph {
	const Glyph* glyph;
	int32 penX; // pen position from the string's start
};

// Decodes one UTF-8 character from [*cursor, end), moving the cursor past it.
// Bad bytes decode as U+FFFD, one byte at a time, so every input terminates.
uint32 decode_utf8(const char** cursor, const char* end);

class GlyphCache {
public:
	static GlyphCache& Default();

	GlyphCache(const GlyphCache&) = delete;
	GlyphCache& operator=(const GlyphCache&) = delete;

	// Whether any font file could be found; without one every width and
	// height is an estimate and Layout() places no glyphs.
	bool HasFonts();

	// Lays out up to length bytes (stopping at a NUL; length < 0: all) and
	// returns the total advance in pixels. glyphs may be NULL to measure only.
	int32 Layout(const BFont& font, const char* string, int32 length,
		std::vector<PlacedGlyph>* glyphs);
	void GetHeight(const BFont& font, font_height* height);
	bool IsFixed(const BFont& font);

	// Whether fontconfig knows the family (generic names always pass).
	bool HasFamily(const char* family);
	// The family and style of the face used for font, when there is one.
	bool GetMatchedNames(const BFont& font, std::string* family, std::string* style);

private:
	struct Face;
	struct Match;
	struct Impl;

	GlyphCache();
	~GlyphCache();

	static void _ReleaseFontconfig();

	Face* _FaceFor(const BFont& font);
	Match* _MatchFor(const BFont& font);
	const Glyph* _GlyphFor(Face* face, uint32 character, bool antialias);

	std::mutex fLock;
	std::unique_ptr<Impl> fImpl;
};

#endif // _GLYPH_CACHE_H
