// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* One settings input through the module's settings path: the update and the properties
 * dialog of a live source, in process with the fake libVLC. Shared by the libFuzzer target
 * and by the test that replays the corpus, so that a crash kept in the corpus is replayed
 * through exactly what found it. */

#include <cstddef>
#include <cstdint>
#include <string>

#include <obs.h>

class SettingsTarget {
      public:
	/* Needs the host started with the module in process over the fake libVLC. */
	SettingsTarget();
	~SettingsTarget();
	bool ready() const { return ctx_ != nullptr; }

	/* The input as settings JSON (any bytes; what the host would not parse becomes empty
	 * settings), with the source's defaults, applied as the host applies them. Empty when
	 * every invariant held, otherwise what broke. */
	std::string run(const uint8_t *data, size_t size);

      private:
	/* `plays`: how often the update started the player. */
	std::string check(obs_data_t *settings, size_t plays);
	obs_source_t *source_ = nullptr;
	void *ctx_ = nullptr;
};
