// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/* libVLC's four-character codes as 32-bit words whose lowest byte is the first character, so
 * that codes compare whole and case-sensitively, whatever the byte order of the machine. */
static constexpr uint32_t fourcc_read(const char *text)
{
	return (uint32_t)(uint8_t)text[0] | (uint32_t)(uint8_t)text[1] << 8 | (uint32_t)(uint8_t)text[2] << 16 |
	       (uint32_t)(uint8_t)text[3] << 24;
}

/* A code written in the source: exactly four characters. */
static constexpr uint32_t fourcc(const char (&code)[5])
{
	return fourcc_read(code);
}

static inline void fourcc_write(char *text, uint32_t code)
{
	for (int i = 0; i < 4; i++)
		text[i] = (char)(code >> (8 * i));
}

/* The row of a code table (rows with `code` and `request` members) that names the code text, or
 * the fallback; a row's non-zero `request` is written into the text, asking libVLC to convert. */
template <typename Row, size_t N>
static inline const Row *fourcc_choose(const Row (&table)[N], const Row &fallback, char *text)
{
	const uint32_t code = fourcc_read(text);
	const Row *row = &fallback;
	for (const Row &candidate : table) {
		if (candidate.code == code) {
			row = &candidate;
			break;
		}
	}
	if (row->request)
		fourcc_write(text, row->request);
	return row;
}

static_assert(fourcc("NV12") == 0x3231564E);
static_assert(fourcc("Y8  ") == 0x20203859);
static_assert(fourcc("S16N") == 0x4E363153);
