/*
 * Loads a session from its SQLite file into a snapshot, after checking the file's size,
 * application ID, integrity and page count. The loader then reads meta values, source, tracks,
 * racks, effects, history, conversations and scalar settings in turn, passing one decoded-size
 * budget and one cancel flag through the larger steps. Damage to the main content ends the load
 * with an error, while optional settings fall back to defaults and unreadable parked banks are
 * kept as text. The same opening checks serve a smaller query that lists the freeze sets a file
 * names. Stored chat rows are turned into assistant conversations in a separate step that needs no
 * database.
 */
#include "quova/app/session_file/reader.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/debug_text.h"
#include "base/json.h"
#include "base/json_bounded.h"
#include "base/number_text.h"
#include "quova/app/session_file/effect_rows.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/json_bounds.h"
#include "quova/app/session_file/rack_validation.h"
#include "quova/app/session_file/schema.h"
#include "quova/app/session_file/track_rows.h"

namespace quova_app_session_file {

namespace {

// An empty flag means the work cannot be cancelled, which is what callers without a cancel source
// pass.
SessionResult<void> check_cancel(const CancelFlag& cancel) {
    if (cancel && cancel->load()) {
        return base::fail(cancelled());
    }
    return {};
}

// Turns a database error into a "damaged" session error so that TRY can pass it on in functions
// returning SessionResult. The void case is split off because there is no value to move out.
template <class T>
SessionResult<T> db(base::Result<T, sqlite::DbError> result) {
    if (!result) {
        return base::fail(damaged(result.error().text));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// A required value: a failed query and an absent row give the same "missing meta key" error, so
// the database's own message is not reported.
SessionResult<std::string> meta(sqlite::Connection& c, std::string_view key) {
    auto value = [&]() -> base::Result<std::optional<std::string>, sqlite::DbError> {
        auto statement = TRY(c.prepare("SELECT value FROM meta WHERE key = ?1"));
        statement.bind(1, key);
        if (!TRY(statement.step())) {
            return std::optional<std::string>{};
        }
        return std::optional<std::string>(TRY(statement.text(0)));
    }();
    if (!value || !*value) {
        return base::fail(damaged("missing meta key " + base::debug_text(std::string(key))));
    }
    return std::move(**value);
}

/// A state value; any failure of the lookup counts as a missing row.
std::optional<std::string> state(sqlite::Connection& c, std::string_view key) {
    auto value = [&]() -> base::Result<std::optional<std::string>, sqlite::DbError> {
        auto statement = TRY(c.prepare("SELECT json FROM state WHERE key = ?1"));
        statement.bind(1, key);
        if (!TRY(statement.step())) {
            return std::optional<std::string>{};
        }
        return std::optional<std::string>(TRY(statement.text(0)));
    }();
    return value ? std::move(*value) : std::nullopt;
}

// Gives nothing both for text that is not JSON and for JSON that is not a string, leaving the
// fallback to the caller: style becomes empty, interpretation keeps the raw text.
std::optional<std::string> json_string(std::string_view text) {
    auto value = base::parse_json_bounded(text, kMaxSessionJsonValues);
    if (!value || value->if_string() == nullptr) {
        return std::nullopt;
    }
    return *value->if_string();
}

// The state row is a small JSON wrapper around the source: the base64 text is undone first, then
// decode_body handles the encoding it names, under the row limit and the shared budget.
SessionResult<std::string> read_current_source(sqlite::Connection& c, DecodedBudget& budget,
                                               const SessionLoadLimits& limits, const CancelFlag& cancel) {
    auto text = state(c, "current_source");
    if (!text) {
        return base::fail(damaged("missing current_source"));
    }
    TRY(check_cancel(cancel));
    auto value = base::parse_json_bounded(*text, kMaxSessionJsonValues);
    if (!value) {
        return base::fail(damaged("bad current_source: " + value.error().display()));
    }
    const base::JsonValue* enc = value->member("enc");
    const base::JsonValue* b64 = value->member("b64");
    // A missing or non-string "enc" is read as "plain" and a missing "b64" as empty text, so
    // neither is an error at this point.
    std::string encoding = enc != nullptr && enc->if_string() != nullptr ? *enc->if_string() : "plain";
    std::string encoded = b64 != nullptr && b64->if_string() != nullptr ? *b64->if_string() : "";
    std::vector<std::uint8_t> bytes = TRY(data_unb64(encoded));
    return decode_body(encoding, bytes, "current source", budget, limits.max_row_decoded_bytes);
}

// Only a refused budget charge is reported through status. Text that cannot be decoded goes into
// parked_banks_unreadable instead, so a bad parked bank does not stop the session from loading and
// its data stays in the snapshot.
void read_parked_banks(sqlite::Connection& c, DecodedBudget& budget, SessionSnapshot& s, SessionResult<void>& status) {
    if (auto text = state(c, "parked_banks")) {
        if (auto charged = budget.charge("parked_banks", text->size()); !charged) {
            status = base::fail(charged.error());
            return;
        }
        if (auto rows = decode_instrument_racks(*text)) {
            s.parked_banks = std::move(*rows);
        } else {
            s.parked_banks_unreadable.push_back(std::move(*text));
        }
    }
    auto text = state(c, "parked_banks_unreadable");
    if (!text) {
        return;
    }
    if (auto charged = budget.charge("parked_banks_unreadable", text->size()); !charged) {
        status = base::fail(charged.error());
        return;
    }
    std::vector<std::string> entries;
    auto value = base::parse_json_bounded(*text, kMaxSessionJsonValues);
    const base::JsonArray* array = value ? value->if_array() : nullptr;
    // The row is expected to be an array of strings, one per unreadable text. If even one element
    // is not a string, the whole row is treated as a single entry so that nothing in it is
    // dropped.
    bool all_strings = array != nullptr &&
                       std::ranges::all_of(*array, [](const base::JsonValue& v) { return v.if_string() != nullptr; });
    if (all_strings) {
        for (const base::JsonValue& entry : *array) {
            entries.push_back(*entry.if_string());
        }
    } else {
        entries.push_back(*text);
    }
    // Each kept text gets another try, first as a list of racks and then as a single rack. With
    // three entries of which one now decodes, its racks join parked_banks and the other two stay
    // unreadable.
    for (std::string& entry : entries) {
        auto rows = decode_instrument_racks(entry);
        std::optional<std::vector<InstrumentRackRow>> recovered =
            rows ? std::optional(std::move(*rows)) : single_rack_row(entry);
        if (recovered) {
            std::ranges::move(*recovered, std::back_inserter(s.parked_banks));
        } else {
            s.parked_banks_unreadable.push_back(std::move(entry));
        }
    }
}

SessionResult<void> read_effects(sqlite::Connection& c, DecodedBudget& budget, const SessionLoadLimits& limits,
                                 SessionSnapshot& s) {
    // Queried directly rather than through state(), which would turn a database error into a
    // missing row. Here an error fails the load, and only a row that is really absent leaves the
    // effects as they are.
    auto text = c.query_text("SELECT json FROM state WHERE key = 'effects'");
    if (!text) {
        return base::fail(damaged("unreadable effect state: " + text.error().text));
    }
    if (!*text) {
        return {};
    }
    // The size is tested before the charge and the decode, so an oversized row is refused without
    // being parsed.
    if ((*text)->size() > limits.max_row_decoded_bytes) {
        return base::fail(damaged("effects exceed the per-row size limit"));
    }
    TRY(budget.charge("effects", (*text)->size()));
    s.effects = TRY(fx_session::decode(**text));
    return {};
}

// Adds up decoded plug-in state across the session, so it has to run after racks, tracks, parked
// banks and effects are in the snapshot. The total so far is handed to the effect check, which
// judges effects together with instruments.
SessionResult<void> check_plugin_states(const SessionSnapshot& s) {
    std::uint64_t total = 0;
    // A present rack list takes the place of the tracks' own instruments, even when it is empty;
    // the track states are counted only when the list is absent, so the two are not added
    // together.
    if (s.instrument_racks) {
        total = TRY(rack_state_total(*s.instrument_racks, 0));
    } else {
        for (const TrackRow& track : s.tracks) {
            if (track.instrument) {
                total = TRY(add_plugin_state(total, track.instrument->state_b64));
            }
        }
    }
    total = TRY(rack_state_total(s.parked_banks, total));
    return fx_session::validate_aggregate(s.effects, total);
}

SessionResult<void> read_history(sqlite::Connection& c, DecodedBudget& budget, const SessionLoadLimits& limits,
                                 const CancelFlag& cancel, SessionSnapshot& s) {
    // Counting first refuses an overlong history before a single body is decoded. The sign is
    // tested before the cast, since a negative count would turn into a huge unsigned number.
    std::int64_t count = TRY(db(c.query_integer("SELECT COUNT(*) FROM source")));
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_source_rows) {
        return base::fail(
            damaged("source history exceeds the " + std::to_string(limits.max_source_rows) + " row limit"));
    }
    auto rows = TRY(db(c.prepare("SELECT rev, ts, origin, enc, body FROM source ORDER BY rev ASC")));
    while (TRY(db(rows.step()))) {
        // Checked for every row because decoding the bodies can take long in a large history.
        TRY(check_cancel(cancel));
        SourceRevisionRow row;
        row.rev = TRY(db(rows.integer(0)));
        row.ts = TRY(db(rows.integer(1)));
        row.origin = TRY(db(rows.text(2)));
        std::string encoding = TRY(db(rows.text(3)));
        std::vector<std::uint8_t> body = TRY(db(rows.blob(4)));
        TRY(budget.charge("source history metadata", row.origin.size()));
        row.text = TRY(decode_body(encoding, body, "source history body", budget, limits.max_row_decoded_bytes));
        s.history.push_back(std::move(row));
    }
    return {};
}

// The timestamp is in column 0 for both chat queries, while role, encoding and body start at
// column first: 1 without a conversation column, 2 when conversation_id sits in between. Changing
// either SELECT means changing this number as well.
SessionResult<ChatRow> read_chat_row(sqlite::Statement& rows, int first, DecodedBudget& budget,
                                     const SessionLoadLimits& limits) {
    ChatRow row;
    row.ts = TRY(db(rows.integer(0)));
    row.role = TRY(db(rows.text(first)));
    std::string encoding = TRY(db(rows.text(first + 1)));
    std::vector<std::uint8_t> body = TRY(db(rows.blob(first + 2)));
    TRY(budget.charge("chat metadata", row.role.size()));
    row.text = TRY(decode_body(encoding, body, "chat body", budget, limits.max_row_decoded_bytes));
    return row;
}

SessionResult<void> read_conversations(sqlite::Connection& c, DecodedBudget& budget, const SessionLoadLimits& limits,
                                       const CancelFlag& cancel, SessionSnapshot& s) {
    TRY(check_cancel(cancel));
    // Whether the conversation table exists decides which of the two layouts is read below; chat
    // rows carry a conversation_id only in the second.
    bool has_table = TRY(db(c.query_integer("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                            "name='vovidar_conversation')"))) != 0;
    std::int64_t chats = TRY(db(c.query_integer("SELECT COUNT(*) FROM chat")));
    if (chats < 0 || static_cast<std::uint64_t>(chats) > limits.max_chat_rows) {
        return base::fail(damaged("chat history exceeds the " + std::to_string(limits.max_chat_rows) + " row limit"));
    }
    if (!has_table) {
        // Without the table, all chat rows go into one conversation with ID 1, which also becomes
        // the active one. It is added even when there are no messages, so the snapshot still holds
        // one conversation.
        VovidarConversationRow only{1, "Chat history", 0, 0, {}};
        only.chat.reserve(static_cast<std::size_t>(chats));
        auto rows = TRY(db(c.prepare("SELECT ts, role, enc, json FROM chat ORDER BY id ASC")));
        while (TRY(db(rows.step()))) {
            TRY(check_cancel(cancel));
            only.chat.push_back(TRY(read_chat_row(rows, 1, budget, limits)));
        }
        // The times come from the first and last message in ID order; with no messages both stay
        // 0.
        if (!only.chat.empty()) {
            only.created_at = only.chat.front().ts;
            only.updated_at = only.chat.back().ts;
        }
        s.conversations.push_back(std::move(only));
        s.active_vovidar_conversation = 1;
        return {};
    }
    std::int64_t count = TRY(db(c.query_integer("SELECT COUNT(*) FROM vovidar_conversation")));
    // At least one conversation is required, not just an upper limit: the fallback for the active
    // conversation below takes the front of the list.
    if (count < 1 || static_cast<std::uint64_t>(count) > limits.max_conversations) {
        return base::fail(damaged("Vovidar conversation count exceeds the " + std::to_string(limits.max_conversations) +
                                  " row limit"));
    }
    // Maps a conversation ID to its position in s.conversations. Positions are used instead of
    // pointers because the vector may move its elements while it grows.
    std::map<std::uint64_t, std::size_t> index;
    auto conversations = TRY(db(c.prepare(
        "SELECT id, title, created_at, updated_at FROM vovidar_conversation ORDER BY created_at ASC, id ASC")));
    while (TRY(db(conversations.step()))) {
        TRY(check_cancel(cancel));
        VovidarConversationRow row;
        row.id = static_cast<std::uint64_t>(TRY(db(conversations.integer(0))));
        if (row.id == 0 || index.contains(row.id)) {
            return base::fail(damaged("Vovidar conversation IDs are invalid or duplicated"));
        }
        row.title = TRY(db(conversations.text(1)));
        row.created_at = TRY(db(conversations.integer(2)));
        row.updated_at = TRY(db(conversations.integer(3)));
        TRY(budget.charge("Vovidar conversation title", row.title.size()));
        // The position is the size before the push, so this line has to stay ahead of the
        // push_back.
        index.emplace(row.id, s.conversations.size());
        s.conversations.push_back(std::move(row));
    }
    auto rows = TRY(db(c.prepare("SELECT ts, conversation_id, role, enc, json FROM chat ORDER BY id ASC")));
    while (TRY(db(rows.step()))) {
        TRY(check_cancel(cancel));
        auto owner = index.find(static_cast<std::uint64_t>(TRY(db(rows.integer(1)))));
        // A message without an owner fails the load rather than being dropped or given to another
        // conversation.
        if (owner == index.end()) {
            return base::fail(damaged("chat message references a missing Vovidar conversation"));
        }
        s.conversations[owner->second].chat.push_back(TRY(read_chat_row(rows, 2, budget, limits)));
    }
    // This is only a preference, so a missing, malformed or unknown ID selects the first
    // conversation, the one with the earliest creation time, instead of failing.
    auto active = state(c, "active_vovidar_conversation");
    auto id = active ? base::parse_integer<std::uint64_t>(*active) : std::nullopt;
    s.active_vovidar_conversation = id && index.contains(*id) ? *id : s.conversations.front().id;
    return {};
}

// Only the exact text "true" counts; a missing row or any other spelling is false.
bool is_true(const std::optional<std::string>& text) {
    return text && *text == "true";
}

// Fills in settings that cannot fail the load: a value that is missing or does not parse gets a
// default, so this step returns no result and can run last.
void read_scalars(sqlite::Connection& c, SessionSnapshot& s) {
    auto f32 = [&](std::string_view key) {
        auto text = state(c, key);
        return text ? base::parse_float32(*text) : std::nullopt;
    };
    s.master_volume = f32("master_volume").value_or(1.0f);
    s.reverb = is_true(state(c, "reverb"));
    s.loop_enabled = is_true(state(c, "loop_enabled"));
    if (auto text = state(c, "playback_tempo_override_bpm")) {
        auto bpm = base::parse_integer<std::uint32_t>(*text);
        // Both ends are allowed, so 20 and 300 are accepted; 19 or 301 leaves the override as the
        // snapshot had it.
        if (bpm && *bpm >= 20 && *bpm <= 300) {
            s.playback_tempo_override_bpm = bpm;
        }
    }
    s.metronome_enabled = is_true(state(c, "metronome_enabled"));
    auto level = f32("metronome_level");
    // A level outside 0 to 1 is replaced by 0.7 rather than clamped, so 1.5 gives 0.7 and not 1.0.
    s.metronome_level = level && std::isfinite(*level) && *level >= 0.0f && *level <= 1.0f ? *level : 0.7f;
    auto beats = state(c, "playhead_beats");
    s.playhead_beats = beats ? base::parse_float(*beats).value_or(0.0) : 0.0;
    auto percent = [&](std::string_view key) -> std::uint8_t {
        auto text = state(c, key);
        auto value = text ? base::parse_integer<std::uint64_t>(*text) : std::nullopt;
        // The cap is applied before narrowing to eight bits: 300 becomes 100, whereas casting
        // first would give 44. A missing or unparsable value also gives 100.
        return value ? static_cast<std::uint8_t>(std::min<std::uint64_t>(*value, 100)) : 100;
    };
    s.swing_percent = percent("swing_percent");
    s.expression_percent = percent("expression_percent");
}

}  // namespace

// The checks go from cheap to costly: file size, opening read-only, application ID, then the
// integrity check that reads through the database. The connection is handed out only after the
// last one, so callers need not repeat them.
SessionResult<sqlite::Connection> open_validated(const std::filesystem::path& path, const CancelFlag& cancel) {
    TRY(check_cancel(cancel));
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) {
        return base::fail(SessionError{SessionErrorKind::File, error.message()});
    }
    if (size > kMaxSessionFileBytes) {
        return base::fail(damaged("file exceeds the size limit"));
    }
    TRY(check_cancel(cancel));
    auto connection = sqlite::Connection::open_read_only(path.string());
    if (!connection) {
        return base::fail(SessionError{SessionErrorKind::Open, connection.error().text});
    }
    TRY(check_cancel(cancel));
    auto id = connection->query_integer("PRAGMA application_id");
    if (!id) {
        return base::fail(SessionError{SessionErrorKind::Open, id.error().text});
    }
    // SQLite reports the application ID as a signed 32-bit number, so the cast compares the bit
    // pattern even when the top bit is set. A different ID gives NotSession, which tells a foreign
    // database from a damaged session.
    if (static_cast<std::uint32_t>(*id) != kSessionApplicationId) {
        return base::fail(SessionError{SessionErrorKind::NotSession, {}});
    }
    TRY(check_cancel(cancel));
    auto check = connection->query_text("PRAGMA quick_check");
    if (!check) {
        return base::fail(damaged(check.error().text));
    }
    // quick_check answers with the single text "ok" when it finds nothing; otherwise its first row
    // describes the problem and is used as the message.
    if (!*check || **check != "ok") {
        return base::fail(damaged(check->value_or("the integrity check gave no result")));
    }
    // SQLite reads the missing end of a cut file as zeros; the pages the header counts must all be there.
    auto pages = connection->query_integer("PRAGMA page_count");
    auto page_size = connection->query_integer("PRAGMA page_size");
    if (!pages || !page_size) {
        return base::fail(damaged(!pages ? pages.error().text : page_size.error().text));
    }
    // With 10 pages of 4096 bytes the file needs 40960 bytes, so one of 40000 is refused. A longer
    // file passes.
    if (static_cast<std::uint64_t>(*pages) * static_cast<std::uint64_t>(*page_size) > size) {
        return base::fail(damaged("the file is shorter than its database"));
    }
    TRY(check_cancel(cancel));
    return std::move(*connection);
}

SessionResult<SessionSnapshot> load_qsn_cancellable_with_limits(const std::filesystem::path& path,
                                                                const CancelFlag& cancel,
                                                                const SessionLoadLimits& limits) {
    TRY(check_cancel(cancel));
    sqlite::Connection c = TRY(open_validated(path, cancel));
    TRY(check_cancel(cancel));
    // One budget serves the whole load, so several rows that each stay within their own limit can
    // still exceed it together.
    DecodedBudget budget{0, limits.max_decoded_bytes};
    SessionSnapshot s;

    // The reader version comes before any content, so a session that needs a newer reader is
    // refused for that reason and not for some row this code cannot decode.
    TRY(check_reader_version_against(TRY(meta(c, "min_reader_version"))));
    TRY(check_cancel(cancel));
    s.title = TRY(meta(c, "title"));
    TRY(budget.charge("title", s.title.size()));
    s.source_format = TRY(meta(c, "source_format"));
    TRY(budget.charge("source format", s.source_format.size()));

    TRY(check_cancel(cancel));
    s.source = TRY(read_current_source(c, budget, limits, cancel));

    TRY(check_cancel(cancel));
    // A missing tracks row stands for an empty list, whereas a present row that cannot be decoded
    // fails the load.
    std::string tracks = state(c, "tracks").value_or("[]");
    TRY(budget.charge("tracks", tracks.size()));
    s.tracks = TRY(decode_tracks(tracks, limits.max_tracks));

    TRY(check_cancel(cancel));
    // If the row is absent, instrument_racks stays unset, which is different from an empty list:
    // check_plugin_states then counts the tracks' instruments.
    if (auto racks = state(c, "instrument_racks")) {
        TRY(budget.charge("instrument_racks", racks->size()));
        s.instrument_racks = TRY(decode_instrument_racks(*racks));
    }

    TRY(check_cancel(cancel));
    SessionResult<void> parked{};
    read_parked_banks(c, budget, s, parked);
    TRY(std::move(parked));

    TRY(check_cancel(cancel));
    TRY(read_effects(c, budget, limits, s));
    TRY(check_plugin_states(s));

    auto style = state(c, "style");
    s.style = style ? json_string(*style).value_or("") : "";
    TRY(budget.charge("style", s.style.size()));
    if (auto interpretation = state(c, "interpretation")) {
        // Text that is not a JSON string is kept as it stands, so a raw interpretation is not
        // lost.
        s.interpretation = json_string(*interpretation).value_or(*interpretation);
    }
    TRY(budget.charge("interpretation", s.interpretation.size()));
    if (auto layout = state(c, "layout")) {
        TRY(budget.charge("layout", layout->size()));
        s.layout = std::move(*layout);
    }

    TRY(read_history(c, budget, limits, cancel, s));
    TRY(read_conversations(c, budget, limits, cancel, s));
    TRY(check_cancel(cancel));
    read_scalars(c, s);
    return s;
}

// Lists a pair of rack ID and freeze set key for each rack that has a freeze manifest. It decodes
// only the rack list and passes no cancel flag, so it runs to its end once started.
SessionResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> referenced_rack_freeze_sets(
    const std::filesystem::path& path) {
    sqlite::Connection c = TRY(open_validated(path, {}));
    auto text = TRY(db(c.query_text("SELECT json FROM state WHERE key = 'instrument_racks'")));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sets;
    // No rack row means no sets, which is a success. Errors are returned separately, since pruning
    // must be able to tell "nothing referenced" from "could not read".
    if (!text) {
        return sets;
    }
    if (text->size() > kMaxRowDecodedBytes) {
        return base::fail(damaged("instrument_racks state exceeds the row limit"));
    }
    for (const InstrumentRackRow& row : TRY(decode_instrument_racks(*text))) {
        if (row.freeze) {
            sets.emplace_back(row.id, row.freeze->set_key);
        }
    }
    return sets;
}

namespace {

constexpr std::string_view kImageMarker = "\n\n[[quova:images=";

/// A trailing "\n\n[[quova:images={count}]]" split off a stored message text.
std::pair<std::string, std::optional<std::uint64_t>> split_image_marker(const std::string& text) {
    // The last marker is taken, so the same text earlier in a message stays part of it. The
    // closing "]]" must end the message, or the text is returned unchanged.
    std::size_t at = text.rfind(kImageMarker);
    if (at == std::string::npos || !text.ends_with("]]")) {
        return {text, std::nullopt};
    }
    // For "hi" plus the marker with count 3, at is 2, the marker has 17 characters and digits is
    // 19; the text has 22, so one character, "3", is parsed.
    std::size_t digits = at + kImageMarker.size();
    auto count = base::parse_integer<std::uint64_t>(std::string_view(text).substr(digits, text.size() - 2 - digits));
    if (!count) {
        return {text, std::nullopt};
    }
    return {text.substr(0, at), count};
}

}  // namespace

// Rebuilds the assistant's conversations in the given order. A message becomes one entry, followed
// by an image count entry when its marker gives a number above zero; a marker with 0 is removed
// and adds nothing.
std::vector<quova_app_assistant::VovidarConversation> restored_conversations(
    const std::vector<VovidarConversationRow>& rows) {
    namespace va = quova_app_assistant;
    std::vector<va::VovidarConversation> conversations;
    for (const VovidarConversationRow& row : rows) {
        std::vector<va::VovidarEntry> entries;
        for (const ChatRow& chat : row.chat) {
            // Any role other than "system" or "assistant" is restored as the user's.
            va::ChatRole role = chat.role == "system"      ? va::ChatRole::System
                                : chat.role == "assistant" ? va::ChatRole::Assistant
                                                           : va::ChatRole::User;
            auto [text, images] = split_image_marker(chat.text);
            entries.emplace_back(va::VovidarMessage{std::make_shared<const std::string>(std::move(text)), role});
            if (images && *images > 0) {
                entries.emplace_back(va::ImageCount{*images});
            }
        }
        // Stored times are signed, so negative ones are raised to 0 before the cast, which would
        // otherwise turn them into times far in the future.
        conversations.push_back(va::VovidarConversation::restored(
            row.id, row.title, static_cast<std::uint64_t>(std::max<std::int64_t>(row.created_at, 0)),
            static_cast<std::uint64_t>(std::max<std::int64_t>(row.updated_at, 0)), std::move(entries)));
    }
    return conversations;
}

}  // namespace quova_app_session_file
