/*
 * Saves a session snapshot as a SQLite file and keeps numbered backups of the target. A save first
 * builds a plan that validates the snapshot, encodes its larger rows and charges their sizes to a
 * budget; the database is then written in memory from plan and snapshot, serialised, and put in
 * place atomically. The plan and the database writer must select the same history and chat rows,
 * or the budget and schema version would describe another file. Backups are a separate path: copy
 * the target, then prune the oldest. Since the copy reads what is on disk, it must run before a
 * save replaces the target if the earlier version is to be kept.
 */
#include "quova/app/session_file/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/number_text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "kavlo/vst3/id.h"
#include "quova/app/session_file/effect_rows.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/rack_validation.h"
#include "quova/app/session_file/schema.h"
#include "quova/app/session_file/sqlite_connection.h"
#include "quova/app/session_file/track_rows.h"

namespace quova_app_session_file {

namespace {

// Pruning leaves this many of the highest-numbered backups, the copy just made included.
constexpr std::size_t kBackupsKept = 10;
constexpr std::string_view kAppVersion = "0.7.1-beta.1";

// A null flag means the save cannot be cancelled. Cancelling is cooperative: a raised flag takes
// effect at the next call of this check, so long loops call it on each turn.
SessionResult<void> check_cancel(const CancelFlag& cancel) {
    if (cancel && cancel->load()) {
        return base::fail(cancelled());
    }
    return {};
}

// The IDs are checked on a sorted copy, which leaves the conversations in their own order. The
// empty case must be refused first, because front() needs an element.
SessionResult<void> check_conversations(const SessionSnapshot& s) {
    if (s.conversations.empty() || s.conversations.size() > kMaxConversations) {
        return base::fail(damaged("Vovidar conversation count is outside the session limit"));
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(s.conversations.size());
    for (const auto& conversation : s.conversations) {
        ids.push_back(conversation.id);
    }
    std::ranges::sort(ids);
    // After sorting, the smallest ID is in front and equal IDs are neighbours. IDs 3, 1, 3 become
    // 1, 3, 3 and fail as duplicates; 0, 2 fails on its first entry; 1, 3 with active ID 2 fails
    // the search.
    bool valid = ids.front() != 0 && std::ranges::adjacent_find(ids) == ids.end() &&
                 std::ranges::binary_search(ids, s.active_vovidar_conversation);
    if (!valid) {
        return base::fail(damaged("Vovidar conversations have invalid IDs or active selection"));
    }
    return {};
}

// An empty uid is accepted as well, since a legacy instrument may carry none.
bool uid_reads_as_class(const std::string& uid) {
    return uid.empty() || kavlo::id::ClassId::from_str(uid).has_value();
}

/// Whether the racks are exactly the dedicated VST3 instruments the track rows carry. A rack that also holds
/// a freeze manifest, a preset or bank data is never folded into its track row, which has no room for them.
bool racks_fit_track_instruments(const SessionSnapshot& s) {
    // Without a racks list the track rows are the whole record. The planner relies on this: a
    // false result implies that instrument_racks has a value.
    if (!s.instrument_racks) {
        return true;
    }
    const auto& racks = *s.instrument_racks;
    if (std::ranges::any_of(racks, [](const InstrumentRackRow& r) { return r.identity.has_value(); })) {
        return false;
    }
    // Equal counts, together with the distinct parts required below, make the match one to one.
    // With three track instruments and two racks, one instrument would have no rack, so the racks
    // need their own row.
    auto with_instrument = std::ranges::count_if(s.tracks, [](const TrackRow& t) { return t.instrument.has_value(); });
    if (static_cast<std::size_t>(with_instrument) != racks.size()) {
        return false;
    }
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> parts;
    for (const InstrumentRackRow& rack : racks) {
        // Each condition here names something a track row cannot express, or an ID that is zero or
        // already used. One such rack is enough to send all racks to the separate row.
        if (rack.component || rack.id == 0 || std::ranges::find(ids, rack.id) != ids.end() || rack.path.empty() ||
            !uid_reads_as_class(rack.uid) || rack.members.size() != 1 || !rack.returns.empty() || rack.freeze ||
            rack.preset || rack.bank) {
            return false;
        }
        const RackMemberRow& member = rack.members.front();
        // The single member must use the plain routing that a track implies: event bus 0, source
        // channels preserved, all buses mixed down. The index bound is tested here because the
        // next step uses it to reach into the tracks.
        if (member.instrument_label || member.event_bus != 0 ||
            !std::holds_alternative<MidiPreserveSourceChannel>(member.midi) ||
            !std::holds_alternative<OutputAllBusesDownmix>(member.output) ||
            std::ranges::find(parts, member.part_index) != parts.end() || member.part_index >= s.tracks.size()) {
            return false;
        }
        // Both records must agree on uid, path and state. If they differ, writing just the track
        // row would lose the rack's version.
        const auto& instrument = s.tracks[member.part_index].instrument;
        if (!instrument || instrument->uid != rack.uid || instrument->path != rack.path ||
            instrument->state_b64 != rack.state_b64) {
            return false;
        }
        ids.push_back(rack.id);
        parts.push_back(member.part_index);
    }
    return true;
}

// Passes a running total through add_plugin_state for each instrument, and its first refusal ends
// the plan. The total later joins those of the parked banks and effects under one limit.
SessionResult<std::uint64_t> track_instrument_states(const std::vector<TrackRow>& tracks) {
    std::uint64_t total = 0;
    for (const TrackRow& track : tracks) {
        if (track.instrument) {
            total = TRY(add_plugin_state(total, track.instrument->state_b64));
        }
    }
    return total;
}

// The test subtracts from the maximum instead of adding first, because an unsigned sum would wrap
// and look small. With a at the maximum minus 5, b may be 5 but not 6.
SessionResult<std::uint64_t> add_checked(std::uint64_t a, std::uint64_t b) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a) {
        return base::fail(damaged("plug-in state size overflow"));
    }
    return a + b;
}

bool has_unplaced_slots(const std::optional<std::vector<InstrumentRackRow>>& racks) {
    return racks &&
           std::ranges::any_of(*racks, [](const InstrumentRackRow& r) { return r.bank && !r.bank->unplaced.empty(); });
}

// Charges the rows that write_db will store, with the text sizes before encoding, so compression
// cannot hide an oversized body. It also sets chat_rows_left_out, which write_db needs to skip the
// same messages.
SessionResult<void> charge_history_and_chat(const SessionSnapshot& s, SessionWritePlan& plan, DecodedBudget& budget) {
    for (const SourceRevisionRow* row : capped_history(s.history)) {
        if (row->text.size() > kMaxRowDecodedBytes) {
            return base::fail(damaged("source history body exceeds the per-row decoded size limit"));
        }
        TRY(budget.charge("source history metadata", row->origin.size()));
        TRY(budget.charge("source history body", row->text.size()));
    }
    std::size_t total = 0;
    for (const auto& conversation : s.conversations) {
        total += conversation.chat.size();
    }
    // The excess is taken from the front, counting across conversations in their stored order. If
    // the limit were 100 and two conversations held 60 and 70 messages, the first 30 of the first
    // one would be left out. The test avoids an unsigned wrap when the total is below the limit.
    plan.chat_rows_left_out = total > kMaxChatRows ? total - kMaxChatRows : 0;
    std::size_t skipped = 0;
    for (const auto& conversation : s.conversations) {
        // The title is charged even when all the messages of a conversation are skipped, because
        // its row is still written.
        TRY(budget.charge("Vovidar conversation title", conversation.title.size()));
        for (const ChatRow& message : conversation.chat) {
            if (skipped < plan.chat_rows_left_out) {
                ++skipped;
                continue;
            }
            if (message.text.size() > kMaxRowDecodedBytes) {
                return base::fail(damaged("chat body exceeds the per-row decoded size limit"));
            }
            TRY(budget.charge("chat metadata", message.role.size()));
            TRY(budget.charge("chat body", message.text.size()));
        }
    }
    return {};
}

}  // namespace

