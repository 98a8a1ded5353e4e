// SPDX-License-Identifier: MIT
// Writes the hostile seed of the message fuzzer: a flattened message of the
// largest size a reader takes, 16 MiB, made of the smallest fields there can
// be with unique names, each one empty value under a three-byte name. Read
// field by field it would cost many times its size, which is what the
// reader's value limit is there to refuse.
//
// The bytes are written here by hand, not by BMessage::Flatten, which
// refuses such a message. Usage: fuzz_seed_tiny_fields OUTPUT
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kSize = 16 * 1024 * 1024;
constexpr size_t kHeaderSize = 20;
// Type, name length, a three-byte name, value count, one value's length.
constexpr size_t kFieldSize = 4 + 2 + 3 + 4 + 4;
constexpr uint32_t kRawType = 'RAWT';


void
Write16(std::string* out, uint32_t value)
{
	for (int shift = 0; shift < 16; shift += 8)
		out->push_back(static_cast<char>(value >> shift));
}


void
Write32(std::string* out, uint32_t value)
{
	for (int shift = 0; shift < 32; shift += 8)
		out->push_back(static_cast<char>(value >> shift));
}

} // namespace


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
		return 2;
	}
	const uint32_t fields = (kSize - kHeaderSize) / kFieldSize;
	// The last value takes what the whole fields leave, so that the form is
	// exactly kSize bytes.
	const uint32_t rest = (kSize - kHeaderSize) % kFieldSize;

	std::string form;
	form.reserve(kSize);
	form.append("ZMSG");
	Write16(&form, 1);
	Write16(&form, 0);
	Write32(&form, static_cast<uint32_t>(kSize));
	Write32(&form, 'tiny');
	Write32(&form, fields);
	for (uint32_t i = 0; i < fields; i++) {
		Write32(&form, kRawType);
		Write16(&form, 3);
		// Three bytes of 1 to 255 each: unique, and never a NUL.
		form.push_back(static_cast<char>(i % 255 + 1));
		form.push_back(static_cast<char>(i / 255 % 255 + 1));
		form.push_back(static_cast<char>(i / (255 * 255) + 1));
		Write32(&form, 1);
		const uint32_t length = i + 1 == fields ? rest : 0;
		Write32(&form, length);
		form.append(length, 'x');
	}
	if (form.size() != kSize) {
		fprintf(stderr, "%s: wrote %zu bytes, not %zu\n", argv[0], form.size(), kSize);
		return 1;
	}

	FILE* file = fopen(argv[1], "wb");
	if (file == nullptr) {
		perror(argv[1]);
		return 1;
	}
	const bool written = fwrite(form.data(), 1, form.size(), file) == form.size();
	if (fclose(file) != 0 || !written) {
		perror(argv[1]);
		return 1;
	}
	return 0;
}
