#pragma once

#include "context.h"

/* Attaches the handler that moves the playlist on when an item fails to play. */
void recovery_attach(playlist_source *ctx);
