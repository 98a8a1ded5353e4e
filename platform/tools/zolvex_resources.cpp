// SPDX-License-Identifier: MIT
// zolvex_resources: writes and reads the resource block that our executables
// carry (ResourceBlock.h).
//
//   zolvex_resources compile DEFINITION BLOCK
//       reads a resource definition and writes the block, ready for
//       `objcopy --add-section .zolvex.resources=BLOCK`
//   zolvex_resources list FILE
//       prints each resource of an executable: type, id, name, length
//   zolvex_resources icon-png FILE TYPE ID SIDE PNG
//       writes the B_CMAP8 icon resource TYPE/ID (SIDE x SIDE pixels) of an
//       executable as an RGBA PNG file, through the platform's colour map
//
// A definition has one resource a line ('#' starts a comment):
//   string  'MIMS' 1 "BEOS:APP_SIG" "application/x-vnd.Example"
//   int32   'APPF' 1 "BEOS:APP_FLAGS" 4
//   version 'APPV' 1 "BEOS:APP_VERSION" 1.0.0 final 0 "short" "long"
//   icon    'ICON' 101 "BEOS:L:STD_ICON" 32 picture.icon
// A string is stored with its NUL. A version is the application's
// version_info followed by an all-zero system version. An icon file, named
// relative to the definition, gives its legend first, one "C = INDEX" line
// for each character it uses, then SIDE rows of SIDE characters; INDEX is
// an entry of the colour map (255 is transparent).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include <File.h>
#include <GraphicsDefs.h>
#include <Resources.h>

#include "ResourceBlock.h"

