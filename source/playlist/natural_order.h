// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* Orders file names the way a file manager lists them: letters ignoring (ASCII) case, runs of
 * digits by their value ("ep2" before "ep10"), and byte order to break ties, so that the order
 * is total. Returns <0, 0 or >0 like strcmp; 0 only for equal texts. */
int natural_name_compare(const char *a, const char *b);
