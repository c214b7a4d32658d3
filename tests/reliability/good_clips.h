#pragma once

/* The good clips a bad item is put between. They differ in size, so that the host's pictures
 * tell which one it got. */

#include <cstdint>
#include <string>

#include "test_host.h"

constexpr uint32_t before_w = 64, before_h = 48, after_w = 96, after_h = 72;

inline std::string good_clip(const char *name, uint32_t w, uint32_t h)
{
	return test_media(name, "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
				    ":rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
				    "-c:v mpeg4 -c:a aac -shortest");
}