// The tests run from the highest version down, so the most demanding feature decides. A session
// with several conversations and a shared main output gets 7.0.0, not 3.0.0. A new feature with a
// higher version must be tested above these. The flags must already be filled in by
// prepare_session_write_plan.
std::string SessionWritePlan::schema_version() const {
    if (shared_main_output) {
        return "7.0.0";
    }
    if (parked_or_unplaced) {
        return "6.0.0";
    }
    if (effects_written) {
        return "5.0.0";
    }
    if (performance_schema) {
        return "4.0.0";
    }
    if (several_conversations) {
        return "3.0.0";
    }
    if (racks_row_written) {
        return "2.0.0";
    }
    return "1.0.0";
}

// Does the checking that needs no database, so a refused snapshot costs no disk work. Validation
// comes before encoding, and encoding before the budget, which needs the final JSON sizes.
SessionResult<SessionWritePlan> prepare_session_write_plan(const SessionSnapshot& s, const CancelFlag& cancel) {
    TRY(check_cancel(cancel));
    if (s.tracks.size() > kMaxTracks) {
        return base::fail(damaged("track count exceeds the session limit"));
    }
    TRY(check_conversations(s));

    SessionWritePlan plan;
    // This one choice decides where instruments are stored: inside the track rows when true, in
    // the racks row when false. The validation, the tracks JSON and the schema version below must
    // all follow it.
    bool legacy = racks_fit_track_instruments(s);
    plan.racks_row_written = !legacy;

    std::uint64_t states =
        legacy ? TRY(track_instrument_states(s.tracks)) : TRY(validate_rack_rows_for_reopen(*s.instrument_racks));
    // Parked banks are validated in a separate call, and their state bytes are added to the same
    // total, so parking a bank does not take it out of the aggregate limit.
    if (!s.parked_banks.empty()) {
        states = TRY(add_checked(states, TRY(validate_rack_rows_for_reopen(s.parked_banks))));
    }
    states = TRY(add_checked(states, TRY(fx_session::validate(s.effects))));
    if (states > kMaxAllPluginStateBytes) {
        return base::fail(damaged("plug-in states exceed the aggregate limit of 96 MiB"));
    }
    if (s.source.size() > kMaxRowDecodedBytes) {
        return base::fail(damaged("current source exceeds the per-row decoded size limit"));
    }

    plan.tracks_json = TRY(serialize_tracks(s.tracks, legacy));
    if (!legacy) {
        plan.instrument_racks_json = write_rack_rows(*s.instrument_racks);
    }
    if (!s.parked_banks.empty()) {
        plan.parked_banks_json = write_rack_rows(s.parked_banks);
    }
    // These texts are carried through as JSON strings without being parsed, so a save keeps banks
    // that could not be read.
    if (!s.parked_banks_unreadable.empty()) {
        base::JsonArray texts(s.parked_banks_unreadable.begin(), s.parked_banks_unreadable.end());
        plan.parked_banks_unreadable_json = base::write_json(base::JsonValue(std::move(texts)));
    }
    plan.parked_or_unplaced =
        !s.parked_banks.empty() || !s.parked_banks_unreadable.empty() || has_unplaced_slots(s.instrument_racks);
    plan.shared_main_output =
        (s.instrument_racks && any_shared_main(*s.instrument_racks)) || any_shared_main(s.parked_banks);

    // An absent result means there is no effects row and no rise to version 5.0.0. The flag below
    // is taken from the encoded result, so the version and the row agree.
    plan.effects_json = TRY(fx_session::encode(s.effects));
    if (plan.effects_json && plan.effects_json->size() > kMaxRowDecodedBytes) {
        return base::fail(damaged("effects exceed the per-row size limit"));
    }
    plan.effects_written = plan.effects_json.has_value();

    // Starts at zero and may grow to the file size limit. Each charge can fail and end the plan,
    // and the label passed with it names the part being counted.
    DecodedBudget budget{0, kMaxSessionFileBytes};
    if (plan.effects_json) {
        TRY(budget.charge("effects", plan.effects_json->size()));
    }
    TRY(budget.charge("title", s.title.size()));
    TRY(budget.charge("source format", s.source_format.size()));
    TRY(budget.charge("current source", s.source.size()));
    TRY(budget.charge("tracks", plan.tracks_json.size()));
    if (plan.instrument_racks_json) {
        TRY(budget.charge("instrument_racks", plan.instrument_racks_json->size()));
    }
    if (plan.parked_banks_json) {
        TRY(budget.charge("parked_banks", plan.parked_banks_json->size()));
    }
    if (plan.parked_banks_unreadable_json) {
        TRY(budget.charge("parked_banks_unreadable", plan.parked_banks_unreadable_json->size()));
    }
    TRY(budget.charge("style", s.style.size()));
    TRY(budget.charge("interpretation", s.interpretation.size()));
    if (s.layout) {
        TRY(budget.charge("layout", s.layout->size()));
    }
    TRY(charge_history_and_chat(s, plan, budget));

    plan.several_conversations = s.conversations.size() > 1;
    plan.performance_schema = snapshot_uses_performance_schema(s);
    return plan;
}

