// SPDX-License-Identifier: GPL-2.0-or-later
#include "log_capture.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "libvlc_binding.h"

namespace {

/* A message is formatted into this much; longer ones are cut (libVLC's own banners run to a few
 * hundred bytes). What the host's log keeps of one complaint is shorter still. */
constexpr size_t text_bound = 2048;
constexpr size_t kept_bound = 240;
/* Complaints kept per item besides the input's own last word. */
constexpr unsigned kept_complaints = 2;

struct slot_record {
	uint64_t id;
	/* The item the slot's thread claims are for (log_capture_claim_thread). */
	uint64_t item;
	/* The first distinct complaints of the item's modules (a stream, an access, a demuxer) and
	 * the last of the input itself, whose "Your input can't be opened" only follows them. */
	char said[kept_complaints][kept_bound];
	unsigned said_count;
	char input_said[kept_bound];
};

/* Under `mutex`, taken by the callback only to copy a text in: the sources' records. */
std::mutex mutex;
std::vector<slot_record> slots;
uint64_t next_slot = 1;
std::atomic<uint64_t> next_item{1};

/* Which slot's item a thread works for; zero for a thread that never raised an Opening. Kept by
 * thread id under `mutex`, not in thread-local storage: the first touch of a loaded module's TLS
 * on a libVLC thread may take the loader's lock, which a thread inside libVLC's dlopen of a
 * plugin holds while it waits for that thread (seen as a hang under ThreadSanitizer). The newest
 * claims are kept; a thread's id that comes back on a new thread is told apart by its item. */
struct thread_claim {
	uint64_t slot;
	uint64_t item;
};
constexpr size_t claims_bound = 64;
std::vector<std::pair<std::thread::id, thread_claim>> claims;

thread_claim claim_of_this_thread()
{
	const std::thread::id me = std::this_thread::get_id();
	std::lock_guard<std::mutex> lock(mutex);
	for (const auto &c : claims)
		if (c.first == me)
			return c.second;
	return {};
}

/* What libVLC's console logger printed before the callback replaced it: its own levels
 * (0 info, 1 error, 2 warning, 3 debug) up to 1 + VLC_VERBOSE, nothing when that is negative. */
int console_level = 1;

int console_type(int level)
{
	switch (level) {
	case LIBVLC_ERROR:
		return 1;
	case LIBVLC_WARNING:
		return 2;
	case LIBVLC_DEBUG:
		return 3;
	default:
		return 0;
	}
}

slot_record *find_slot(uint64_t id)
{
	for (slot_record &s : slots)
		if (s.id == id)
			return &s;
	return nullptr;
}

/* "module object: text" on one line, cut to what the host's log keeps. */
void keep_text(char *to, const char *module, const char *object, const char *text)
{
	snprintf(to, kept_bound, "%s %s: %s", module ? module : "?", object ? object : "?", text);
	for (char *c = to; *c; c++)
		if ((unsigned char)*c < 0x20)
			*c = ' ';
	size_t length = strlen(to);
	while (length && to[length - 1] == ' ')
		to[--length] = '\0';
}

void note_error(const thread_claim &claim, const char *module, const char *object, const char *text)
{
	char kept[kept_bound];
	keep_text(kept, module, object, text);
	std::lock_guard<std::mutex> lock(mutex);
	slot_record *s = find_slot(claim.slot);
	/* A thread of an item the slot has left since (an input still closing). */
	if (!s || s->item != claim.item)
		return;
	if (object && strcmp(object, "input") == 0) {
		memcpy(s->input_said, kept, sizeof(kept));
		return;
	}
	for (unsigned i = 0; i < s->said_count; i++)
		if (strcmp(s->said[i], kept) == 0)
			return;
	if (s->said_count < kept_complaints)
		memcpy(s->said[s->said_count++], kept, sizeof(kept));
}

void write_console_line(int type, uintptr_t id, const char *header, const char *module, const char *object,
			const char *text)
{
	static const char *const suffix[4] = {"", " error", " warning", " debug"};
	char line[text_bound + 256];
	int n = snprintf(line, sizeof(line), "[%0*" PRIxPTR "] ", (int)(2 * sizeof(uintptr_t)), id);
	if (n > 0 && header && (size_t)n < sizeof(line))
		n += snprintf(line + n, sizeof(line) - (size_t)n, "[%s] ", header);
	if (n > 0 && (size_t)n < sizeof(line))
		snprintf(line + n, sizeof(line) - (size_t)n, "%s %s%s: %s\n", module ? module : "?",
			 object ? object : "?", suffix[type], text);
	fputs(line, stderr);
}

/* On libVLC's threads, often inside its locks: formats, copies and returns. The context's
 * accessors only read the message's own record. */
void on_log(void *, int level, const libvlc_log_t *context, const char *format, va_list args)
{
	const int type = console_type(level);
	const bool mirror = type <= console_level;
	if (!mirror && level != LIBVLC_ERROR)
		return;
	const thread_claim claim = level == LIBVLC_ERROR ? claim_of_this_thread() : thread_claim{};
	const bool keep = claim.slot != 0;
	if (!mirror && !keep)
		return;
	char text[text_bound];
	va_list copy;
	va_copy(copy, args);
	if (vsnprintf(text, sizeof(text), format, copy) < 0)
		text[0] = '\0';
	va_end(copy);
	const char *module = nullptr, *file = nullptr, *object = nullptr, *header = nullptr;
	unsigned line = 0;
	uintptr_t id = 0;
	vlc.libvlc_log_get_context(context, &module, &file, &line);
	vlc.libvlc_log_get_object(context, &object, &header, &id);
	if (mirror)
		write_console_line(type, id, header, module, object, text);
	if (keep)
		note_error(claim, module, object, text);
}

} // namespace

