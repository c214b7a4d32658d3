#pragma once

#include "context.h"

/* Attaches the handlers that move the playlist on when an item fails to play. */
void recovery_attach(playlist_source *ctx);

/* The watch over openings that never end: its thread starts with create (false when it cannot)
 * and ends with the teardown, after the list player stopped and before the worker ends. */
bool recovery_start(playlist_source *ctx);
void recovery_stop(playlist_source *ctx);
