// SPDX-License-Identifier: GPL-2.0-or-later
/* The files a run leaves: the contact sheet as PNG (read back through libpng), its labels, and
 * the WAV of the mixed audio. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "contact_sheet.h"
#include "test_host.h"
#include "wav_writer.h"

namespace {

// Frames made in memory are scaled to thumbnails, placed on a contact sheet, written as PNG and
// read back for comparison with the composed sheet; audio samples go through a WAV file in the
// same way and are checked byte by byte. Frames hold four bytes a pixel in the order blue, green,
// red, alpha and may have padded rows, while an rgb_image holds three bytes a pixel without
// padding. read_png gives an empty image on failure, so a bad file shows up as a size mismatch in
// the test.
rgb_image read_png(const std::string &path)
{
	png_image image;
	memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	rgb_image out;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return out;
	// Set after the begin call, which fills in the file's own format, and before PNG_IMAGE_SIZE
	// and the finish call, which both depend on it. libpng then converts whatever was stored to
	// three bytes a pixel.
	image.format = PNG_FORMAT_RGB;
	out.width = image.width;
	out.height = image.height;
	out.pixels.resize(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
		out = {};
	return out;
}

const uint8_t *pixel(const rgb_image &image, uint32_t x, uint32_t y)
{
	// No bounds check: x and y must lie inside the image. In a 44 pixel wide image, x 9 and y 9
	// give byte (9 * 44 + 9) * 3 = 1215.
	return &image.pixels[((size_t)y * image.width + x) * 3];
}

std::vector<uint8_t> solid_bgra(uint32_t w, uint32_t h, uint32_t linesize, uint8_t r, uint8_t g, uint8_t b)
{
	// linesize is in bytes and must be at least w * 4. Bytes beyond the pixels keep 0xee, so code
	// that reads padding as picture gives a visibly wrong colour.
	std::vector<uint8_t> data((size_t)linesize * h, 0xee);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			uint8_t *p = &data[(size_t)y * linesize + x * 4];
			p[0] = b;
			p[1] = g;
			p[2] = r;
			p[3] = 255;
		}
	return data;
}

TEST(PlayerOutputs, ThumbnailAveragesAndHonoursTheLineSize)
{
	/* left half red, right half blue, with padding bytes at each row's end that must not show */
	const uint32_t w = 8, h = 4, linesize = 48;
	// Eight pixels take 32 of the 48 bytes in a row, leaving 16 bytes of padding.
	auto data = solid_bgra(w, h, linesize, 255, 0, 0);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = w / 2; x < w; x++) {
			uint8_t *p = &data[(size_t)y * linesize + x * 4];
			p[0] = 255;
			p[2] = 0;
		}
	// Each of the two output pixels averages a block of 4 by 4 source pixels, all of one colour,
	// so the result is exact.
	rgb_image t = thumbnail_from_bgra(data.data(), linesize, w, h, 2, 1);
	ASSERT_EQ(t.pixels.size(), 6u);
	EXPECT_EQ(std::vector<uint8_t>(t.pixels.begin(), t.pixels.end()), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));

	rgb_image mixed = thumbnail_from_bgra(data.data(), linesize, w, h, 1, 1);
	// Half of the 32 pixels are red, so the mean is 255 / 2 = 127.5, and the fraction is dropped.
	EXPECT_EQ(mixed.pixels[0], 127);
	EXPECT_EQ(mixed.pixels[2], 127);
}

