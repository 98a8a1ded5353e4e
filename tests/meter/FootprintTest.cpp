// SPDX-License-Identifier: MIT
// What a running meter keeps loaded: it draws no text until its menu opens,
// so until then no font is found or opened, nor the font libraries mapped. Fonts are process-wide,
// so this is a program of its own, where no earlier test has measured text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <Font.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <Window.h>

#include "MeterFixture.h"
#include "Wait.h"

namespace {

// Font files, fontconfig caches and the font libraries this process has
// mapped.
int
mapped_font_files()
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	int count = 0;
	auto ends_with = [&](const char* suffix) {
		const std::string tail(suffix);
		return line.size() >= tail.size()
			&& line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
	};
	while (std::getline(maps, line)) {
		if (line.find("/fontconfig/") != std::string::npos
			|| line.find("/libfontconfig.so") != std::string::npos
			|| line.find("/libfreetype.so") != std::string::npos || ends_with(".ttf")
			|| ends_with(".otf") || ends_with(".ttc") || ends_with(".pfb"))
			count++;
	}
	return count;
}

} // namespace


TEST_F(ZViewTest, NoFontIsLoadedUntilTextIsMeasured)
{
	ZView* view;
	BWindow* window = ShowTickedMeter(&view);
	EXPECT_EQ(mapped_font_files(), 0) << "a meter that showed no text loaded a font";

	// The menu takes its size from its labels once asked: the system font
	// then loads on first use.
	ASSERT_TRUE(window->Lock());
	BMenuItem* pref = PopUpMenu(view)->ItemAt(0);
	ASSERT_NE(pref, nullptr);
	const float labelWidth = be_plain_font->StringWidth(pref->Label());
	EXPECT_GT(labelWidth, 0);
	EXPECT_GT(pref->Frame().Width(), labelWidth);
	EXPECT_GE(PopUpMenu(view)->Bounds().Width(), labelWidth);
	window->Unlock();
	ZOLVEX_REQUIRE(mapped_font_files() > 0, "no font file found on this machine");

	window->Lock();
	window->Quit();
}
