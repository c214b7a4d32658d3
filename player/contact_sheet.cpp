// SPDX-License-Identifier: GPL-2.0-or-later
#include "contact_sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace {

/* 5x7 dots a glyph, one byte a row, the top bit of the low five the left column. */
struct glyph {
	char c;
	uint8_t rows[7];
};
const glyph font[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}}, {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}}, {'D', {0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}}, {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}}, {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}}, {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}}, {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}}, {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}}, {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04}}, {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'?', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// Looks a character up by linear search after upper-casing it, since the table holds capitals
// only. The cast to unsigned char is needed because toupper is undefined for negative values,
// which bytes above 0x7f become where char is signed. Null means there is no glyph.
const glyph *find_glyph(char c)
{
	c = (char)toupper((unsigned char)c);
	for (const glyph &g : font)
		if (g.c == c)
			return &g;
	return nullptr;
}

// Rows kept under each thumbnail for its label: compose starts the text 2 rows down and a glyph
// takes 7, which leaves 2 rows below it.
const uint32_t label_height = 11;

} // namespace

bool font_has_glyph(char c)
{
	return find_glyph(c) != nullptr;
}

// Moves a pen along by 6 * scale a character, five columns and a blank one, whether or not a glyph
// was found. The returned width therefore includes the gap after the last character: "AB" at scale
// 2 gives 24. It is the same when the text is partly or wholly outside the image.
uint32_t draw_text(rgb_image &image, int x, int y, const std::string &text, uint8_t r, uint8_t g, uint8_t b, int scale)
{
	int pen = x;
	for (char c : text) {
		const glyph *gl = find_glyph(c);
		for (int row = 0; gl && row < 7; row++)
			for (int col = 0; col < 5; col++) {
				if (!(gl->rows[row] & (0x10 >> col)))
					continue;
				for (int dy = 0; dy < scale; dy++)
					for (int dx = 0; dx < scale; dx++) {
						int px = pen + col * scale + dx, py = y + row * scale + dy;
						// Clips dot by dot, so text may start or end outside the image. The
						// negative test comes first because a negative px cast to uint32_t would
						// turn into a huge number.
						if (px < 0 || py < 0 || (uint32_t)px >= image.width ||
						    (uint32_t)py >= image.height)
							continue;
						uint8_t *p = &image.pixels[((size_t)py * image.width + px) * 3];
						p[0] = r;
						p[1] = g;
						p[2] = b;
					}
			}
		pen += 6 * scale;
	}
	return (uint32_t)(pen - x);
}

// Gives each target pixel the mean of a box of source pixels whose edges come from integer
// division. Going from 10 columns to 4, target 0 covers source columns 0 and 1, target 1 covers 2
// to 4. Neighbouring boxes share their edge, so when shrinking no source pixel is skipped or
// counted twice. A null or empty source gives a black picture of the requested size.
rgb_image thumbnail_from_bgra(const uint8_t *bgra, uint32_t linesize, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h)
{
	rgb_image out;
	out.width = w;
	out.height = h;
	out.pixels.assign((size_t)w * h * 3, 0);
	if (!bgra || !sw || !sh)
		return out;
	for (uint32_t y = 0; y < h; y++) {
		// Multiplied in 64 bits, as the product of two 32-bit sizes can overflow 32.
		uint32_t y0 = (uint32_t)((uint64_t)y * sh / h), y1 = (uint32_t)((uint64_t)(y + 1) * sh / h);
		// When enlarging, a box can come out empty: from 2 rows to 4, target 0 spans 0 to 0.
		// Widening it to one row makes it repeat a source row instead of averaging nothing.
		if (y1 <= y0)
			y1 = y0 + 1;
		for (uint32_t x = 0; x < w; x++) {
			uint32_t x0 = (uint32_t)((uint64_t)x * sw / w), x1 = (uint32_t)((uint64_t)(x + 1) * sw / w);
			if (x1 <= x0)
				x1 = x0 + 1;
			uint64_t sum[3] = {0, 0, 0}, n = 0;
			for (uint32_t sy = y0; sy < y1 && sy < sh; sy++)
				for (uint32_t sx = x0; sx < x1 && sx < sw; sx++) {
					const uint8_t *p = bgra + (size_t)sy * linesize + (size_t)sx * 4;
					// The source is in B, G, R, A order and the result in R, G, B, so the outer
					// channels swap; alpha is ignored.
					sum[0] += p[2];
					sum[1] += p[1];
					sum[2] += p[0];
					n++;
				}
			uint8_t *q = &out.pixels[((size_t)y * w + x) * 3];
			for (int c = 0; c < 3; c++)
				q[c] = n ? (uint8_t)(sum[c] / n) : 0;
		}
	}
	return out;
}

