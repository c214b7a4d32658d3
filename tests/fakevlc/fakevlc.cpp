// SPDX-License-Identifier: GPL-2.0-or-later
/* The fake libVLC: the libVLC 3 functions the module binds, over plain reference-counted records,
 * with a call log and the fakevlc_* controls. One mutex guards everything; it is never held while
 * a module callback or event handler runs, as those call back into the fake. */

#include <vlc/vlc.h>

/* The library is built with hidden visibility; libVLC's own declarations export themselves. */
#pragma GCC visibility push(default)
#include "fakevlc.h"
#pragma GCC visibility pop

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

/* A message's context, opaque to libVLC's users, as libVLC 3 lays it out (vlc_messages.h). */
struct vlc_log_t {
	uintptr_t i_object_id;
	const char *psz_object_type;
	const char *psz_module;
	const char *psz_header;
	const char *file;
	int line;
	const char *func;
	unsigned long tid;
};

namespace {

// The order must match kind_names, which is indexed by these values. K_STRING has no records of
// its own: texts are counted through the strings set. K_COUNT only sizes the arrays.
enum kind { K_INSTANCE, K_MEDIA, K_LIST, K_PLAYER, K_LIST_PLAYER, K_STRING, K_COUNT };
const char *const kind_names[K_COUNT] = {"instance",          "media", "media_list", "media_player",
					 "media_list_player", "string"};

// The common head of the records, and the sole base of each, so that a record and its handle part
// share one address. The handles map is keyed by the record's address while out() hands out the
// handle's, and a lookup works because the two are equal.
struct handle {
	kind what;
	int id;
	// Starts at 1 for whoever made the object. At 0 the object counts as released, but the record
	// stays readable.
	int refs = 1;
	handle(kind k, int i) : what(k), id(i) {}
	virtual ~handle() = default;
};

// Lives inside the record that owns it, and its own address is the libvlc_event_manager_t pointer
// handed to callers. Records must therefore never be copied or moved: both the pointer and owner
// would go stale. Handlers are kept, and called, in the order they were attached.
struct event_manager {
	handle *owner;
	struct entry {
		int type;
		libvlc_callback_t fn;
		void *data;
	};
	std::vector<entry> handlers;
};

struct instance_rec : handle {
	using handle::handle;
};

struct media_rec : handle {
	using handle::handle;
	instance_rec *instance = nullptr;
	std::string mrl;
	std::string options;
	std::map<int, std::string> meta;
	event_manager events{this};
	/* The items a playlist file names, as libVLC's input adds them (fakevlc_media_add_subitem). */
	struct list_rec *subitems = nullptr;
};

struct list_rec : handle {
	using handle::handle;
	instance_rec *instance = nullptr;
	std::vector<media_rec *> items;
	event_manager events{this};
	/* libvlc_media_list_lock is a real lock: two threads must not both hold it. */
	std::mutex lock;
	// The thread now holding the lock, written under the fake's mutex. The default id, which no
	// running thread has, means nobody holds it.
	std::thread::id owner;
};

struct player_rec : handle {
	using handle::handle;
	instance_rec *instance = nullptr;
	media_rec *media = nullptr;
	event_manager events{this};
	// What libvlc_media_player_get_state reports. Only fakevlc_set_state writes it: play, pause
	// and stop change commanded instead, so a test decides separately when the player seems to
	// have reacted.
	int state = libvlc_NothingSpecial;
	int64_t length = 0, time = 0;
	unsigned width = 0, height = 0;
	/* The item's audio tracks (ids 1 to audio_tracks) and the one selected, -1 for none. */
	int audio_tracks = 0, audio_track = -1;
	/* The same for its subtitle tracks. */
	int spu_tracks = 0, spu_track = -1;
	/* What play, set_pause and stop did (fakevlc_play_state). */
	int commanded = libvlc_NothingSpecial;

	libvlc_video_lock_cb video_lock = nullptr;
	libvlc_video_unlock_cb video_unlock = nullptr;
	libvlc_video_display_cb video_display = nullptr;
	void *video_opaque = nullptr;
	libvlc_video_format_cb video_format = nullptr;
	libvlc_video_cleanup_cb video_cleanup = nullptr;
	/* Planes the last successful format callback described (pitch x lines each). */
	unsigned pitches[8] = {}, lines[8] = {};
	// How many leading entries of pitches and lines are valid. It is 0 until a format callback
	// succeeds, and fakevlc_video_picture then writes no pixels.
	int planes = 0;

