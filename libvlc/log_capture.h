// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

/* libVLC's log, read through its log callback, so that the host's log can say in libVLC's own
 * words why an item was skipped. One callback serves the one libVLC instance all sources share.
 *
 * Which item a message is of: libVLC 3.0 names in a message's context only the object that logged
 * it (its address as id, its type such as "demux" or "stream", its module), not the player or the
 * input it belongs to, and no header (psz_header stays empty for the objects of a player). What it
 * does keep is the thread: an item's input thread raises the player's Opening event before it
 * opens the access and the demuxer, and every complaint of those (a missing file, a file that
 * cannot be read, a format no demuxer takes) is logged on that same thread, before the error or
 * end it leads to. So the Opening handler claims its thread for the source's item (a thread-local
 * tag, gone with the thread, so that a new thread at a reused id carries nothing), and an error
 * logged on a claimed thread belongs to that item, whatever other sources play meanwhile. The
 * order of messages across threads, which several sources interleave, is never relied on.
 * Errors on libVLC's other threads (a decoder's, the video output's) are not attributed. */

#include <cstdint>
#include <string>

#include <vlc/vlc.h>

/* Sets the callback on `instance` (right after libvlc_new, before any player exists) and, while
 * it is set, writes to standard error what libVLC's own console logger wrote before (its errors,
 * more with VLC_VERBOSE), in its format: setting a callback silences that logger. */
void log_capture_start(libvlc_instance_t *instance);
/* Takes the callback off; once it returns no call of it is under way. */
void log_capture_stop(libvlc_instance_t *instance);

/* One per source: what libVLC said about its latest item. 0 is no slot. */
uint64_t log_capture_open_slot(void);
void log_capture_close_slot(uint64_t slot);

/* On the thread that raised an item's Opening event (its input thread): what libVLC logs on this
 * thread from now on is of a new item of `slot`, and the slot forgets the one before. Cheap and
 * non-blocking: it runs inside libVLC's locks. */
void log_capture_claim_thread(uint64_t slot);

/* libVLC's reason for the slot's latest item, in its own words ("filesystem stream: cannot open
 * file /a.mp4 (Permission denied)"; two complaints joined by "; "), or "" when it logged no
 * error on that item's thread. */
std::string log_capture_item_errors(uint64_t slot);