void log_capture_start(libvlc_instance_t *instance)
{
	const char *verbose = getenv("VLC_VERBOSE");
	const int level = verbose && *verbose ? atoi(verbose) : 0;
	console_level = level < 0 ? -1 : std::min(level + 1, 3);
	vlc.libvlc_log_set(instance, on_log, nullptr);
}

void log_capture_stop(libvlc_instance_t *instance)
{
	vlc.libvlc_log_unset(instance);
}

uint64_t log_capture_open_slot(void)
{
	std::lock_guard<std::mutex> lock(mutex);
	slot_record s = {};
	s.id = next_slot++;
	try {
		slots.push_back(s);
	} catch (...) {
		return 0;
	}
	return s.id;
}

void log_capture_close_slot(uint64_t slot)
{
	std::lock_guard<std::mutex> lock(mutex);
	for (size_t i = 0; i < slots.size(); i++)
		if (slots[i].id == slot) {
			slots[i] = slots.back();
			slots.pop_back();
			return;
		}
}

void log_capture_claim_thread(uint64_t slot)
{
	if (!slot)
		return;
	const uint64_t item = next_item.fetch_add(1);
	const std::thread::id me = std::this_thread::get_id();
	std::lock_guard<std::mutex> lock(mutex);
	if (slot_record *s = find_slot(slot)) {
		s->item = item;
		s->said_count = 0;
		s->input_said[0] = '\0';
	}
	auto mine = std::find_if(claims.begin(), claims.end(), [&](const auto &c) { return c.first == me; });
	if (mine != claims.end())
		claims.erase(mine);
	else if (claims.size() >= claims_bound)
		claims.erase(claims.begin());
	claims.push_back({me, {slot, item}});
}

std::string log_capture_item_errors(uint64_t slot)
{
	std::lock_guard<std::mutex> lock(mutex);
	const slot_record *s = find_slot(slot);
	if (!s)
		return {};
	std::string said;
	for (unsigned i = 0; i < s->said_count; i++)
		said += (i ? "; " : "") + std::string(s->said[i]);
	return said.empty() ? std::string(s->input_said) : said;
}