	libvlc_audio_play_cb audio_play = nullptr;
	libvlc_audio_pause_cb audio_pause = nullptr;
	libvlc_audio_resume_cb audio_resume = nullptr;
	libvlc_audio_flush_cb audio_flush = nullptr;
	libvlc_audio_drain_cb audio_drain = nullptr;
	void *audio_opaque = nullptr;
	libvlc_audio_setup_cb audio_setup = nullptr;
	libvlc_audio_cleanup_cb audio_cleanup = nullptr;
};

struct list_player_rec : handle {
	using handle::handle;
	instance_rec *instance = nullptr;
	list_rec *list = nullptr;
	player_rec *player = nullptr;
	event_manager events{this};
	int mode = libvlc_playback_mode_default;
	int state = libvlc_NothingSpecial;
	// Position in list->items, or -1 when no item has been chosen since the list was set.
	long index = -1;
};

struct fake_state {
	std::mutex mutex;
	/* Every handle made since the last reset, released ones included, so that a second
	 * release is told apart from an unknown pointer. */
	std::unordered_map<const void *, std::unique_ptr<handle>> handles;
	/* Records are never freed: an address never comes back as a new handle, so a stale
	 * pointer cannot pass for a live one. */
	std::vector<std::unique_ptr<handle>> graveyard;
	// Keyed by the address of the event_manager, and filled by manager_of when one is handed out.
	// A manager nobody asked for is unknown to attach and detach.
	std::unordered_map<const void *, event_manager *> managers;
	// In order of creation, released players included, so an index given to fakevlc_player keeps
	// its meaning until the next reset. The same goes for list_players.
	std::vector<player_rec *> players;
	std::vector<list_player_rec *> list_players;
	// Texts given out by libvlc_media_get_meta and not yet passed to libvlc_free.
	std::set<const void *> strings;
	int next_id = 1;
	std::string log;
	std::map<std::string, size_t> calls;
	// Failures still to come for each function name. Entries are removed when they run out, so
	// being in the map means at least one is pending.
	std::map<std::string, int> failures;
	std::set<std::string> refused;
	/* Functions whose calls wait in enter() until unblocked, and the calls waiting now. */
	std::set<std::string> blocked;
	// Each waiting call takes back its own count when it wakes, so nothing else may reset these
	// numbers.
	std::map<std::string, int> waiting;
	std::condition_variable unblocked;
	// Stands still unless fakevlc_set_clock or a reset changes it, which makes timing in tests
	// repeatable.
	int64_t clock = 1000000;
	// What the last reset found still held, kept until the next one so that a test can ask after
	// the state itself is gone.
	int leaks[K_COUNT] = {};
	/* The log callback libvlc_log_set installed (fakevlc_log_message calls it). */
	libvlc_log_cb log_cb = nullptr;
	void *log_data = nullptr;
};

/* Never destroyed: the module may still call in from exit handlers. */
fake_state &S()
{
	static fake_state *state = new fake_state;
	return *state;
}

// Reports a misuse of the API and ends the process. It never returns, so the callers go on without
// checking the value they have just tested.
[[noreturn]] __attribute__((format(printf, 2, 3))) void die(const char *function, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fprintf(stderr, "fakevlc: %s: ", function);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
	// abort does not promise to flush streams, so the message is pushed out first.
	fflush(stderr);
	abort();
}

handle *find(const void *p)
{
	auto it = S().handles.find(p);
	return it == S().handles.end() ? nullptr : it->second.get();
}

/* Log tokens: handles as #<id> (#0 for NULL, #? for a pointer the fake does not know),
 * texts as given, numbers in decimal, other pointers as ptr or null. */
std::string token_handle(const void *p)
{
	if (!p)
		return "#0";
	if (handle *h = find(p))
		return "#" + std::to_string(h->id);
	// An event manager is logged under the id of the object it belongs to, so attaching to the
	// manager of player #3 reads as #3 in the log.
	auto m = S().managers.find(p);
	if (m != S().managers.end())
		return "#" + std::to_string(m->second->owner->id);
	return "#?";
}
std::string token(libvlc_instance_t *p)
{
	return token_handle(p);
}
// The overload is picked by the static type of the argument. Without one for each handle type, a
// handle would convert to const void * and be logged as ptr rather than by its id.
std::string token(libvlc_media_t *p)
{
	return token_handle(p);
}
std::string token(libvlc_media_list_t *p)
{
	return token_handle(p);
}
std::string token(libvlc_media_player_t *p)
{
	return token_handle(p);
}
std::string token(libvlc_media_list_player_t *p)
{
	return token_handle(p);
}
std::string token(libvlc_event_manager_t *p)
{
	return token_handle(p);
}
std::string token(const char *text)
{
	return text ? text : "(null)";
}
std::string token(const void *p)
{
	return p ? "ptr" : "null";
}
template <typename R, typename... A> std::string token(R (*fn)(A...))
{
	return fn ? "ptr" : "null";
}
template <typename N>
requires std::is_integral_v<N> || std::is_enum_v<N> std::string token(N n)
{
	if constexpr (std::is_enum_v<N> || std::is_signed_v<N>)
		return std::to_string((long long)n);
	else
		return std::to_string((unsigned long long)n);
}

/* Every libVLC entry point starts here: takes the mutex, logs and counts the call. */
template <typename... A> std::unique_lock<std::mutex> enter(const char *function, A... args)
{
	// The lock is returned to the caller, who must keep it for the whole entry point: everything
	// called below assumes the mutex is held. A count of list #4 is logged as
	// "libvlc_media_list_count #4". Logging comes before the handles are checked, which is why
	// token_handle has to cope with unknown pointers.
	std::unique_lock<std::mutex> guard(S().mutex);
	std::string line = function;
	((line += ' ', line += token(args)), ...);
	line += '\n';
	S().log += line;
	S().calls[function]++;
	// The call is already logged and counted at this point, so a test sees a blocked call in both.
	// The wait lets the mutex go, and other threads can go on using the fake meanwhile.
	if (S().blocked.count(function)) {
		S().waiting[function]++;
		// One condition variable serves all blocked functions, so a wake-up may be meant for
		// another one. The predicate checks this function's own name again.
		S().unblocked.wait(guard, [function] { return !S().blocked.count(function); });
		S().waiting[function]--;
	}
	return guard;
}

/* Consumes one requested failure of the function, if any is pending. */
bool failing(const char *function)
{
	auto it = S().failures.find(function);
	if (it == S().failures.end())
		return false;
	// After fakevlc_fail(f, 2) the first call takes the count from 2 to 1, the second takes it to
	// 0 and removes the entry, and both fail. The third finds no entry and succeeds.
	if (--it->second <= 0)
		S().failures.erase(it);
	return true;
}

// Turns a pointer from outside into its record, or ends the process with the reason. The map is
// searched by address before anything is read through the pointer, so a wild pointer is reported
// rather than followed. released_ok admits objects past their last release, for release functions
// and for controls that inspect them.
template <typename T> T *get(const void *p, kind k, const char *function, bool released_ok = false)
{
	if (!p)
		die(function, "NULL %s handle", kind_names[k]);
	handle *h = find(p);
	if (!h)
		die(function, "%p is not a %s handle the fake made (unknown pointer, or one a reset forgot)", p,
		    kind_names[k]);
	// This check is what makes the static_cast below valid: the kind given must be the one that T
	// is made with.
	if (h->what != k)
		die(function, "#%d is a %s, not a %s", h->id, kind_names[h->what], kind_names[k]);
	if (h->refs <= 0 && !released_ok)
		die(function, "#%d (%s) used after its last release", h->id, kind_names[k]);
	return static_cast<T *>(h);
}

player_rec *player(const void *p, const char *function, bool released_ok = false)
{
	return get<player_rec>(p, K_PLAYER, function, released_ok);
}
list_player_rec *list_player(const void *p, const char *function, bool released_ok = false)
{
	return get<list_player_rec>(p, K_LIST_PLAYER, function, released_ok);
}
list_rec *list(const void *p, const char *function, bool released_ok = false)
{
	return get<list_rec>(p, K_LIST, function, released_ok);
}
media_rec *media(const void *p, const char *function, bool released_ok = false)
{
	return get<media_rec>(p, K_MEDIA, function, released_ok);
}
instance_rec *instance(const void *p, const char *function, bool released_ok = false)
{
	return get<instance_rec>(p, K_INSTANCE, function, released_ok);
}

// Makes a record with one reference, held by the caller, and the next id. Ids run across all
// kinds: an instance made first is #1, and a media made from it is #2.
template <typename T> T *make(kind k, instance_rec *owner = nullptr)
{
	auto rec = std::make_unique<T>(k, S().next_id++);
	T *raw = rec.get();
	S().handles.emplace(raw, std::move(rec));
	if constexpr (!std::is_same_v<T, instance_rec>) {
		/* As in libVLC, everything made from an instance keeps it alive. */
		raw->instance = owner;
		// This reference shows up in fakevlc_live: an instance with one media counts 2, and drops
		// back to 1 when the media goes. release() gives it back for each kind made with an owner.
		if (owner)
			owner->refs++;
	}
	return raw;
}

void retain(handle *h)
{
	h->refs++;
}

/* Drops one reference; the last one drops what the object holds. */
void release(handle *h, const char *function)
{
	// Optional members, such as a player's media or a media's subitems, are passed here unchecked,
	// so NULL has to be a no-op.
	if (!h)
		return;
	if (h->refs <= 0)
		die(function, "#%d (%s) released again after its last release", h->id, kind_names[h->what]);
	// From here on the object is dead and gives up its own references, which may in turn kill
	// others. Releasing the last reference to a list releases its items, and each item that dies
	// releases its subitems and its instance. The records themselves stay in the map.
	if (--h->refs > 0)
		return;
	switch (h->what) {
	case K_MEDIA: {
		auto *m = static_cast<media_rec *>(h);
		release(m->subitems, function);
		m->subitems = nullptr;
		release(m->instance, function);
		break;
	}
	case K_LIST: {
		auto *l = static_cast<list_rec *>(h);
		// The items vector is left filled. The records it points to outlive their release, so
		// fakevlc_list_count and fakevlc_list_item still answer for a released list.
		for (media_rec *m : l->items)
			release(m, function);
		release(l->instance, function);
		break;
	}
	case K_PLAYER: {
		auto *p = static_cast<player_rec *>(h);
		release(p->media, function);
		p->media = nullptr;
		release(p->instance, function);
		break;
	}
	case K_LIST_PLAYER: {
		auto *lp = static_cast<list_player_rec *>(h);
		// The list and player pointers are kept after this, so that fakevlc_list_of and
		// fakevlc_player_of can still tell what a released list player had.
		release(lp->list, function);
		release(lp->player, function);
		release(lp->instance, function);
		break;
	}
	default:
		break;
	}
}

libvlc_event_manager_t *manager_of(event_manager *m)
{
	// Registers the manager under its own address. Asking again writes the same entry, so a caller
	// gets the same pointer each time.
	S().managers[m] = m;
	return reinterpret_cast<libvlc_event_manager_t *>(m);
}

// Takes no reference. Entry points whose result the caller must release call retain first or
// return a newly made record. Most of the fakevlc_* controls hand out borrowed pointers this way.
template <typename T> T *out(handle *h)
{
	return reinterpret_cast<T *>(h);
}

/* What a set_pause leaves of a state: it pauses what plays and resumes what is paused. */
void set_paused(int &state, int do_pause)
{
	// Stopped and NothingSpecial match neither branch, so pausing or resuming an idle player
	// changes nothing.
	if (do_pause && state == libvlc_Playing)
		state = libvlc_Paused;
	else if (!do_pause && state == libvlc_Paused)
		state = libvlc_Playing;
}

/* Only the list player's own moves: the fake plays nothing. */
int move(list_player_rec *lp, int step)
{
	// Returns 0 after a move and -1 when there is nowhere to go, leaving index and state as they
	// were. The size is made signed because the arithmetic below can go under zero.
	long count = lp->list ? (long)lp->list->items.size() : 0;
	if (count == 0)
		return -1;
	// A fresh list has index -1, so a step of 1 lands on item 0.
	long next = lp->index + step;
	if (next < 0 || next >= count) {
		if (lp->mode != libvlc_playback_mode_loop)
			return -1;
		// Only loop mode wraps round the ends. With 3 items, stepping on from index 2 gives (3 +
		// 3) % 3 = 0, and stepping back from 0 gives (-1 + 3) % 3 = 2. Adding count first matters,
		// as % keeps the sign of a negative number in C++.
		next = (next + count) % count;
	}
	lp->index = next;
	lp->state = libvlc_Playing;
	return 0;
}

/* As libVLC's media player does on every item change: MediaChanged, on the calling thread, with
 * the new item; the fake's lock is let go first, as handlers call back. */
void announce_media(std::unique_lock<std::mutex> &guard, player_rec *p, media_rec *m)
{
	// The matching handlers are copied while the mutex is held, as a handler may attach or detach
	// and so change the vector under the loop. With no player the list stays empty and the
	// function just unlocks.
	std::vector<event_manager::entry> handlers;
	if (p)
		for (const auto &h : p->events.handlers)
			if (h.type == libvlc_MediaPlayerMediaChanged)
				handlers.push_back(h);
	libvlc_event_t event{};
	event.type = libvlc_MediaPlayerMediaChanged;
	event.p_obj = p;
	event.u.media_player_media_changed.new_media = reinterpret_cast<libvlc_media_t *>(m);
	// The guard is not taken again, so callers must touch no shared state after announce_media,
	// hold_media or announce_move returns.
	guard.unlock();
	for (const auto &h : handlers)
		h.fn(&event, h.data);
}

/* The player holds its item, as libVLC's does, and tells of the change. */
void hold_media(std::unique_lock<std::mutex> &guard, player_rec *p, media_rec *m, const char *function)
{
	// Retained before the old item is released. Setting the item the player already holds could
	// otherwise drop its last reference and tear it down before it is taken again.
	if (m)
		retain(m);
	release(p->media, function);
	p->media = m;
	announce_media(guard, p, m);
}

/* After a move of the list player: its player is given the item it moved to. */
void announce_move(std::unique_lock<std::mutex> &guard, list_player_rec *lp)
{
	announce_media(guard, lp->player, lp->list->items[(size_t)lp->index]);
}

// The text behind the const char * results of the controls. Each thread has one, and the next such
// call on the same thread overwrites it, so a caller that needs two texts at once has to copy the
// first.
thread_local std::string returned_text;

const char *hand_out(const std::string &text)
{
	// Copied while the caller holds the mutex, so the result can be read after the mutex is let
	// go, even as other threads add to the log.
	returned_text = text;
	return returned_text.c_str();
}

int kind_of(const char *name)
{
	for (int k = 0; k < K_COUNT; k++)
		if (name && strcmp(name, kind_names[k]) == 0)
			return k;
	return -1;
}

// The address of this private byte marks a plane the lock callback left alone. NULL could not do
// that, since a callback may store NULL itself.
const char plane_sentinel_byte = 0;
void *const plane_sentinel = (void *)&plane_sentinel_byte;
// The same idea for pitches and line counts: an entry that still has this value was not filled in
// by the format callback.
constexpr unsigned size_sentinel = 0xFFFFFFFFu;

} // namespace