namespace {

SessionError db_damaged(const sqlite::DbError& error) {
    return damaged(error.text);
}

// Turns a database result into a session result, so TRY can be used on both in one function. The
// void case is separate because it has no value to move out.
template <class T>
SessionResult<T> db(base::Result<T, sqlite::DbError> result) {
    if (!result) {
        return base::fail(db_damaged(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

SessionResult<void> insert_pair(sqlite::Connection& c, std::string_view sql, std::string_view key,
                                std::string_view value) {
    auto statement = TRY(db(c.prepare(sql)));
    return db(statement.bind(1, key).bind(2, value).run());
}

// The key becomes part of the SQL text, so it must be a fixed name without quotes, as the callers
// here pass. The value is bound as a parameter and may hold any text.
SessionResult<void> insert_state(sqlite::Connection& c, std::string_view key, std::string_view value) {
    auto statement = TRY(db(c.prepare("INSERT INTO state VALUES ('" + std::string(key) + "', ?1)")));
    return db(statement.bind(1, value).run());
}

// State values are JSON texts, and JSON cannot express NaN or infinity, so such a value is stored
// as null.
std::string scalar_text(float value) {
    return std::isfinite(value) ? base::float_text(value) : "null";
}

std::string bool_text(bool value) {
    return value ? "true" : "false";
}

// Fills an empty database inside one transaction. An error or a cancel returns before COMMIT, and
// the caller then drops the connection without serialising it, so a half-filled database is not
// written out.
SessionResult<void> write_db(sqlite::Connection& c, const SessionWritePlan& plan, const SessionSnapshot& s,
                             const CancelFlag& cancel) {
    TRY(db(c.exec("PRAGMA application_id = 1364611908; PRAGMA user_version = 1;")));
    TRY(db(c.exec("BEGIN DEFERRED")));
    TRY(db(c.exec(kSchemaBatch)));

    TRY(check_cancel(cancel));
    std::string version = plan.schema_version();
    std::string created = std::to_string(now_unix_secs());
    // The pairs hold views, so the version and creation texts are named variables that outlive the
    // loop. The same version serves as the schema version and as the minimum reader version.
    const std::pair<std::string_view, std::string_view> meta[] = {
        {"schema_semver", version}, {"app_version", kAppVersion}, {"min_reader_version", version},
        {"created", created},       {"title", s.title},           {"source_format", s.source_format}};
    for (const auto& [key, value] : meta) {
        TRY(check_cancel(cancel));
        TRY(insert_pair(c, "INSERT INTO meta VALUES (?1, ?2)", key, value));
    }

    TRY(check_cancel(cancel));
    EncodedBody source = encode_body(s.source);
    TRY(check_cancel(cancel));
    // The encoded body may hold arbitrary bytes, which a JSON string cannot carry, so it is stored
    // as base64 beside the name of its encoding. History and chat bodies go into blob columns and
    // need no such step.
    base::JsonObject current{{"b64", data_b64(source.bytes)}, {"enc", source.encoding}};
    TRY(insert_state(c, "current_source", base::write_json(base::JsonValue(std::move(current)))));
    TRY(insert_state(c, "tracks", plan.tracks_json));
    if (plan.effects_json) {
        TRY(insert_state(c, "effects", *plan.effects_json));
    }

    std::string tempo = s.playback_tempo_override_bpm ? std::to_string(*s.playback_tempo_override_bpm) : "null";
    // Each value is already JSON text: a number, true, false, null or a quoted string. A playhead
    // that is not finite becomes 0, unlike the volumes, which become null. Plain strings must pass
    // through json_string_text to gain their quotes and escapes.
    const std::pair<std::string_view, std::string> scalars[] = {
        {"master_volume", scalar_text(s.master_volume)},
        {"reverb", bool_text(s.reverb)},
        {"loop_enabled", bool_text(s.loop_enabled)},
        {"playback_tempo_override_bpm", tempo},
        {"metronome_enabled", bool_text(s.metronome_enabled)},
        {"metronome_level", scalar_text(s.metronome_level)},
        {"playhead_beats", std::isfinite(s.playhead_beats) ? base::float_text(s.playhead_beats) : "0"},
        {"style", base::json_string_text(s.style)},
        {"swing_percent", std::to_string(s.swing_percent)},
        {"expression_percent", std::to_string(s.expression_percent)},
        {"interpretation", base::json_string_text(s.interpretation)},
        {"active_vovidar_conversation", std::to_string(s.active_vovidar_conversation)}};
    for (const auto& [key, value] : scalars) {
        TRY(check_cancel(cancel));
        TRY(insert_pair(c, "INSERT INTO state VALUES (?1, ?2)", key, value));
    }

    // Pointers avoid copying JSON that may be large. An empty optional writes no row at all, so
    // absence is told apart from a stored value.
    const std::pair<std::string_view, const std::optional<std::string>*> optional_rows[] = {
        {"instrument_racks", &plan.instrument_racks_json},
        {"parked_banks", &plan.parked_banks_json},
        {"parked_banks_unreadable", &plan.parked_banks_unreadable_json},
        {"layout", &s.layout}};
    for (const auto& [key, value] : optional_rows) {
        TRY(check_cancel(cancel));
        if (*value) {
            TRY(insert_state(c, key, **value));
        }
    }

    // Uses the same capped selection that the plan charged. The encoded body is kept in a local
    // because its bytes are bound by reference to a span and must last until run() returns.
    for (const SourceRevisionRow* row : capped_history(s.history)) {
        TRY(check_cancel(cancel));
        EncodedBody body = encode_body(row->text);
        auto statement = TRY(db(c.prepare("INSERT INTO source VALUES (?1, ?2, ?3, ?4, ?5)")));
        TRY(db(statement.bind(1, row->rev)
                   .bind(2, row->ts)
                   .bind(3, row->origin)
                   .bind(4, body.encoding)
                   .bind_blob(5, body.bytes)
                   .run()));
    }

    // Counts across all conversations, like the loop in charge_history_and_chat. Restarting it for
    // each conversation would drop messages that the plan had counted as kept.
    std::size_t skipped = 0;
    for (const auto& conversation : s.conversations) {
        TRY(check_cancel(cancel));
        auto row = TRY(db(c.prepare("INSERT INTO vovidar_conversation VALUES (?1, ?2, ?3, ?4)")));
        // SQLite integers are signed, so an ID above the signed maximum is stored as a negative
        // number with the same 64 bits. The messages below use the same cast, which keeps them
        // matched to this row.
        TRY(db(row.bind(1, static_cast<std::int64_t>(conversation.id))
                   .bind(2, conversation.title)
                   .bind(3, conversation.created_at)
                   .bind(4, conversation.updated_at)
                   .run()));
        for (const ChatRow& message : conversation.chat) {
            if (skipped < plan.chat_rows_left_out) {
                ++skipped;
                continue;
            }
            TRY(check_cancel(cancel));
            EncodedBody body = encode_body(message.text);
            auto chat = TRY(
                db(c.prepare("INSERT INTO chat (ts, conversation_id, role, enc, json) VALUES (?1, ?2, ?3, ?4, ?5)")));
            TRY(db(chat.bind(1, message.ts)
                       .bind(2, static_cast<std::int64_t>(conversation.id))
                       .bind(3, message.role)
                       .bind(4, body.encoding)
                       .bind_blob(5, body.bytes)
                       .run()));
        }
    }
    TRY(check_cancel(cancel));
    return db(c.exec("COMMIT"));
}

}  // namespace

// Replaces the last extension, so "song.qsn" and "song" both give "song.qsn.tmp". The result lies
// in the target's folder, which allows a rename within one file system.
std::filesystem::path temporary_session_path(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary.replace_extension("qsn.tmp");
    return temporary;
}

// Nothing but a leftover temporary file is touched until the new session is complete in memory. A
// failed plan, a database error or a cancel before the final write leaves the target as it was.
SessionResult<void> save_qsn_inner(const std::filesystem::path& target, const SessionSnapshot& snapshot,
                                   const CancelFlag& cancel) {
    SessionWritePlan plan = TRY(prepare_session_write_plan(snapshot, cancel));
    TRY(check_cancel(cancel));
    std::filesystem::path temporary = temporary_session_path(target);
    std::error_code ignored;
    // Clears what an interrupted save may have left behind. Usually there is no such file, so the
    // result is ignored.
    std::filesystem::remove(temporary, ignored);
    TRY(check_cancel(cancel));

    auto connection = sqlite::Connection::in_memory();
    if (!connection) {
        return base::fail(SessionError{SessionErrorKind::Open, connection.error().text});
    }
    TRY(write_db(*connection, plan, snapshot, cancel));
    std::vector<std::uint8_t> bytes = TRY(db(connection->serialize()));
    // The plan's budget counts content, not SQLite's pages and tables, so the real size is tested
    // again on the finished bytes.
    if (bytes.size() > kMaxSessionFileBytes) {
        return base::fail(damaged("saved session would exceed the file size limit"));
    }
    // The last point at which a cancel is honoured. Once the atomic write begins, it runs to its
    // own result.
    TRY(check_cancel(cancel));
    auto written = base::write_file_atomically(target, bytes, base::AtomicWriteOptions{.temporary = temporary});
    if (!written) {
        return base::fail(SessionError{SessionErrorKind::File, written.error().detail});
    }
    return {};
}

// The folder stands beside the target and carries its full name, so "song.qsn" uses
// "song.qsn.backups". A path without a file name falls back to "session.qsn".
std::filesystem::path backup_folder(const std::filesystem::path& target) {
    std::filesystem::path name = target.has_filename() ? target.filename() : std::filesystem::path("session.qsn");
    return target.parent_path() / (name.native() + ".backups");
}

namespace {

/// The second count of a backup "{stem}-{digits}.qsn": the only names a save counts and prunes, so that nothing
/// else a musician keeps in the folder is ever deleted.
std::optional<std::uint64_t> backup_number(std::string_view name, std::string_view stem) {
    constexpr std::string_view suffix = ".qsn";
    // The length test requires room for the stem, a dash, one digit and the suffix, so the substr
    // below cannot run short. For the stem "song", "song-1700.qsn" gives 1700, while
    // "song-final.qsn" and "song-2-1700.qsn" give none.
    if (!name.starts_with(stem) || !name.ends_with(suffix) || name.size() <= stem.size() + 1 + suffix.size()) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    if (rest.front() != '-' || rest.size() < 2) {
        return std::nullopt;
    }
    std::string_view digits = rest.substr(1);
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Asks whether one more digit still fits before multiplying. From 1844674407370955161, a
        // final 5 reaches exactly the 64-bit maximum, while a final 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;  // no clock gives such a name
        }
        value = value * 10 + digit;
    }
    return value;
}

// The name is kept beside the number because the number cannot rebuild it: "song-007.qsn" and
// "song-7.qsn" both count as 7.
struct Backup {
    std::uint64_t number = 0;
    std::string name;
};

base::Result<std::vector<Backup>, std::error_code> list_backups(const std::filesystem::path& folder,
                                                                std::string_view stem) {
    std::vector<Backup> backups;
    std::error_code error;
    // The error_code forms report failure without throwing, both on opening the folder and on each
    // advance. An error ends the loop and fails the whole call, since a partial list could lead to
    // a wrong number or wrong pruning.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string entry = base::utf8_lossy(it->path().filename().native());
        if (auto number = backup_number(entry, stem)) {
            backups.push_back({*number, std::move(entry)});
        }
    }
    if (error) {
        return base::fail(error);
    }
    // Oldest first: by the second count, which a plain text order gets wrong once the counts differ in length.
    std::ranges::sort(backups, [](const Backup& a, const Backup& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    return backups;
}

}  // namespace

namespace {

// Must be called straight after the failing system call, before another call can change errno. In
// a return statement the value is taken before the descriptors close.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

/// Copies the bytes and the permissions of `from` into a new file `to` and flushes it to the disk, reporting the
/// system's own reason for any failure: a copy cut short by a full disk says so, where the standard library's copy
/// calls every short copy an input/output error.
std::error_code copy_contents(const std::filesystem::path& from, const std::filesystem::path& to) {
    base::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        return last_error();
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the mode belongs to the very file being read even
    // if the path is replaced meanwhile.
    if (::fstat(in.get(), &status) != 0) {
        return last_error();
    }
    // The mode is given at creation, so the copy of a file with mode 0600 is not open to other
    // users while it is being filled.
    base::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777));
    if (!out) {
        return last_error();
    }
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        // A signal may interrupt a read before any data arrives. That is no failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return last_error();
        }
        if (got == 0) {
            break;
        }
        // A write may accept fewer bytes than offered. If 65536 bytes were read and 40000 written,
        // the next turn offers the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                return last_error();
            }
            written += put;
        }
    }
    // Flushing comes first, because a full or failing disk may report its error only here. The
    // descriptor is released as it is closed, so its owner does not close it twice; if the flush
    // fails, the owner still closes it.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        return last_error();
    }
    return {};
}

}  // namespace

