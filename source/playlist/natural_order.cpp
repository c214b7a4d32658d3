// SPDX-License-Identifier: GPL-2.0-or-later
#include "natural_order.h"

#include <cstring>

static inline bool is_digit(unsigned char c)
{
	return c >= '0' && c <= '9';
}

static inline unsigned char fold(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

int natural_name_compare(const char *a, const char *b)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;
	while (*p && *q) {
		if (is_digit(*p) && is_digit(*q)) {
			/* Compare the runs by value without converting them: no run is too long. */
			while (*p == '0' && is_digit(p[1]))
				p++;
			while (*q == '0' && is_digit(q[1]))
				q++;
			size_t np = 0, nq = 0;
			while (is_digit(p[np]))
				np++;
			while (is_digit(q[nq]))
				nq++;
			if (np != nq)
				return np < nq ? -1 : 1;
			int c = memcmp(p, q, np);
			if (c)
				return c;
			p += np;
			q += nq;
			continue;
		}
		/* A digit run against a character sorts as its first digit would; no character lies
		 * between '0' and '9', so every run sits in the same place among characters. */
		unsigned char cp = fold(*p), cq = fold(*q);
		if (cp != cq)
			return cp < cq ? -1 : 1;
		p++;
		q++;
	}
	if (*p || *q)
		return *p ? 1 : -1;
	return strcmp(a, b);
}
