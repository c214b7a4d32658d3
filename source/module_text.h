// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* The module's locale text for a key, or the key itself when the locale has none. */
const char *module_text(const char *key);