extern "C" {

/* libVLC 3 */

libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
	auto guard = enter(__func__, argc);
	for (int i = 0; i < argc && argv; i++) {
		// enter() has already written the line with argc and its newline. The newline is taken off
		// and put back after each argument, so two arguments a and b give "libvlc_new 2 a b" on
		// one line.
		S().log.pop_back();
		S().log += ' ' + token(argv[i]) + '\n';
	}
	if (failing(__func__))
		return nullptr;
	return out<libvlc_instance_t>(make<instance_rec>(K_INSTANCE));
}

void libvlc_release(libvlc_instance_t *p)
{
	auto guard = enter(__func__, p);
	// Released objects are let through here and in the other release functions, so that a second
	// release gets the message release() has for it instead of the general one about use after the
	// last release.
	release(instance(p, __func__, true), __func__);
}

int64_t libvlc_clock(void)
{
	auto guard = enter(__func__);
	return S().clock;
}

int libvlc_event_attach(libvlc_event_manager_t *em, libvlc_event_type_t type, libvlc_callback_t fn, void *data)
{
	auto guard = enter(__func__, em, type, fn, (const void *)data);
	auto it = S().managers.find(em);
	if (!em || it == S().managers.end())
		die(__func__, "%p is not an event manager the fake handed out", (void *)em);
	// Reading the owner works even after its last release, because records are not freed. That is
	// how a late attach gets a precise message.
	handle *owner = it->second->owner;
	if (owner->refs <= 0)
		die(__func__, "event manager of #%d (%s) used after its last release", owner->id,
		    kind_names[owner->what]);
	if (!fn)
		die(__func__, "NULL callback");
	if (failing(__func__))
		return -1;
	// Nothing is merged: the same function and data attached twice are called twice for each
	// event.
	it->second->handlers.push_back({type, fn, data});
	return 0;
}

// Shared by the path and location constructors. function is the public name, so that pending
// failures and error messages belong to the entry point that was called. The mutex must be held.
static libvlc_media_t *new_media(const char *function, libvlc_instance_t *inst, const char *mrl)
{
	instance_rec *i = instance(inst, function);
	if (!mrl)
		die(function, "NULL path or location");
	// A requested failure is used up by one call, while a refused text fails each time until
	// fakevlc_refuse_mrl clears it. The match is on the exact text given.
	if (failing(function) || S().refused.count(mrl))
		return nullptr;
	media_rec *m = make<media_rec>(K_MEDIA, i);
	m->mrl = mrl;
	return out<libvlc_media_t>(m);
}

libvlc_media_t *libvlc_media_new_path(libvlc_instance_t *inst, const char *path)
{
	auto guard = enter(__func__, inst, path);
	return new_media(__func__, inst, path);
}

libvlc_media_t *libvlc_media_new_location(libvlc_instance_t *inst, const char *mrl)
{
	auto guard = enter(__func__, inst, mrl);
	return new_media(__func__, inst, mrl);
}

void libvlc_media_add_option(libvlc_media_t *md, const char *option)
{
	auto guard = enter(__func__, md, option);
	media_rec *m = media(md, __func__);
	if (!option)
		die(__func__, "NULL option");
	// Each option ends in a newline, so :a followed by :b is read back by fakevlc_media_options as
	// ":a\n:b\n".
	m->options += option;
	m->options += '\n';
}

