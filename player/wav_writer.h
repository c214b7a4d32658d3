// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* A WAV file of 16-bit PCM from the host's float planar audio, header sizes patched at close. */

#include <cstdint>
#include <cstdio>
#include <string>

class wav_writer {
      public:
	wav_writer() = default;
	~wav_writer() { close(); }
	wav_writer(const wav_writer &) = delete;
	wav_writer &operator=(const wav_writer &) = delete;

	bool open(const std::string &path, uint32_t sample_rate, uint32_t channels);
	/* `planes[c]` holds `frames` float samples of channel c. */
	void write(const float *const *planes, uint32_t frames);
	bool close();
	uint64_t frames() const { return frames_; }

      private:
	FILE *file_ = nullptr;
	uint32_t channels_ = 0, rate_ = 0;
	uint64_t frames_ = 0;
	bool failed_ = false;
};