// Gives none when the target does not exist yet or cannot be looked up, as on a first save.
// Otherwise it returns the new path and whether the folder was made here, which take_back_backup
// needs to undo the copy.
base::Result<std::optional<BackupCopy>, std::error_code> copy_backup(const std::filesystem::path& target) {
    std::string stem = target.has_stem() ? base::utf8_lossy(target.stem().native()) : "session";
    std::error_code error;
    if (!std::filesystem::exists(target, error) || error) {
        return std::nullopt;
    }
    std::filesystem::path folder = backup_folder(target);
    // True only when this call created the folder. The cleanup paths test it so that a folder
    // which was there before stays, even if it is empty.
    const bool made_folder = std::filesystem::create_directories(folder, error);
    if (error) {
        return base::fail(error);
    }
    // Saves within one second would share a name and the later copy would replace the earlier one, losing a
    // version. A backup is therefore named after the current second or one past the newest backup, whichever is
    // later, so every save keeps its own copy and the counts still rise with time.
    auto existing = list_backups(folder, stem);
    if (!existing) {
        if (made_folder) {
            std::filesystem::remove(folder, error);
        }
        return base::fail(existing.error());
    }
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // made unsigned, so it is raised to 0 first.
    auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(now_unix_secs(), 0));
    std::uint64_t number = now;
    // The list is sorted, so its last entry has the highest number. At second 1000, a newest
    // backup of 990 gives 1000, one of 1000 gives 1001, and one of 1005 gives 1006. The maximum is
    // excluded because adding one would wrap to 0.
    if (!existing->empty() && existing->back().number >= now &&
        existing->back().number < std::numeric_limits<std::uint64_t>::max()) {
        number = existing->back().number + 1;
    }
    BackupCopy copy{folder / (stem + "-" + std::to_string(number) + ".qsn"), made_folder};
    if (std::error_code failed = copy_contents(target, copy.copy)) {
        // A copy cut short must not stand among the backups: it would read as damaged and, counted as one of the
        // ten, push a whole backup out at the next save. The name is new, so nothing else goes.
        take_back_backup(copy);
        return base::fail(failed);
    }
    return copy;
}