void libvlc_media_release(libvlc_media_t *md)
{
	auto guard = enter(__func__, md);
	/* libVLC accepts NULL here. */
	if (md)
		release(media(md, __func__, true), __func__);
}

void libvlc_media_retain(libvlc_media_t *md)
{
	auto guard = enter(__func__, md);
	retain(media(md, __func__));
}

char *libvlc_media_get_meta(libvlc_media_t *md, libvlc_meta_t field)
{
	auto guard = enter(__func__, md, field);
	media_rec *m = media(md, __func__);
	auto it = m->meta.find(field);
	// failing() stands first here and in the other entry points, so a requested failure is used up
	// even when the call would have failed anyway.
	if (failing(__func__) || it == m->meta.end())
		return nullptr;
	char *text = strdup(it->second.c_str());
	if (!text)
		die(__func__, "out of memory");
	// The caller owns the copy. It counts as a held "string" until libvlc_free takes it back.
	S().strings.insert(text);
	return text;
}

libvlc_media_player_t *libvlc_media_player_new(libvlc_instance_t *inst)
{
	auto guard = enter(__func__, inst);
	instance_rec *i = instance(inst, __func__);
	if (failing(__func__))
		return nullptr;
	player_rec *p = make<player_rec>(K_PLAYER, i);
	S().players.push_back(p);
	return out<libvlc_media_player_t>(p);
}

libvlc_media_player_t *libvlc_media_player_new_from_media(libvlc_media_t *md)
{
	auto guard = enter(__func__, md);
	media_rec *m = media(md, __func__);
	if (failing(__func__))
		return nullptr;
	// The player belongs to the media's instance and keeps a reference of its own on the media, so
	// the caller may release the media straight away. No MediaChanged is raised for this first
	// item.
	player_rec *p = make<player_rec>(K_PLAYER, m->instance);
	retain(m);
	p->media = m;
	S().players.push_back(p);
	return out<libvlc_media_player_t>(p);
}

void libvlc_media_player_release(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	release(player(mp, __func__, true), __func__);
}

void libvlc_video_set_callbacks(libvlc_media_player_t *mp, libvlc_video_lock_cb lock, libvlc_video_unlock_cb unlock,
				libvlc_video_display_cb display, void *opaque)
{
	auto guard = enter(__func__, mp, lock, unlock, display, (const void *)opaque);
	player_rec *p = player(mp, __func__);
	p->video_lock = lock;
	p->video_unlock = unlock;
	p->video_display = display;
	p->video_opaque = opaque;
}

void libvlc_video_set_format_callbacks(libvlc_media_player_t *mp, libvlc_video_format_cb setup,
				       libvlc_video_cleanup_cb cleanup)
{
	auto guard = enter(__func__, mp, setup, cleanup);
	player_rec *p = player(mp, __func__);
	p->video_format = setup;
	p->video_cleanup = cleanup;
}

void libvlc_audio_set_callbacks(libvlc_media_player_t *mp, libvlc_audio_play_cb play, libvlc_audio_pause_cb pause,
				libvlc_audio_resume_cb resume, libvlc_audio_flush_cb flush, libvlc_audio_drain_cb drain,
				void *opaque)
{
	auto guard = enter(__func__, mp, play, pause, resume, flush, drain, (const void *)opaque);
	player_rec *p = player(mp, __func__);
	p->audio_play = play;
	p->audio_pause = pause;
	p->audio_resume = resume;
	p->audio_flush = flush;
	p->audio_drain = drain;
	p->audio_opaque = opaque;
}

void libvlc_audio_set_format_callbacks(libvlc_media_player_t *mp, libvlc_audio_setup_cb setup,
				       libvlc_audio_cleanup_cb cleanup)
{
	auto guard = enter(__func__, mp, setup, cleanup);
	player_rec *p = player(mp, __func__);
	p->audio_setup = setup;
	p->audio_cleanup = cleanup;
}

int libvlc_media_player_play(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	if (failing(__func__) || !p->media)
		return -1;
	p->commanded = libvlc_Playing;
	return 0;
}

void libvlc_media_player_stop(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	// A player that was never given anything to do stays at NothingSpecial, so a test can tell a
	// needless stop from a real one.
	if (p->commanded != libvlc_NothingSpecial)
		p->commanded = libvlc_Stopped;
}

void libvlc_media_player_set_pause(libvlc_media_player_t *mp, int do_pause)
{
	auto guard = enter(__func__, mp, do_pause);
	set_paused(player(mp, __func__)->commanded, do_pause);
}

/* As libVLC's: the player holds the media, and MediaChanged comes on the calling thread. */
void libvlc_media_player_set_media(libvlc_media_player_t *mp, libvlc_media_t *md)
{
	auto guard = enter(__func__, mp, md);
	player_rec *p = player(mp, __func__);
	media_rec *m = md ? media(md, __func__) : nullptr;
	// A new item has yet to be played and counts as stopped; without an item the player is back to
	// its initial state. This is set before hold_media, which gives up the lock.
	p->commanded = m ? libvlc_Stopped : libvlc_NothingSpecial;
	hold_media(guard, p, m, __func__);
}

libvlc_time_t libvlc_media_player_get_time(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? -1 : p->time;
}

void libvlc_media_player_set_time(libvlc_media_player_t *mp, libvlc_time_t ms)
{
	auto guard = enter(__func__, mp, ms);
	// The value is simply stored for get_time to return. No TimeChanged event follows; a test
	// raises that with fakevlc_raise.
	player(mp, __func__)->time = ms;
}

// The num argument is logged, the two output pointers are not. On failure neither output is
// written.
int libvlc_video_get_size(libvlc_media_player_t *mp, unsigned num, unsigned *px, unsigned *py)
{
	auto guard = enter(__func__, mp, num);
	player_rec *p = player(mp, __func__);
	/* No video output (0 x 0), or a track other than the only one: libVLC reports an error. */
	if (failing(__func__) || num != 0 || (p->width == 0 && p->height == 0))
		return -1;
	*px = p->width;
	*py = p->height;
	return 0;
}

int libvlc_audio_get_track(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? -1 : p->audio_track;
}

namespace {

/* As libVLC lists them: "Disable" (id -1) first, then each track, when the item has any. */
libvlc_track_description_t *track_descriptions(int count)
{
	if (count == 0)
		return nullptr;
	// next points at the link to fill, first the head and then each node's p_next, so the first
	// node needs no special case.
	libvlc_track_description_t *first = nullptr, **next = &first;
	// Id 0 is skipped, as tracks are numbered from 1: a count of 2 gives the ids -1, 1 and 2.
	for (int id = -1; id <= count; id++) {
		if (id == 0)
			continue;
		auto *t = static_cast<libvlc_track_description_t *>(calloc(1, sizeof(libvlc_track_description_t)));
		t->i_id = id;
		// The temporary string lives until the end of this statement, long enough for strdup to
		// copy it. Nodes and names both come from the C allocator, because
		// libvlc_track_description_list_release gives them to free().
		t->psz_name = strdup(id < 0 ? "Disable" : ("Track " + std::to_string(id)).c_str());
		*next = t;
		next = &t->p_next;
	}
	return first;
}

} // namespace

libvlc_track_description_t *libvlc_audio_get_track_description(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? nullptr : track_descriptions(p->audio_tracks);
}

libvlc_track_description_t *libvlc_video_get_spu_description(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? nullptr : track_descriptions(p->spu_tracks);
}

