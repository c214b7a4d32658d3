// SPDX-License-Identifier: GPL-2.0-or-later
/* The get_metadata procedure against the fake libVLC, in process, called through the host's
 * procedure handler as other code calls it. The tags are those of the media that plays, copied
 * when libVLC changes the item or its tags: a call never reaches libVLC. */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "fakevlc.h"
#include "fake_host.h"
#include "libvlc/libvlc_binding.h"
#include "source/metadata/metadata.h"
#include "source/slots.h"
#include "source/worker/list_state.h"
#include "source/worker/playback.h"
#include "source/settings.h"
#include "source/worker/worker.h"

namespace {

/* What a caller sees in "tag_data": nothing, or the bytes set, whose size must be the text's
 * length plus its NUL (or 0 for an entry without data). */
struct TagData {
	bool set = false;
	size_t size = 0;
	std::string text;
	bool operator==(const TagData &) const = default;
};

void PrintTo(const TagData &t, std::ostream *os)
{
	if (!t.set)
		*os << "not set";
	else
		*os << "set, size " << t.size << ", \"" << t.text << "\"";
}

TagData read_tag_data(calldata_t *cd)
{
	TagData out;
	const char *text = nullptr;
	if (!calldata_get_string(cd, "tag_data", &text))
		return out;
	out.set = true;
	char none;
	if (calldata_get_data(cd, "tag_data", &none, 0))
		return out;
	out.text = text;
	out.size = out.text.size() + 1;
	/* The size stored must be exactly that, NUL included. */
	std::string buffer(out.size, '\x7f');
	if (!calldata_get_data(cd, "tag_data", buffer.data(), out.size) || buffer.back() != '\0')
		out.size = SIZE_MAX;
	return out;
}

TagData set_text(const char *text)
{
	return {true, strlen(text) + 1, text};
}
const TagData not_set{};
const TagData empty_entry{true, 0, ""};

const char *const tags[] = {"title",       "artist",    "genre",      "copyright",   "album",    "track_number",
			    "description", "rating",    "date",       "setting",     "url",      "language",
			    "now_playing", "publisher", "encoded_by", "artwork_url", "track_id", "track_total",
			    "director",    "season",    "episode",    "show_name",   "actors",   "album_artist",
			    "disc_number", "disc_total"};
static_assert(std::size(tags) == 26);

/* A source playing a one-item playlist; `media` is its entry's. */
class Metadata : public ::testing::Test {
      protected:
	void SetUp() override
	{
		OBSDataAutoRelease settings = playlist_settings({"/media/tagged.mkv"});
		obs_data_set_string(settings, "playback_behavior", "always_play");
		source = host.create_source(settings);
		auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
		ASSERT_NE(ctx, nullptr);
		mp = fakevlc_player(0);
		ASSERT_TRUE(wait_until([] { return fakevlc_calls("libvlc_media_player_play") > 0; }, 5))
		    << "the host applies the settings";
		ASSERT_TRUE(worker_wait_idle(ctx));
		media = ctx->w.entries.array[0].media;
		refs = fakevlc_media_refs(media);
		fakevlc_clear_log();
	}

	playlist_source *ctx() const { return static_cast<playlist_source *>(obs_obj_get_data(source)); }

	/* As libVLC does once it read the item's tags; the worker publishes what the handler read. */
	void tags_changed(libvlc_media_t *m = nullptr)
	{
		fakevlc_raise_media(m ? m : media, libvlc_MediaMetaChanged);
		worker_wait_idle(ctx());
	}

	/* Calls the procedure with "tag_id" (absent when nullopt) and checks the references. */
	TagData call(std::optional<std::string> tag_id)
	{
		size_t get_media = fakevlc_calls("libvlc_media_player_get_media");
		size_t get_meta = fakevlc_calls("libvlc_media_get_meta");
		size_t counted = fakevlc_calls("libvlc_media_release") + fakevlc_calls("libvlc_media_retain");
		size_t freed = fakevlc_calls("libvlc_free");
		calldata_t cd = {};
		if (tag_id)
			calldata_set_string(&cd, "tag_id", tag_id->c_str());
		EXPECT_TRUE(proc_handler_call(obs_source_get_proc_handler(source), "get_metadata", &cd));
		TagData out = read_tag_data(&cd);
		calldata_free(&cd);
		/* libVLC's threads count the player's media without a lock: the procedure must not. */
		EXPECT_EQ(fakevlc_calls("libvlc_media_player_get_media"), get_media);
		EXPECT_EQ(fakevlc_calls("libvlc_media_release") + fakevlc_calls("libvlc_media_retain"), counted);
		EXPECT_EQ(fakevlc_media_refs(media), refs);
		EXPECT_EQ(fakevlc_live("string"), 0) << "libVLC's text went back through libvlc_free";
		last.get_meta = fakevlc_calls("libvlc_media_get_meta") - get_meta;
		last.freed = fakevlc_calls("libvlc_free") - freed;
		return out;
	}