TEST(PlayerOutputs, LabelsHaveAGlyphForEveryCharacterTheyUse)
{
	/* item numbers, "?" for an item not known yet, times, and letters in either case */
	for (char c : std::string("0123456789/:.-?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
		EXPECT_TRUE(font_has_glyph(c)) << c;
	rgb_image image;
	image.width = 24;
	image.height = 8;
	image.pixels.assign(24 * 8 * 3, 0);
	// The return value is the width used: three characters at 6 pixels each. The loop below looks
	// at the first 5 columns and 7 rows, where the "?" stands.
	EXPECT_EQ(draw_text(image, 0, 0, "?/4", 255, 255, 255), 18u);
	size_t lit = 0;
	for (uint32_t y = 0; y < 7; y++)
		for (uint32_t x = 0; x < 5; x++)
			lit += pixel(image, x, y)[0] == 255;
	EXPECT_GT(lit, 0u) << "the ? is drawn, not left blank";
}

TEST(PlayerOutputs, ContactSheetPngHoldsEachThumbnailInReadingOrder)
{
	const uint32_t tw = 16, th = 10;
	contact_sheet sheet(tw, th, 2, 3);
	const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
	for (auto &c : colours) {
		auto data = solid_bgra(tw, th, tw * 4, c[0], c[1], c[2]);
		ASSERT_TRUE(sheet.add(thumbnail_from_bgra(data.data(), tw * 4, tw, th, tw, th), "1/3 00:01"));
	}
	auto extra = solid_bgra(tw, th, tw * 4, 9, 9, 9);
	// The sheet was made for two columns and at most three thumbnails, so the fourth is turned
	// away and the sheet remembers that it is incomplete.
	EXPECT_FALSE(sheet.add(thumbnail_from_bgra(extra.data(), tw * 4, tw, th, tw, th), "full"));
	EXPECT_TRUE(sheet.truncated());

	std::string path = scratch_dir("sheet") + "/sheet.png", error;
	ASSERT_TRUE(sheet.write_png(path, error)) << error;
	rgb_image png = read_png(path);
	rgb_image composed = sheet.compose();
	ASSERT_EQ(png.width, composed.width);
	ASSERT_EQ(png.height, composed.height);
	EXPECT_EQ(png.pixels, composed.pixels) << "libpng wrote the sheet unchanged";
	// A border of 4, then 16 pixels and a gap of 4 for each column: 4 + 2 * 20 = 44.
	EXPECT_EQ(png.width, 4 + 2 * (tw + 4));

	/* two a row: red, green on the first, blue on the second */
	uint32_t row2 = 4 + th + 11 + 4;
	// The second row starts at 4 + 10 + 11 + 4 = 29: border, thumbnail, label strip, gap. The
	// samples lie 5 pixels inside each thumbnail, clear of its edges.
	EXPECT_EQ(std::vector<uint8_t>(pixel(png, 4 + 5, 4 + 5), pixel(png, 4 + 5, 4 + 5) + 3),
		  (std::vector<uint8_t>{255, 0, 0}));
	EXPECT_EQ(std::vector<uint8_t>(pixel(png, 4 + tw + 4 + 5, 4 + 5), pixel(png, 4 + tw + 4 + 5, 4 + 5) + 3),
		  (std::vector<uint8_t>{0, 255, 0}));
	EXPECT_EQ(std::vector<uint8_t>(pixel(png, 4 + 5, row2 + 5), pixel(png, 4 + 5, row2 + 5) + 3),
		  (std::vector<uint8_t>{0, 0, 255}));
	/* the label strip under the first thumbnail has lit dots */
	size_t lit = 0;
	for (uint32_t y = 4 + th; y < 4 + th + 11; y++)
		for (uint32_t x = 4; x < 4 + tw; x++)
			lit += pixel(png, x, y)[0] > 200;
	EXPECT_GT(lit, 0u);
}

TEST(PlayerOutputs, PngToAFolderThatIsMissingFailsWithAMessage)
{
	contact_sheet sheet(8, 8, 1, 1);
	std::string error;
	EXPECT_FALSE(sheet.write_png("/nonexistent-folder/sheet.png", error));
	EXPECT_NE(error.find("/nonexistent-folder/sheet.png"), std::string::npos) << error;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
	// The top byte is cast before the shift, since a value of 0x80 or more moved up by 24 bits
	// does not fit a signed int.
	return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(PlayerOutputs, WavHasTheMixedSamplesInterleavedAndClipped)
{
	std::string path = scratch_dir("wav") + "/audio.wav";
	{
		wav_writer wav;
		ASSERT_TRUE(wav.open(path, 48000, 2));
		const float left[] = {0.0f, 0.5f, 1.5f, -2.0f};
		const float right[] = {-0.5f, 1.0f, -1.0f, NAN};
		const float *planes[] = {left, right};
		wav.write(planes, 2);
		// A write of zero frames must add nothing. The total stays at 4 after the next call, which
		// continues from the third sample of each plane.
		wav.write(planes, 0);
		const float *rest[] = {left + 2, right + 2};
		wav.write(rest, 2);
		EXPECT_EQ(wav.frames(), 4u);
		ASSERT_TRUE(wav.close());
	}
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// A 44 byte header, then 4 frames of 2 channels at 2 bytes each: 60 bytes. The RIFF size
	// leaves out its own first 8 bytes, hence 36 + 16 = 52.
	ASSERT_EQ(b.size(), 44u + 4 * 2 * 2);
	EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
	EXPECT_EQ(le32(b, 4), 36u + 16);
	EXPECT_EQ(le32(b, 24), 48000u);
	EXPECT_EQ(b[22], 2);
	EXPECT_EQ(b[34], 16);
	EXPECT_EQ(le32(b, 40), 16u);
	std::vector<int16_t> samples(8);
	memcpy(samples.data(), b.data() + 44, 16);
	// Left and right alternate. 0.5 scales to 16383.5 and rounds to 16384, 1.5 and -2.0 are
	// clipped to full scale, which is -32767 on the negative side, and NAN becomes silence.
	EXPECT_EQ(samples, (std::vector<int16_t>{0, -16384, 16384, 32767, 32767, -32767, -32767, 0}));
}

} // namespace