int libvlc_video_set_spu(libvlc_media_player_t *mp, int track)
{
	auto guard = enter(__func__, mp, track);
	player_rec *p = player(mp, __func__);
	// With 2 tracks, -1, 1 and 2 are accepted; 0, 3 and -2 are refused and leave the selection as
	// it was. libvlc_audio_set_track keeps the same rule.
	if (failing(__func__) || track == 0 || track > p->spu_tracks || track < -1)
		return -1;
	p->spu_track = track;
	return 0;
}

void libvlc_track_description_list_release(libvlc_track_description_t *list)
{
	auto guard = enter(__func__, list);
	while (list) {
		// The link is read before the node holding it is freed. A NULL list skips the loop, which
		// fits the NULL that the description calls return for an item without tracks.
		libvlc_track_description_t *next = list->p_next;
		free(list->psz_name);
		free(list);
		list = next;
	}
}

int libvlc_audio_set_track(libvlc_media_player_t *mp, int track)
{
	auto guard = enter(__func__, mp, track);
	player_rec *p = player(mp, __func__);
	if (failing(__func__) || track == 0 || track > p->audio_tracks || track < -1)
		return -1;
	p->audio_track = track;
	return 0;
}

libvlc_event_manager_t *libvlc_media_event_manager(libvlc_media_t *md)
{
	auto guard = enter(__func__, md);
	media_rec *m = media(md, __func__);
	return failing(__func__) ? nullptr : manager_of(&m->events);
}

void libvlc_event_detach(libvlc_event_manager_t *em, libvlc_event_type_t type, libvlc_callback_t fn, void *data)
{
	auto guard = enter(__func__, em, type, fn, (const void *)data);
	auto it = S().managers.find(em);
	if (!em || it == S().managers.end())
		die(__func__, "%p is not an event manager the fake handed out", (void *)em);
	auto &handlers = it->second->handlers;
	// Type, function and data must all match. One entry is removed per call, so a handler attached
	// twice needs two detaches, and a handler that is not there is passed over silently.
	for (auto h = handlers.begin(); h != handlers.end(); ++h)
		if (h->type == (int)type && h->fn == fn && h->data == data) {
			// erase invalidates the iterator, so the loop must end here.
			handlers.erase(h);
			return;
		}
}

libvlc_event_manager_t *libvlc_media_player_event_manager(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? nullptr : manager_of(&p->events);
}

libvlc_state_t libvlc_media_player_get_state(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? libvlc_Error : (libvlc_state_t)p->state;
}

libvlc_time_t libvlc_media_player_get_length(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	return failing(__func__) ? -1 : p->length;
}

libvlc_media_t *libvlc_media_player_get_media(libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mp);
	player_rec *p = player(mp, __func__);
	if (failing(__func__) || !p->media)
		return nullptr;
	// The caller gets a reference of its own and has to release it. fakevlc_player_media shows the
	// same item without one.
	retain(p->media);
	return out<libvlc_media_t>(p->media);
}

libvlc_media_list_t *libvlc_media_subitems(libvlc_media_t *md)
{
	auto guard = enter(__func__, md);
	media_rec *m = media(md, __func__);
	if (failing(__func__))
		return nullptr;
	// The list is made on first request and then kept, so later calls return the same one. The
	// media owns the first reference and the caller gets another: after one call the new list has
	// 2.
	if (!m->subitems) {
		m->subitems = make<list_rec>(K_LIST, m->instance);
	}
	retain(m->subitems);
	return out<libvlc_media_list_t>(m->subitems);
}

int libvlc_media_list_count(libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, ml);
	return (int)list(ml, __func__)->items.size();
}

libvlc_media_t *libvlc_media_list_item_at_index(libvlc_media_list_t *ml, int index)
{
	auto guard = enter(__func__, ml, index);
	list_rec *l = list(ml, __func__);
	if (failing(__func__) || index < 0 || (size_t)index >= l->items.size())
		return nullptr;
	retain(l->items[(size_t)index]);
	return out<libvlc_media_t>(l->items[(size_t)index]);
}

libvlc_media_list_t *libvlc_media_list_new(libvlc_instance_t *inst)
{
	auto guard = enter(__func__, inst);
	instance_rec *i = instance(inst, __func__);
	if (failing(__func__))
		return nullptr;
	return out<libvlc_media_list_t>(make<list_rec>(K_LIST, i));
}

void libvlc_media_list_release(libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, ml);
	release(list(ml, __func__, true), __func__);
}

int libvlc_media_list_add_media(libvlc_media_list_t *ml, libvlc_media_t *md)
{
	auto guard = enter(__func__, ml, md);
	list_rec *l = list(ml, __func__);
	media_rec *m = media(md, __func__);
	/* libVLC asserts the list lock is held by the caller. */
	if (l->owner != std::this_thread::get_id())
		die(__func__, "#%d added to list #%d without holding libvlc_media_list_lock", m->id, l->id);
	if (failing(__func__))
		return -1;
	// The list takes its own reference, and the caller keeps the one it had. The same media may be
	// added more than once, each entry with its own reference.
	retain(m);
	l->items.push_back(m);
	return 0;
}

void libvlc_media_list_lock(libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, ml);
	list_rec *l = list(ml, __func__);
	if (l->owner == std::this_thread::get_id())
		die(__func__, "list #%d locked twice by the same thread (libVLC would deadlock)", l->id);
	// The fake's mutex must be let go while waiting for the list. The thread that holds the list
	// lock needs the mutex to get into libvlc_media_list_unlock, so waiting with both would stop
	// the two threads for good.
	guard.unlock();
	l->lock.lock();
	guard.lock();
	// Set only once both locks are held, since libvlc_media_list_add_media and the unlock compare
	// it under the mutex.
	l->owner = std::this_thread::get_id();
}

void libvlc_media_list_unlock(libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, ml);
	list_rec *l = list(ml, __func__);
	if (l->owner != std::this_thread::get_id())
		die(__func__, "list #%d unlocked by a thread that does not hold its lock", l->id);
	// The owner is cleared before the list lock is let go. The next holder cannot write its own id
	// before this call returns, as that takes the mutex too.
	l->owner = {};
	l->lock.unlock();
}

libvlc_event_manager_t *libvlc_media_list_event_manager(libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, ml);
	list_rec *l = list(ml, __func__);
	return failing(__func__) ? nullptr : manager_of(&l->events);
}

libvlc_media_list_player_t *libvlc_media_list_player_new(libvlc_instance_t *inst)
{
	auto guard = enter(__func__, inst);
	instance_rec *i = instance(inst, __func__);
	if (failing(__func__))
		return nullptr;
	list_player_rec *lp = make<list_player_rec>(K_LIST_PLAYER, i);
	S().list_players.push_back(lp);
	return out<libvlc_media_list_player_t>(lp);
}

void libvlc_media_list_player_release(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	release(list_player(mlp, __func__, true), __func__);
}

void libvlc_media_list_player_play(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	// With no item chosen yet, playing moves to the first one and announces it. With one chosen it
	// just goes on in state Playing, and no MediaChanged is raised. An empty or unset list changes
	// nothing.
	if (lp->index < 0) {
		if (move(lp, 1) == 0)
			announce_move(guard, lp);
	} else if (lp->list && !lp->list->items.empty()) {
		lp->state = libvlc_Playing;
	}
}

void libvlc_media_list_player_pause(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	/* A toggle, as in libVLC. */
	if (lp->state == libvlc_Playing)
		lp->state = libvlc_Paused;
	else if (lp->state == libvlc_Paused)
		lp->state = libvlc_Playing;
}

void libvlc_media_list_player_set_pause(libvlc_media_list_player_t *mlp, int do_pause)
{
	auto guard = enter(__func__, mlp, do_pause);
	set_paused(list_player(mlp, __func__)->state, do_pause);
}

void libvlc_media_list_player_stop(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	if (lp->state != libvlc_NothingSpecial)
		lp->state = libvlc_Stopped;
}