// Undoes one copy_backup as far as it can and ignores errors. The file must go first, because
// remove() deletes a folder only when it is empty; a folder that holds anything else therefore
// stays.
void take_back_backup(const BackupCopy& copy) {
    std::error_code ignored;
    std::filesystem::remove(copy.copy, ignored);
    if (copy.made_folder) {
        std::filesystem::remove(copy.copy.parent_path(), ignored);
    }
}

base::Result<void, std::error_code> prune_backups(const std::filesystem::path& target) {
    std::string stem = target.has_stem() ? base::utf8_lossy(target.stem().native()) : "session";
    std::filesystem::path folder = backup_folder(target);
    auto backups = TRY(list_backups(folder, stem));
    std::error_code error;
    // The addition avoids subtracting from a size that may be below ten, which would wrap. With 12
    // backups, entries 0 and 1 go and ten remain; with 3, nothing is removed. The first failed
    // removal ends the pruning and is reported.
    for (std::size_t i = 0; i + kBackupsKept < backups.size(); ++i) {
        std::filesystem::remove(folder / backups[i].name, error);
        if (error) {
            return base::fail(error);
        }
    }
    return {};
}

// Pruning follows a successful copy, so a failed copy costs no older backup. When there was
// nothing to copy, pruning is skipped too, since the folder may not exist and listing it would
// fail.
base::Result<void, std::error_code> rotate_backup(const std::filesystem::path& target) {
    if (!TRY(copy_backup(target))) {
        return {};
    }
    return prune_backups(target);
}

}  // namespace quova_app_session_file
