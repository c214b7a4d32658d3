// SPDX-License-Identifier: GPL-2.0-or-later
#include "wav_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Streams interleaved 16-bit little-endian samples behind a 44-byte header that open writes with a
// zero data size. Each write appends a block and counts its frames; close seeks back and rewrites
// the header from that count, so until then it claims no audio.
void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

void header(uint8_t *h, uint32_t rate, uint32_t channels, uint64_t frames)
{
	uint64_t bytes = frames * channels * 2;
	/* A RIFF size cannot pass 4 GiB; longer runs keep the largest size it can state. */
	uint32_t data = bytes > 0xffffffffu - 36 ? 0xffffffffu - 36 : (uint32_t)bytes;
	memcpy(h, "RIFF", 4);
	put32(h + 4, 36 + data);
	memcpy(h + 8, "WAVEfmt ", 8);
	put32(h + 16, 16);
	put16(h + 20, 1); /* PCM */
	put16(h + 22, (uint16_t)channels);
	put32(h + 24, rate);
	put32(h + 28, rate * channels * 2);
	put16(h + 32, (uint16_t)(channels * 2));
	put16(h + 34, 16);
	memcpy(h + 36, "data", 4);
	put32(h + 40, data);
}

} // namespace

bool wav_writer::open(const std::string &path, uint32_t sample_rate, uint32_t channels)
{
	close();
	file_ = fopen(path.c_str(), "wb");
	if (!file_)
		return false;
	rate_ = sample_rate;
	channels_ = channels;
	frames_ = 0;
	failed_ = false;
	uint8_t h[44];
	header(h, rate_, channels_, 0);
	failed_ = fwrite(h, 1, sizeof(h), file_) != sizeof(h);
	return !failed_;
}

void wav_writer::write(const float *const *planes, uint32_t frames)
{
	// After one failed write, later blocks are dropped and close returns false.
	if (!file_ || failed_ || !frames)
		return;
	std::vector<uint8_t> out((size_t)frames * channels_ * 2);
	for (uint32_t i = 0; i < frames; i++)
		for (uint32_t c = 0; c < channels_; c++) {
			float s = planes[c] ? planes[c][i] : 0.0f;
			// NaN would slip through the clamp below, since its comparisons are false; infinities
			// become silence too, not full scale.
			if (!std::isfinite(s))
				s = 0;
			s = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
			// 1.0 gives 32767 and -1.0 gives -32767, so neither end overflows int16_t.
			put16(&out[((size_t)i * channels_ + c) * 2], (uint16_t)(int16_t)lrintf(s * 32767.0f));
		}
	failed_ = fwrite(out.data(), 1, out.size(), file_) != out.size();
	frames_ += frames;
}

bool wav_writer::close()
{
	if (!file_)
		return true;
	uint8_t h[44];
	header(h, rate_, channels_, frames_);
	bool ok = !failed_ && fseek(file_, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof(h), file_) == sizeof(h);
	// fclose stands first in the expression so that the handle is released even when patching
	// failed.
	ok = fclose(file_) == 0 && ok;
	file_ = nullptr;
	return ok;
}