void libvlc_media_list_player_set_media_player(libvlc_media_list_player_t *mlp, libvlc_media_player_t *mp)
{
	auto guard = enter(__func__, mlp, mp);
	list_player_rec *lp = list_player(mlp, __func__);
	player_rec *p = player(mp, __func__);
	// Retained before the old one is released, so that setting the same player again does not end
	// it in between. libvlc_media_list_player_set_media_list does the same with lists.
	retain(p);
	release(lp->player, __func__);
	lp->player = p;
}

void libvlc_media_list_player_set_media_list(libvlc_media_list_player_t *mlp, libvlc_media_list_t *ml)
{
	auto guard = enter(__func__, mlp, ml);
	list_player_rec *lp = list_player(mlp, __func__);
	list_rec *l = list(ml, __func__);
	retain(l);
	release(lp->list, __func__);
	lp->list = l;
	// An index into the old list means nothing in the new one. At -1 the next play starts with the
	// first item.
	lp->index = -1;
}

libvlc_event_manager_t *libvlc_media_list_player_event_manager(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	return failing(__func__) ? nullptr : manager_of(&lp->events);
}

void libvlc_media_list_player_set_playback_mode(libvlc_media_list_player_t *mlp, libvlc_playback_mode_t mode)
{
	auto guard = enter(__func__, mlp, mode);
	list_player(mlp, __func__)->mode = mode;
}

int libvlc_media_list_player_next(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	// failing() is asked first, so a requested failure leaves the position unchanged.
	if (failing(__func__) || move(lp, 1) != 0)
		return -1;
	announce_move(guard, lp);
	return 0;
}

int libvlc_media_list_player_previous(libvlc_media_list_player_t *mlp)
{
	auto guard = enter(__func__, mlp);
	list_player_rec *lp = list_player(mlp, __func__);
	if (failing(__func__) || move(lp, -1) != 0)
		return -1;
	announce_move(guard, lp);
	return 0;
}

int libvlc_media_list_player_play_item(libvlc_media_list_player_t *mlp, libvlc_media_t *md)
{
	auto guard = enter(__func__, mlp, md);
	list_player_rec *lp = list_player(mlp, __func__);
	media_rec *m = media(md, __func__);
	if (failing(__func__) || !lp->list)
		return -1;
	// Items are matched by handle, not by location. If the media is in the list twice, the first
	// entry is chosen, and a media outside the list gives -1.
	for (size_t i = 0; i < lp->list->items.size(); i++)
		if (lp->list->items[i] == m) {
			lp->index = (long)i;
			announce_move(guard, lp);
			return 0;
		}
	return -1;
}

int libvlc_media_list_player_play_item_at_index(libvlc_media_list_player_t *mlp, int index)
{
	auto guard = enter(__func__, mlp, index);
	list_player_rec *lp = list_player(mlp, __func__);
	// An index past either end is refused even in loop mode; wrapping is left to next and
	// previous.
	if (failing(__func__) || !lp->list || index < 0 || (size_t)index >= lp->list->items.size())
		return -1;
	lp->index = index;
	lp->state = libvlc_Playing;
	announce_move(guard, lp);
	return 0;
}

void libvlc_free(void *ptr)
{
	// Does its own locking and logging instead of calling enter(), which would log a plain ptr.
	// fakevlc_block therefore has no effect on this function.
	std::unique_lock<std::mutex> guard(S().mutex);
	bool known = S().strings.count(ptr) != 0;
	/* The text itself is logged, as the pointer would tell a test nothing. */
	S().log += std::string("libvlc_free ") + (known ? (const char *)ptr : ptr ? "ptr" : "null") + '\n';
	S().calls[__func__]++;
	if (!ptr)
		return;
	// Checked before the pointer goes to free(), so a second release is reported by name instead
	// of corrupting the heap.
	if (!known)
		die(__func__, "%p is not a text from libvlc_media_get_meta still held (freed twice?)", ptr);
	S().strings.erase(ptr);
	free(ptr);
}

/* The log callback. The context's accessors are neither logged nor counted: libVLC's callback
 * calls them for every message. */
void libvlc_log_set(libvlc_instance_t *p, libvlc_log_cb cb, void *data)
{
	auto guard = enter(__func__, p, cb, (const void *)data);
	instance(p, __func__);
	// There is one callback for the whole fake, not one per instance: setting it again replaces
	// the former one, whichever instance was named.
	S().log_cb = cb;
	S().log_data = data;
}

void libvlc_log_unset(libvlc_instance_t *p)
{
	auto guard = enter(__func__, p);
	// Accepts an instance past its last release, unlike libvlc_log_set.
	instance(p, __func__, true);
	S().log_cb = nullptr;
	S().log_data = nullptr;
}

void libvlc_log_get_context(const libvlc_log_t *ctx, const char **module, const char **file, unsigned *line)
{
	// Each output is optional. The texts are the ones given to fakevlc_log_message, not copies.
	if (module)
		*module = ctx->psz_module;
	if (file)
		*file = ctx->file;
	if (line)
		*line = (unsigned)ctx->line;
}

void libvlc_log_get_object(const libvlc_log_t *ctx, const char **name, const char **header, uintptr_t *id)
{
	if (name)
		*name = ctx->psz_object_type;
	if (header)
		*header = ctx->psz_header;
	if (id)
		*id = ctx->i_object_id;
}

/* Controls */

void fakevlc_reset(void)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	fake_state &s = S();
	int leaked[K_COUNT] = {};
	// References are counted, not objects: a media with 2 references left adds 2 under "media".
	// Instances also count the references that unreleased children hold on them.
	for (auto &[p, h] : s.handles)
		if (h->refs > 0)
			leaked[h->what] += h->refs;
	leaked[K_STRING] = (int)s.strings.size();
	std::string report;
	for (int k = 0; k < K_COUNT; k++) {
		s.leaks[k] = leaked[k];
		if (leaked[k])
			report += " " + std::to_string(leaked[k]) + " " + kind_names[k];
	}
	if (!report.empty())
		fprintf(stderr, "fakevlc: reset found references still held:%s\n", report.c_str());
	// The records move to the graveyard before the maps are emptied. A pointer from before the
	// reset is then unknown to get(), but its memory is still valid and is not given out again.
	for (auto &[p, h] : s.handles)
		s.graveyard.push_back(std::move(h));
	s.handles.clear();
	s.managers.clear();
	s.players.clear();
	s.list_players.clear();
	/* Texts still held stay allocated: the module may yet free them with free(). */
	s.strings.clear();
	// Ids start again at 1, so a test sees the same numbers in the log whatever ran before it.
	s.next_id = 1;
	s.log_cb = nullptr;
	s.log_data = nullptr;
	s.log.clear();
	s.calls.clear();
	s.failures.clear();
	s.refused.clear();
	s.blocked.clear();
	// Calls waiting in enter() find their names gone from blocked and go on once the guard is let
	// go. waiting is left alone here, because each of those calls still has to subtract itself.
	s.unblocked.notify_all();
	s.clock = 1000000;
}

size_t fakevlc_calls(const char *function)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// Counts failed and blocked calls too. A NULL name is looked up as an empty one.
	// fakevlc_clear_log does not touch these counts; a reset does.
	auto it = S().calls.find(function ? function : "");
	return it == S().calls.end() ? 0 : it->second;
}

const char *fakevlc_log(void)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return hand_out(S().log);
}

void fakevlc_clear_log(void)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	S().log.clear();
}

void fakevlc_fail(const char *function, int times)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// The new number replaces what was pending rather than adding to it, and zero or less cancels
	// it.
	if (times > 0)
		S().failures[function] = times;
	else
		S().failures.erase(function);
}

