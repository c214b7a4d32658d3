#pragma once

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

static_assert(fourcc("NV12") == 0x3231564E);
static_assert(fourcc("Y8  ") == 0x20203859);
static_assert(fourcc("S16N") == 0x4E363153);
