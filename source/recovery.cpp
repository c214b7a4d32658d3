#include "recovery.h"

void recovery_attach(playlist_source *) {}