int fakevlc_live(const char *name)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	int k = kind_of(name);
	if (k < 0)
		die(__func__, "unknown kind \"%s\"", name ? name : "(null)");
	if (k == K_STRING)
		return (int)S().strings.size();
	int refs = 0;
	// Adds up references, not objects: one media retained once counts 2. Strings have no reference
	// count and are counted one each.
	for (auto &[p, h] : S().handles)
		if (h->what == k && h->refs > 0)
			refs += h->refs;
	return refs;
}

int fakevlc_leaks(const char *name)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// NULL asks for the sum over all kinds. The figures come from the last reset; what is held now
	// is told by fakevlc_live.
	if (!name) {
		int sum = 0;
		for (int n : S().leaks)
			sum += n;
		return sum;
	}
	int k = kind_of(name);
	if (k < 0)
		die(__func__, "unknown kind \"%s\"", name);
	return S().leaks[k];
}

int fakevlc_id(const void *p)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// Gives the number the log shows after #: 0 for NULL, the owner's id for an event manager, and
	// -1 where the log has #?.
	if (!p)
		return 0;
	if (handle *h = find(p))
		return h->id;
	auto m = S().managers.find(p);
	return m == S().managers.end() ? -1 : m->second->owner->id;
}

void fakevlc_set_clock(int64_t us)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	S().clock = us;
}

const char *fakevlc_media_mrl(libvlc_media_t *md)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// Released media are accepted by these getters, so a test can look at an item the module has
	// already let go. After a reset the handle is unknown.
	return hand_out(media(md, __func__, true)->mrl);
}

const char *fakevlc_media_options(libvlc_media_t *md)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return hand_out(media(md, __func__, true)->options);
}

int fakevlc_media_refs(libvlc_media_t *md)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return media(md, __func__, true)->refs;
}

void fakevlc_media_set_meta(libvlc_media_t *md, int field, const char *text)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	media_rec *m = media(md, __func__);
	if (text)
		m->meta[field] = text;
	else
		m->meta.erase(field);
}

void fakevlc_refuse_mrl(const char *mrl)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	if (!mrl || !*mrl)
		S().refused.clear();
	else
		S().refused.insert(mrl);
}

libvlc_media_list_t *fakevlc_list_of(libvlc_media_list_player_t *mlp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return out<libvlc_media_list_t>(list_player(mlp, __func__, true)->list);
}

size_t fakevlc_list_count(libvlc_media_list_t *ml)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return list(ml, __func__, true)->items.size();
}

libvlc_media_t *fakevlc_list_item(libvlc_media_list_t *ml, size_t index)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	list_rec *l = list(ml, __func__, true);
	return index < l->items.size() ? out<libvlc_media_t>(l->items[index]) : nullptr;
}

int fakevlc_playback_mode(libvlc_media_list_player_t *mlp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return list_player(mlp, __func__, true)->mode;
}

libvlc_media_player_t *fakevlc_player_of(libvlc_media_list_player_t *mlp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return out<libvlc_media_player_t>(list_player(mlp, __func__, true)->player);
}

int fakevlc_list_state(libvlc_media_list_player_t *mlp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return list_player(mlp, __func__, true)->state;
}

long fakevlc_list_index(libvlc_media_list_player_t *mlp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return list_player(mlp, __func__, true)->index;
}

size_t fakevlc_player_count(void)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return S().players.size();
}

libvlc_media_player_t *fakevlc_player(size_t index)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return index < S().players.size() ? out<libvlc_media_player_t>(S().players[index]) : nullptr;
}

size_t fakevlc_list_player_count(void)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return S().list_players.size();
}

libvlc_media_list_player_t *fakevlc_list_player(size_t index)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return index < S().list_players.size() ? out<libvlc_media_list_player_t>(S().list_players[index]) : nullptr;
}

void fakevlc_set_state(libvlc_media_player_t *mp, int state)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player(mp, __func__)->state = state;
}

void fakevlc_set_length(libvlc_media_player_t *mp, int64_t ms)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player(mp, __func__)->length = ms;
}

void fakevlc_set_time(libvlc_media_player_t *mp, int64_t ms)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player(mp, __func__)->time = ms;
}

void fakevlc_set_media(libvlc_media_player_t *mp, libvlc_media_t *md)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	// Changes the item as libvlc_media_player_set_media does, event included, but leaves commanded
	// alone and logs nothing, as if the change had not come from the module.
	hold_media(guard, player(mp, __func__), md ? media(md, __func__) : nullptr, __func__);
}

libvlc_media_t *fakevlc_media_add_subitem(libvlc_media_t *md, const char *mrl)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	media_rec *m = media(md, __func__);
	if (!m->subitems)
		m->subitems = make<list_rec>(K_LIST, m->instance);
	// make() gives the child one reference, which becomes the list's, so there is no retain here.
	// The caller gets a borrowed pointer. No event is raised; fakevlc_raise_media can do that.
	media_rec *child = make<media_rec>(K_MEDIA, m->instance);
	child->mrl = mrl ? mrl : "";
	/* The list holds the only reference, as libVLC's input leaves it. */
	m->subitems->items.push_back(child);
	return out<libvlc_media_t>(child);
}

int fakevlc_play_state(libvlc_media_player_t *mp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return player(mp, __func__)->commanded;
}

libvlc_media_t *fakevlc_player_media(libvlc_media_player_t *mp)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	return out<libvlc_media_t>(player(mp, __func__)->media);
}

void fakevlc_set_audio_tracks(libvlc_media_player_t *mp, int count, int selected)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	p->audio_tracks = count;
	p->audio_track = selected;
}

void fakevlc_set_spu_tracks(libvlc_media_player_t *mp, int count, int selected)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	p->spu_tracks = count;
	p->spu_track = selected;
}

int fakevlc_selected_tracks(libvlc_media_player_t *mp, int *spu)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	*spu = p->spu_track;
	return p->audio_track;
}

void fakevlc_set_video_size(libvlc_media_player_t *mp, unsigned width, unsigned height)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	p->width = width;
	p->height = height;
}

unsigned fakevlc_video_format(libvlc_media_player_t *mp, char chroma[5], unsigned *width, unsigned *height,
			      unsigned pitches[8], unsigned lines[8])
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	// The callback and its data are copied under the mutex, which is then let go, since the
	// callback may call libVLC functions that take it.
	libvlc_video_format_cb format = p->video_format;
	void *opaque = p->video_opaque;
	guard.unlock();
	if (!format)
		die(__func__, "no format callback set on the player");

	// The marks go into the caller's arrays, so after the call a test can also see which entries
	// the callback left unset.
	for (int i = 0; i < 8; i++)
		pitches[i] = lines[i] = size_sentinel;
	unsigned pictures = format(&opaque, chroma, width, height, pitches, lines);

	guard.lock();
	// The player is looked up again because it may have been released while the mutex was free;
	// that ends in a message here.
	p = player(mp, __func__);
	/* libVLC hands the opaque the format callback leaves to the picture callbacks. */
	p->video_opaque = opaque;
	p->planes = 0;
	// Planes are counted up to the first entry still marked. If the callback fills two pitches and
	// two line counts, planes becomes 2. A return of 0 pictures means the format was refused, and
	// no planes are recorded.
	while (pictures && p->planes < 8 && pitches[p->planes] != size_sentinel && lines[p->planes] != size_sentinel) {
		p->pitches[p->planes] = pitches[p->planes];
		p->lines[p->planes] = lines[p->planes];
		p->planes++;
	}
	return pictures;
}