// Zero columns become one, because compose divides by the column count.
contact_sheet::contact_sheet(uint32_t thumb_width, uint32_t thumb_height, uint32_t columns, size_t max_thumbnails)
    : thumb_width_(thumb_width), thumb_height_(thumb_height), columns_(columns ? columns : 1), max_(max_thumbnails)
{
}

// Thumbnail and label are appended together, so the same index in both lists belongs to one cell.
// The first refusal sets truncated_, which stays set; a sheet filled exactly to its limit does not
// count as truncated.
bool contact_sheet::add(rgb_image thumbnail, const std::string &label)
{
	if (thumbs_.size() >= max_) {
		truncated_ = true;
		return false;
	}
	thumbs_.push_back(std::move(thumbnail));
	labels_.push_back(label);
	return true;
}

// Lays the cells out row by row with a margin of pad around each. The sheet narrows to the
// thumbnails it has: 3 of them with 4 columns allowed make a sheet 3 wide, and with 160-pixel
// thumbnails that is 4 + 3 * 164 = 496 pixels. An empty sheet still gets one blank cell, so there
// is an image to write.
rgb_image contact_sheet::compose() const
{
	const uint32_t pad = 4;
	uint32_t count = (uint32_t)thumbs_.size();
	uint32_t columns = count < columns_ ? (count ? count : 1) : columns_;
	// Rounds up: 5 thumbnails in 4 columns give (5 + 3) / 4 = 2 rows.
	uint32_t rows = count ? (count + columns - 1) / columns : 1;
	rgb_image sheet;
	sheet.width = pad + columns * (thumb_width_ + pad);
	sheet.height = pad + rows * (thumb_height_ + label_height + pad);
	sheet.pixels.assign((size_t)sheet.width * sheet.height * 3, 24);
	for (uint32_t i = 0; i < count; i++) {
		uint32_t x0 = pad + (i % columns) * (thumb_width_ + pad);
		uint32_t y0 = pad + (i / columns) * (thumb_height_ + label_height + pad);
		const rgb_image &t = thumbs_[i];
		// Copied row by row because thumbnail and sheet differ in row length. A thumbnail larger
		// than its cell is cropped at the right and bottom; a smaller one leaves background
		// showing.
		for (uint32_t y = 0; y < thumb_height_ && y < t.height; y++)
			memcpy(&sheet.pixels[((size_t)(y0 + y) * sheet.width + x0) * 3],
			       &t.pixels[(size_t)y * t.width * 3], (size_t)std::min(t.width, thumb_width_) * 3);
		draw_text(sheet, (int)x0 + 1, (int)(y0 + thumb_height_ + 2), labels_[i], 235, 235, 235);
	}
	return sheet;
}

bool contact_sheet::write_png(const std::string &path, std::string &error) const
{
	return write_png_rgb(path, compose(), error);
}

// Opens the file, sets libpng up, then writes the whole image from a table of row pointers. Each
// failure path frees the libpng structs and closes the file before it returns, but a file already
// begun stays on disk.
bool write_png_rgb(const std::string &path, const rgb_image &image, std::string &error)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (!file) {
		error = "cannot write " + path + ": " + strerror(errno);
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!png || !info) {
		png_destroy_write_struct(&png, info ? &info : nullptr);
		fclose(file);
		error = "libpng could not start";
		return false;
	}
	// Sized before setjmp, so that a jump back out of libpng does not pass over the vector's
	// construction and its destructor still runs.
	std::vector<png_bytep> rows(image.height);
	/* libpng reports errors by longjmp: nothing with a destructor may be created below. */
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		error = "libpng failed writing " + path;
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
		     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	// libpng's row type is not const, though writing only reads the rows; the cast removes const
	// for that reason alone.
	for (uint32_t y = 0; y < image.height; y++)
		rows[y] = const_cast<png_bytep>(&image.pixels[(size_t)y * image.width * 3]);
	png_write_image(png, rows.data());
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Buffered data may reach the disk only here, so a full disk can first show as a failed
	// fclose.
	bool ok = fclose(file) == 0;
	if (!ok)
		error = "cannot finish " + path + ": " + strerror(errno);
	return ok;
}