namespace {

// Turns a text definition into a binary resource block, and reads resources back out of an
// executable as a listing or a PNG picture. For compiling, ReadDefinition() splits each line with
// Tokens(), checks the pieces with Text(), TypeCode() and Number(), and collects items that
// Compile() flattens and writes. List() and IconPng() both start from Open(). Errors in input or
// files are thrown as a Failure through Fail(), and main() prints the message and returns 1.
// Output goes to a ".new" file first and is renamed into place once written.
struct Failure {
	std::string message;
};


[[noreturn]] void
Fail(const std::string& where, const std::string& what)
{
	throw Failure{where + ": " + what};
}


// The tokens of one line: words, "strings" (with \" \\ \n escapes) and
// 'type' codes, which keep their quotes so they can be told apart.
std::vector<std::string>
Tokens(const std::string& line, const std::string& where)
{
	std::vector<std::string> tokens;
	size_t i = 0;
	while (i < line.size()) {
		const char c = line[i];
		if (c == ' ' || c == '\t' || c == '\r') {
			i++;
		} else if (c == '#') {
			break;
		} else if (c == '"') {
			// Only the opening quote is kept, as a mark: "a b" in a definition becomes the token
			// "a b without its closing quote. Text() checks for the mark and strips it, and a
			// quoted "5" is refused by Number().
			std::string text = "\"";
			for (i++; i < line.size() && line[i] != '"'; i++) {
				// The character after a backslash is taken here, so \" does not end the string.
				if (line[i] == '\\' && i + 1 < line.size()) {
					i++;
					text += line[i] == 'n' ? '\n' : line[i];
				} else {
					text += line[i];
				}
			}
			if (i >= line.size())
				Fail(where, "a string does not end");
			i++;
			tokens.push_back(text);
		} else if (c == '\'') {
			// Blanks and '#' are allowed inside a type code, since only the closing quote is
			// searched for. The stored token is six characters, quotes included, which is the size
			// TypeCode() demands.
			const size_t end = line.find('\'', i + 1);
			if (end == std::string::npos || end - i - 1 != 4)
				Fail(where, "a type code is four characters between single quotes");
			tokens.push_back(line.substr(i, end - i + 1));
			i = end + 1;
		} else {
			const size_t end = line.find_first_of(" \t\r#", i);
			tokens.push_back(line.substr(i, end == std::string::npos ? end : end - i));
			i = end == std::string::npos ? line.size() : end;
		}
	}
	return tokens;
}


std::string
Text(const std::string& token, const std::string& where)
{
	if (token.empty() || token[0] != '"')
		Fail(where, "expected a \"string\", found " + token);
	return token.substr(1);
}


// Packs the first character into the highest byte: 'ICON' gives 0x49434F4E. The uint8 casts keep
// characters from 0x80 up from being sign-extended over the other bytes.
type_code
TypeCode(const std::string& token, const std::string& where)
{
	if (token.size() != 6 || token[0] != '\'')
		Fail(where, "expected a 'type' code, found " + token);
	return (type_code(uint8(token[1])) << 24) | (type_code(uint8(token[2])) << 16)
		| (type_code(uint8(token[3])) << 8) | type_code(uint8(token[4]));
}


int64
Number(const std::string& token, int64 low, int64 high, const std::string& where)
{
	// strtoll() sets errno on overflow but never clears it, so an older error would look like a
	// failure. Base 0 also accepts 0x10 as 16 and 010 as 8.
	errno = 0;
	char* end = nullptr;
	const long long value = std::strtoll(token.c_str(), &end, 0);
	// An empty token needs its own test, because end would then point at the terminating NUL as it
	// does after a complete number.
	if (token.empty() || *end != '\0' || errno != 0 || value < low || value > high)
		Fail(where,
			"expected a number from " + std::to_string(low) + " to " + std::to_string(high)
				+ ", found " + token);
	return value;
}


// Lowest byte first whatever the host's byte order: 4 is stored as 04 00 00 00.
void
Append32(std::vector<uint8>* data, uint32 value)
{
	for (int shift = 0; shift < 32; shift += 8)
		data->push_back(uint8(value >> shift));
}


void
AppendText(std::vector<uint8>* data, const std::string& text, size_t size, const std::string& where)
{
	// Refusing text that fills the field leaves room for at least one NUL: a field of 64 bytes
	// takes 63 bytes of text.
	if (text.size() >= size)
		Fail(where, "text longer than " + std::to_string(size - 1) + " bytes");
	data->insert(data->end(), text.begin(), text.end());
	data->insert(data->end(), size - text.size(), 0);
}


std::vector<uint8>
VersionData(const std::vector<std::string>& tokens, const std::string& where)
{
	if (tokens.size() != 9)
		Fail(where, "a version is MAJOR.MIDDLE.MINOR VARIETY INTERNAL \"short\" \"long\"");
	unsigned major, middle, minor;
	char rest;
	// The trailing %c catches leftovers: "1.0.0b" converts four items and "1.0" two, so only
	// exactly three is a match.
	if (std::sscanf(tokens[4].c_str(), "%u.%u.%u%c", &major, &middle, &minor, &rest) != 3)
		Fail(where, "expected a version MAJOR.MIDDLE.MINOR, found " + tokens[4]);
	static const std::map<std::string, uint32> kVarieties = {{"development", B_APPV_DEVELOPMENT},
		{"alpha", B_APPV_ALPHA}, {"beta", B_APPV_BETA}, {"gamma", B_APPV_GAMMA},
		{"golden_master", B_APPV_GOLDEN_MASTER}, {"final", B_APPV_FINAL}};
	const auto variety = kVarieties.find(tokens[5]);
	if (variety == kVarieties.end())
		Fail(where, "unknown variety " + tokens[5]);

	std::vector<uint8> data;
	for (uint32 value : {uint32(major), uint32(middle), uint32(minor), variety->second,
			 uint32(Number(tokens[6], 0, UINT32_MAX, where))})
		Append32(&data, value);
	AppendText(&data, Text(tokens[7], where), sizeof(version_info::short_info), where);
	AppendText(&data, Text(tokens[8], where), sizeof(version_info::long_info), where);
	// The fields were appended one by one, so the struct must have no padding: five 32-bit numbers
	// make 20 bytes and the two texts the other 320. With the zeroed second half the resource is
	// 680 bytes.
	static_assert(sizeof(version_info) == 340);
	data.insert(data.end(), sizeof(version_info), 0);
	return data;
}


std::vector<uint8>
IconData(const std::string& path, int64 side, const std::string& where)
{
	std::ifstream in(path);
	if (!in)
		Fail(where, "cannot read " + path);
	std::map<char, uint8> legend;
	std::vector<uint8> pixels;
	std::string line;
	int rows = 0;
	for (int number = 1; std::getline(in, line); number++) {
		const std::string here = path + ":" + std::to_string(number);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#')
			continue;
		// Legend lines are recognised only before the first row; later, a line of this shape
		// counts as pixels. A '#' cannot be a legend character, because a line starting with it
		// was skipped above.
		if (line.size() > 4 && line[1] == ' ' && line[2] == '=' && line[3] == ' ' && rows == 0) {
			legend[line[0]] = uint8(Number(line.substr(4), 0, 255, here));
			continue;
		}
		if (int64(line.size()) != side || rows >= side)
			Fail(here,
				"an icon row is " + std::to_string(side) + " characters, and there are "
					+ std::to_string(side) + " rows");
		for (char c : line) {
			const auto found = legend.find(c);
			if (found == legend.end())
				Fail(here, std::string("character '") + c + "' is not in the legend");
			pixels.push_back(found->second);
		}
		rows++;
	}
	// Too many rows fail inside the loop and too few here, so the result holds exactly side * side
	// bytes, the length IconPng() expects.
	if (rows != side)
		Fail(path, "has " + std::to_string(rows) + " rows, not " + std::to_string(side));
	return pixels;
}


std::vector<ResourceItem>
ReadDefinition(const std::string& path)
{
	std::ifstream in(path);
	if (!in)
		Fail(path, "cannot read");
	const size_t slash = path.rfind('/');
	// For "/a.def" the folder is empty, and the "/" added before the icon's name still yields a
	// path in the root directory.
	const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
	std::vector<ResourceItem> items;
	std::string line;
	for (int number = 1; std::getline(in, line); number++) {
		const std::string where = path + ":" + std::to_string(number);
		const std::vector<std::string> tokens = Tokens(line, where);
		if (tokens.empty())
			continue;
		// Checked before tokens 1 to 3 are used; the branches below check the count that their own
		// kind needs.
		if (tokens.size() < 5)
			Fail(where, "expected KIND 'TYPE' ID \"NAME\" VALUE...");
		ResourceItem item;
		item.type = TypeCode(tokens[1], where);
		item.id = int32(Number(tokens[2], INT32_MIN, INT32_MAX, where));
		item.name = Text(tokens[3], where);
		const std::string& kind = tokens[0];
		if (kind == "string" && tokens.size() == 5) {
			const std::string text = Text(tokens[4], where);
			item.data.assign(text.begin(), text.end());
			item.data.push_back(0);
		} else if (kind == "int32" && tokens.size() == 5) {
			// The range covers signed and unsigned 32-bit values: -1 and 0xFFFFFFFF are both
			// accepted and store the same four bytes.
			Append32(&item.data, uint32(Number(tokens[4], INT32_MIN, UINT32_MAX, where)));
		} else if (kind == "version") {
			item.data = VersionData(tokens, where);
		} else if (kind == "icon" && tokens.size() == 6) {
			const int64 side = Number(tokens[4], 1, 256, where);
			item.data = IconData(tokens[5][0] == '/' ? tokens[5] : folder + "/" + tokens[5], side,
				where);
		} else {
			Fail(where, "unknown kind or wrong number of values: " + kind);
		}
		items.push_back(std::move(item));
	}
	return items;
}


void
Compile(const std::string& definition, const std::string& output)
{
	std::vector<uint8> block;
	// The whole definition is parsed and flattened before any file is opened for writing, so a bad
	// line leaves an existing output untouched.
	if (flatten_resource_block(ReadDefinition(definition), &block) != B_OK)
		Fail(definition, "two resources of the same type and id, or a name too long");
	const std::string temporary = output + ".new";
	std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
	// Closing flushes the buffer, so the test below also sees write errors that appear only then.
	out.close();
	if (!out || std::rename(temporary.c_str(), output.c_str()) != 0)
		Fail(output, std::string("cannot write: ") + std::strerror(errno));
}


void
Open(const std::string& path, BFile* file, BResources* resources)
{
	if (file->SetTo(path.c_str(), B_READ_ONLY) != B_OK)
		Fail(path, "cannot open");
	if (resources->SetTo(file) != B_OK)
		Fail(path, "its resources are malformed");
}


// The reverse of TypeCode(): 0x49434F4E becomes 'ICON', quotes included.
std::string
TypeName(type_code type)
{
	std::string name = "'";
	for (int shift = 24; shift >= 0; shift -= 8)
		name += char(type >> shift);
	return name + "'";
}


void
List(const std::string& path)
{
	BFile file;
	BResources resources;
	Open(path, &file, &resources);
	type_code type;
	int32 id;
	const char* name;
	size_t length;
	// Resources are numbered from 0, and the call returns false past the last one, which ends the
	// loop.
	for (int32 i = 0; resources.GetResourceInfo(i, &type, &id, &name, &length); i++)
		std::printf("%s %d \"%s\" %zu\n", TypeName(type).c_str(), id, name, length);
}


// libpng reports failures by longjmp: nothing here changes after setjmp.
bool
WritePng(FILE* out, uint32 side, const std::vector<uint8>& rgba)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	// A libpng error in any later call jumps back to this setjmp(), which then returns nonzero;
	// both structs are freed and the caller still has to close the file.
	if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_init_io(png, out);
	png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (uint32 y = 0; y < side; y++)
		png_write_row(png, rgba.data() + size_t(y) * side * 4);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return true;
}