int fakevlc_video_picture(libvlc_media_player_t *mp, unsigned char byte)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	libvlc_video_lock_cb lock = p->video_lock;
	libvlc_video_unlock_cb unlock = p->video_unlock;
	libvlc_video_display_cb display = p->video_display;
	void *opaque = p->video_opaque;
	int described = p->planes;
	// Local copies, because the callbacks below run without the mutex and the player's own arrays
	// may change meanwhile.
	unsigned pitches[8], lines[8];
	memcpy(pitches, p->pitches, sizeof(pitches));
	memcpy(lines, p->lines, sizeof(lines));
	guard.unlock();
	if (!lock)
		die(__func__, "no lock callback set on the player");

	void *planes[8];
	for (void *&plane : planes)
		plane = plane_sentinel;
	void *picture = lock(opaque, planes);
	int filled = 0;
	// Counts each slot the lock callback wrote, one set to NULL included. The fill below skips
	// NULL, as there is nothing to write to.
	for (void *plane : planes)
		filled += plane != plane_sentinel;
	// Plays the decoder's part by filling each plane to its described size: a pitch of 1280 with
	// 720 lines writes 921600 bytes. The buffers must be at least that big. The cast makes the
	// product a size_t, so large sizes do not wrap at 32 bits.
	for (int i = 0; i < described; i++)
		if (planes[i] != plane_sentinel && planes[i])
			memset(planes[i], byte, (size_t)pitches[i] * lines[i]);
	if (unlock)
		unlock(opaque, picture, planes);
	// Display comes after unlock and gets the value lock returned, as unlock did. Both callbacks
	// are optional; lock is not.
	if (display)
		display(opaque, picture);
	return filled;
}

int fakevlc_audio_setup(libvlc_media_player_t *mp, char format[5], unsigned *rate, unsigned *channels)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	libvlc_audio_setup_cb setup = p->audio_setup;
	void *opaque = p->audio_opaque;
	guard.unlock();
	if (!setup)
		die(__func__, "no audio setup callback set on the player");

	int result = setup(&opaque, format, rate, channels);

	guard.lock();
	// The setup callback may put its own pointer in opaque, and the later play, pause, resume and
	// flush calls pass on whatever it left there.
	player(mp, __func__)->audio_opaque = opaque;
	return result;
}

void fakevlc_audio_play(libvlc_media_player_t *mp, const void *samples, unsigned count, int64_t pts)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	libvlc_audio_play_cb play = p->audio_play;
	void *opaque = p->audio_opaque;
	guard.unlock();
	if (!play)
		die(__func__, "no audio play callback set on the player");
	play(opaque, samples, count, pts);
}

/* libVLC's pause, resume and flush callbacks are of one type. */
static void audio_dated(libvlc_media_player_t *mp, libvlc_audio_pause_cb player_rec::*member, int64_t pts,
			const char *name)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, name);
	// Pause, resume and flush differ only in the field read here. The name comes from the caller,
	// so an error names the control the test called.
	libvlc_audio_pause_cb cb = p->*member;
	void *opaque = p->audio_opaque;
	guard.unlock();
	if (!cb)
		die(name, "no such audio callback set on the player");
	cb(opaque, pts);
}

void fakevlc_audio_pause(libvlc_media_player_t *mp, int64_t pts)
{
	audio_dated(mp, &player_rec::audio_pause, pts, __func__);
}

void fakevlc_audio_resume(libvlc_media_player_t *mp, int64_t pts)
{
	audio_dated(mp, &player_rec::audio_resume, pts, __func__);
}

void fakevlc_audio_flush(libvlc_media_player_t *mp, int64_t pts)
{
	audio_dated(mp, &player_rec::audio_flush, pts, __func__);
}

void fakevlc_raise(libvlc_media_player_t *mp, int event_type)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	player_rec *p = player(mp, __func__);
	std::vector<event_manager::entry> handlers;
	// Copied for the same reason as in announce_media: handlers run without the mutex and may
	// change the list.
	for (const auto &h : p->events.handlers)
		if (h.type == event_type)
			handlers.push_back(h);
	libvlc_event_t event{};
	event.type = event_type;
	event.p_obj = mp;
	// The payload is taken from the player's present values, so a test sets them first:
	// fakevlc_set_time(mp, 5000) and then a TimeChanged event delivers 5000. Other types carry
	// just the type and the object.
	if (event_type == libvlc_MediaPlayerTimeChanged)
		event.u.media_player_time_changed.new_time = p->time;
	else if (event_type == libvlc_MediaPlayerLengthChanged)
		event.u.media_player_length_changed.new_length = p->length;
	else if (event_type == libvlc_MediaPlayerMediaChanged)
		event.u.media_player_media_changed.new_media = reinterpret_cast<libvlc_media_t *>(p->media);
	guard.unlock();
	for (const auto &h : handlers)
		h.fn(&event, h.data);
}
}

namespace {
// The raising part for list players and media. It sends the type and the object with an otherwise
// zeroed payload, and returns with the guard unlocked.
void raise_on(std::unique_lock<std::mutex> &guard, event_manager &events, void *object, int event_type)
{
	std::vector<event_manager::entry> handlers;
	for (const auto &h : events.handlers)
		if (h.type == event_type)
			handlers.push_back(h);
	libvlc_event_t event{};
	event.type = event_type;
	event.p_obj = object;
	guard.unlock();
	for (const auto &h : handlers)
		h.fn(&event, h.data);
}
} // namespace

extern "C" {
void fakevlc_raise_list(libvlc_media_list_player_t *mlp, int event_type)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	list_player_rec *lp = list_player(mlp, __func__);
	raise_on(guard, lp->events, mlp, event_type);
}

void fakevlc_raise_media(libvlc_media_t *md, int event_type)
{
	std::unique_lock<std::mutex> guard(S().mutex);
	media_rec *m = media(md, __func__);
	raise_on(guard, m->events, md, event_type);
}

// The callback takes a va_list, which can only be made inside a variadic function; that is all
// this one is for.
static void call_log_cb(libvlc_log_cb cb, void *data, int level, const libvlc_log_t *ctx, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	cb(data, level, ctx, format, args);
	va_end(args);
}

void fakevlc_log_message(int level, const char *module, const char *object, const char *text)
{
	libvlc_log_cb cb;
	void *data;
	{
		// The lock covers just the copying, so a log callback may call back into the fake.
		std::lock_guard<std::mutex> guard(S().mutex);
		cb = S().log_cb;
		data = S().log_data;
	}
	if (!cb)
		return;
	// Lives on the stack, so a callback may use the context and its accessors only until it
	// returns. The header stays NULL.
	vlc_log_t ctx = {};
	ctx.i_object_id = (uintptr_t)0x1000;
	ctx.psz_object_type = object;
	ctx.psz_module = module;
	ctx.file = "fake.c";
	ctx.line = 1;
	// The text goes through "%s" rather than being the format itself, so a percent sign in it
	// reaches the callback unchanged.
	call_log_cb(cb, data, level, &ctx, "%s", text);
}

void fakevlc_block(const char *function)
{
	std::lock_guard<std::mutex> guard(S().mutex);
	// Takes effect for calls that enter from now on; one already past enter() is not held up. The
	// name is that of the libVLC function.
	S().blocked.insert(function);
}

void fakevlc_unblock(const char *function)
{
	{
		std::lock_guard<std::mutex> guard(S().mutex);
		S().blocked.erase(function);
	}
	// All waiters are woken, as those of other functions share the condition variable; they find
	// their own names still blocked and wait again.
	S().unblocked.notify_all();
}

int fakevlc_blocked(const char *function)
{
	std::lock_guard<std::mutex> guard(S().mutex);
	// Lets a test wait until a call on another thread has really reached the block. After an
	// unblock the number falls only as the woken threads run, so it may stay above 0 for a moment.
	auto it = S().waiting.find(function);
	return it == S().waiting.end() ? 0 : it->second;
}
}
