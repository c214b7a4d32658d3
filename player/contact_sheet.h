// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The contact sheet: thumbnails of the host's canvas in a grid, each labelled, written as PNG
 * through libpng. */

#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> pixels; /* RGB, 3 bytes a pixel, rows packed */
};

/* Scales a BGRA picture (any line size) down to width x height by averaging the source pixels
 * each target pixel covers. */
rgb_image thumbnail_from_bgra(const uint8_t *bgra, uint32_t linesize, uint32_t src_width, uint32_t src_height,
			      uint32_t width, uint32_t height);

/* Draws `text` with the built-in 5x7 font, `scale` pixels a dot. Letters are shown in capitals;
 * characters without a glyph are drawn as blanks. Returns the width drawn. */
uint32_t draw_text(rgb_image &image, int x, int y, const std::string &text, uint8_t r, uint8_t g, uint8_t b,
		   int scale = 1);
/* Whether the font has a glyph for `c` (after upper-casing). */
bool font_has_glyph(char c);

class contact_sheet {
      public:
	contact_sheet(uint32_t thumb_width, uint32_t thumb_height, uint32_t columns, size_t max_thumbnails);
	/* False when the sheet is full. */
	bool add(rgb_image thumbnail, const std::string &label);
	size_t size() const { return thumbs_.size(); }
	bool truncated() const { return truncated_; }
	rgb_image compose() const;
	/* Writes the composed sheet; false with `error` set on failure. */
	bool write_png(const std::string &path, std::string &error) const;

      private:
	uint32_t thumb_width_, thumb_height_, columns_;
	size_t max_;
	bool truncated_ = false;
	std::vector<rgb_image> thumbs_;
	std::vector<std::string> labels_;
};

bool write_png_rgb(const std::string &path, const rgb_image &image, std::string &error);