void
IconPng(const std::string& path, const std::string& typeToken, const std::string& idToken,
	const std::string& sideToken, const std::string& output)
{
	const type_code type = TypeCode(typeToken, "type");
	const int32 id = int32(Number(idToken, INT32_MIN, INT32_MAX, "id"));
	const int64 side = Number(sideToken, 1, 256, "side");
	BFile file;
	BResources resources;
	Open(path, &file, &resources);
	size_t length = 0;
	// The pointer belongs to the BResources object, which therefore has to outlive the loop below.
	// The length must fit the given side: 32 needs 1024 bytes.
	const uint8* pixels = static_cast<const uint8*>(resources.LoadResource(type, id, &length));
	if (pixels == nullptr || int64(length) != side * side)
		Fail(path,
			"has no " + TypeName(type) + " " + idToken + " of " + sideToken + " x " + sideToken
				+ " pixels");

	const color_map* map = system_colors();
	std::vector<uint8> rgba;
	// Each byte indexes the 256-entry colour map and becomes four bytes in PNG's RGBA order, so
	// 1024 pixels give 4096 bytes.
	for (size_t i = 0; i < length; i++) {
		const rgb_color c = map->color_list[pixels[i]];
		rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
	}
	const std::string temporary = output + ".new";
	FILE* out = std::fopen(temporary.c_str(), "wb");
	if (out == nullptr)
		Fail(output, std::string("cannot write: ") + std::strerror(errno));
	const bool written = WritePng(out, uint32(side), rgba);
	// fclose() stands first so that the file is closed even when WritePng() failed. The rename is
	// reached only if both succeeded, so a failure leaves an existing picture as it was.
	if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), output.c_str()) != 0) {
		std::remove(temporary.c_str());
		Fail(output, "cannot write the picture");
	}
}

}


int
main(int argc, char** argv)
{
	const std::vector<std::string> args(argv + 1, argv + argc);
	try {
		// Each command must match in name and in number of arguments; anything else prints the
		// usage and returns 2, apart from the 1 of a failed command.
		if (args.size() == 3 && args[0] == "compile")
			Compile(args[1], args[2]);
		else if (args.size() == 2 && args[0] == "list")
			List(args[1]);
		else if (args.size() == 6 && args[0] == "icon-png")
			IconPng(args[1], args[2], args[3], args[4], args[5]);
		else {
			std::fprintf(stderr,
				"usage: zolvex_resources compile DEFINITION BLOCK\n"
				"       zolvex_resources list FILE\n"
				"       zolvex_resources icon-png FILE 'TYPE' ID SIDE PNG\n");
			return 2;
		}
	} catch (const Failure& failure) {
		std::fprintf(stderr, "zolvex_resources: %s\n", failure.message.c_str());
		return 1;
	}
	return 0;
}