	TestHost host{fake_in_process()};
	OBSSourceAutoRelease source;
	libvlc_media_player_t *mp = nullptr;
	libvlc_media_t *media = nullptr;
	int refs = 0;
	/* libVLC calls made by the last call(). */
	struct {
		size_t get_meta, freed;
	} last = {};
};

TEST_F(Metadata, EveryTagAnswersItsOwnField)
{
	for (int field = 0; field < 26; field++)
		fakevlc_media_set_meta(media, field, ("text of field " + std::to_string(field)).c_str());
	fakevlc_clear_log();
	tags_changed();
	for (int field = 0; field < 26; field++)
		EXPECT_NE(strstr(fakevlc_log(), ("libvlc_media_get_meta #" + std::to_string(fakevlc_id(media)) + " " +
						 std::to_string(field) + "\n")
						    .c_str()),
			  nullptr)
		    << "copied at the change: " << tags[field];
	EXPECT_EQ(fakevlc_live("string"), 0) << "libVLC's texts went back through libvlc_free";
	for (int field = 0; field < 26; field++) {
		EXPECT_EQ(call(tags[field]), set_text(("text of field " + std::to_string(field)).c_str()))
		    << tags[field];
		EXPECT_EQ(last.get_meta, 0u) << "a call reached libVLC";
	}
}

TEST_F(Metadata, FieldWithoutTextGivesAnEmptyEntry)
{
	fakevlc_media_set_meta(media, libvlc_meta_Title, "only a title");
	tags_changed();
	EXPECT_EQ(call("artist"), empty_entry);
	EXPECT_EQ(call("title"), set_text("only a title"));
	/* An empty text is a text: its NUL alone. */
	fakevlc_media_set_meta(media, libvlc_meta_Album, "");
	tags_changed();
	EXPECT_EQ(call("album"), set_text(""));
	/* A change of another media's tags says nothing of the one that plays. */
	libvlc_media_t *other = vlc.libvlc_media_new_path(libvlc_instance, "/media/other.mkv");
	fakevlc_media_set_meta(other, libvlc_meta_Title, "other");
	tags_changed(other);
	EXPECT_EQ(call("title"), set_text("only a title"));
	vlc.libvlc_media_release(other);
}

/* Only the exact lower-case texts match. */
TEST_F(Metadata, TagsThatAreNotInTheTableGiveNothing)
{
	for (int field = 0; field < 26; field++)
		fakevlc_media_set_meta(media, field, "x");
	for (const char *tag : {"Title", "TITLE", " title", "title ", "url ", "URL", "", "titl", "titles",
				"track number", "trackNumber", "disc_totals"}) {
		EXPECT_EQ(call(tag), not_set) << '"' << tag << '"';
		EXPECT_EQ(last.get_meta, 0u) << '"' << tag << '"';
	}
}

TEST_F(Metadata, NoTagIdTouchesNothing)
{
	EXPECT_EQ(call(std::nullopt), not_set);
	EXPECT_EQ(last.get_meta, 0u);
}

/* The item comes from the player's item changes: before the first, and after a new playlist until
 * its first, there is none. */
TEST_F(Metadata, NoItemInThePlayerGivesNothing)
{
	fakevlc_media_set_meta(media, libvlc_meta_Title, "old");
	tags_changed();
	ASSERT_EQ(call("title"), set_text("old"));
	OBSDataAutoRelease settings = playlist_settings({"/media/other.mkv"});
	obs_data_set_string(settings, "playback_behavior", "stop_restart");
	playlist_source_update(obs_obj_get_data(source), settings);
	auto *ctx = static_cast<playlist_source *>(obs_obj_get_data(source));
	ASSERT_TRUE(worker_wait_idle(ctx));
	media = ctx->w.entries.array[0].media;
	refs = fakevlc_media_refs(media);
	fakevlc_media_set_meta(media, libvlc_meta_Title, "new");
	EXPECT_EQ(call("title"), not_set) << "the new list has not started";
	EXPECT_EQ(last.get_meta, 0u);

	playlist_source_activate(ctx);
	ASSERT_TRUE(worker_wait_idle(ctx));
	ASSERT_EQ(fakevlc_player_media(mp), media);
	/* The player holds the item it was given. */
	refs = fakevlc_media_refs(media);
	EXPECT_EQ(call("title"), set_text("new")) << "as soon as an item of the new list plays";
}

/* An item inside a playlist file is one libVLC made: its count is libVLC's alone. Its own tags
 * answer, copied while libVLC holds it, without a reference of the module's. */
TEST_F(Metadata, ItemInsideAPlaylistFileAnswersForItself)
{
	fakevlc_media_set_meta(media, libvlc_meta_Title, "the list");
	tags_changed();
	/* The entry was a playlist file: the walk steps into the item it named at its end. */
	libvlc_media_t *inner = fakevlc_media_add_subitem(media, "/media/tagged.mkv/inner.mkv");
	fakevlc_media_set_meta(inner, libvlc_meta_Title, "inner");
	fakevlc_raise(mp, libvlc_MediaPlayerEndReached);
	ASSERT_TRUE(worker_wait_idle(ctx()));
	ASSERT_EQ(fakevlc_player_media(mp), inner);
	/* The player let go of the entry's media. */
	refs = fakevlc_media_refs(media);
	EXPECT_EQ(fakevlc_media_refs(inner), 2) << "the file's list of items and the player, no more";
	EXPECT_EQ(call("title"), set_text("inner"));
	fakevlc_media_set_meta(inner, libvlc_meta_Artist, "the artist");
	tags_changed(inner);
	EXPECT_EQ(call("artist"), set_text("the artist")) << "a stream's tags change as it plays";
	EXPECT_EQ(fakevlc_media_refs(inner), 2);
}

TEST_F(Metadata, NoContextLeavesTheCallDataAlone)
{
	calldata_t cd = {};
	calldata_set_string(&cd, "tag_id", "title");
	size_t get_media = fakevlc_calls("libvlc_media_player_get_media");
	playlist_source_get_metadata(nullptr, &cd);
	EXPECT_EQ(read_tag_data(&cd), not_set);
	calldata_free(&cd);
	EXPECT_EQ(fakevlc_calls("libvlc_media_player_get_media"), get_media);
}

} // namespace
