/*
 * Exercises whole session files on disk, from saving a snapshot through loading it again, with
 * SQLite used directly to look inside a file or alter it. Saves must either replace the old file
 * or leave it whole, which is tested by killing a child process and by limiting how much it may
 * write. Loads must turn damaged, oversized or foreign files into errors, and must fill in
 * defaults where optional rows are gone. Backups are made by rotate_backup, which must run before
 * the save that overwrites the target. Snapshot equality is the main check, so the builders below
 * fill many fields.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "quova/app/session_file/reader.h"
#include "quova/app/session_file/writer.h"

namespace {

using namespace quova_app_session_file;
namespace fs = std::filesystem;

// Gives each test its own folder, named after the process and the test, so that tests running at
// the same time do not touch each other's files.
class SessionFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("quova-session-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process IDs are reused, so an earlier run that crashed could have left a folder of this
        // name.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path path(const char* name) const { return folder_ / name; }
    fs::path folder_;
};

// The smallest session that can be saved. It needs a conversation, and the active ID must be one
// of those listed, or the save is refused.
SessionSnapshot minimal(std::string source = "X:1\nK:C\nCDEF|\n") {
    SessionSnapshot s;
    s.source = std::move(source);
    s.title = "Song";
    s.source_format = "abc";
    s.conversations.push_back(VovidarConversationRow{1, "New chat", 10, 10, {}});
    s.active_vovidar_conversation = 1;
    return s;
}

// A rack with two members, a return, a preset and a bank, and so one that cannot be stored as the
// plain instrument of a single track.
InstrumentRackRow shared_rack() {
    InstrumentRackRow rack;
    rack.id = 7;
    rack.uid = "0123456789ABCDEF0123456789ABCDEF";
    rack.path = "/plugins/Strings.vst3";
    rack.state_b64 = "QUJD";
    rack.members.push_back(RackMemberRow{"Violins", 0, "1", 0, MidiExplicit{0}, OutputBus{0}});
    rack.members.push_back(RackMemberRow{std::nullopt, 1, "2", 0, MidiExplicit{1}, OutputBus{1}});
    rack.returns.push_back(RackReturnRow{1, 2, "Room", 0.8f, -0.25f, true, false});
    rack.preset = RackPresetRow{"Warm Pad", {"01 - Strings"}, PresetFileSourceRow{"/presets/warm.vstpreset"}, "", 42};
    BankMetaRow bank;
    bank.number = 2;
    bank.name = "Strings";
    bank.admission = "curated";
    bank.unplaced.push_back(UnplacedSlotRow{"3", std::nullopt, 0, MidiExplicit{2}, OutputBus{2}});
    rack.bank = bank;
    return rack;
}

// A session with many fields set away from their defaults, so that a field lost in saving or
// loading makes the comparison of snapshots fail.
SessionSnapshot full_session() {
    // Well over the 512 bytes that encode_body leaves plain, and ending in a non-ASCII character.
    SessionSnapshot s = minimal(std::string(4000, 'a') + "é");
    s.history = {{1, 100, "user", "X:1"}, {2, 200, "assistant", std::string(2000, 'b')}};
    // The second track's freeze ends in the largest 64-bit value, which would be changed if it
    // ever passed through a double.
    s.tracks = {TrackRow{0.8f, -0.5f, true, false, std::nullopt, std::nullopt},
                TrackRow{1.0f, 0.25f, false, true, std::nullopt,
                         FreezeRow{3, "engine", "uid", "/p", 11, 12, "Baroque", 90, 100, "110000000", 48000, 2, 1.5f,
                                   ~std::uint64_t{0}}}};
    s.instrument_racks = std::vector<InstrumentRackRow>{shared_rack()};
    InstrumentRackRow parked = shared_rack();
    // The parked copy gets its own rack ID and bank number, so that it differs from the live rack
    // 7 with bank 2.
    parked.id = 9;
    parked.bank->number = 3;
    s.parked_banks = {parked};
    // Deliberately not JSON: such text must be carried along as it is and not refused or lost.
    s.parked_banks_unreadable = {"{not json"};
    quova_audio::fx::EffectSlot slot{
        5,
        quova_audio::instrument_component::Vst3Component{"/fx/Gain.vst3", "00000000000000000000000000000001"},
        "Gain",
        "1.0",
        {1, 2, 3},
        false};
    s.effects.parts = {{}, {slot}};
    s.style = "Baroque";
    s.interpretation = "111111111";
    s.conversations = {VovidarConversationRow{3, "Harmony", 50, 60, {{50, "user", "Hello"}, {51, "assistant", "Hi"}}},
                       VovidarConversationRow{8, "Form", 70, 80, {{70, "user", "Why?\n\n[[quova:images=2]]"}}}};
    // Active is the second conversation, not the first, so falling back to the first would show.
    s.active_vovidar_conversation = 8;
    s.layout = "{\"tree\":[]}";
    s.playback_tempo_override_bpm = 96;
    s.playhead_beats = 12.375;
    s.master_volume = 0.75f;
    s.metronome_level = 0.25f;
    s.reverb = true;
    s.metronome_enabled = true;
    s.swing_percent = 60;
    return s;
}

// Loads with no cancel flag and the default limits; tests that need either call the longer
// function themselves.
SessionResult<SessionSnapshot> load(const fs::path& path) {
    return load_qsn_cancellable_with_limits(path, {}, SessionLoadLimits{});
}

// Returns the first column of the result, rows joined by commas. A failed query gives an empty
// string, not an error, so compare with the text you expect. The column must not be NULL, because
// its pointer goes straight into a string.
std::string sql_text(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!result.empty()) {
                result += ",";
            }
            result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
    }
    // The statement must be finalized first, since sqlite3_close refuses a connection that still
    // has one open. Finalizing null, after a failed prepare, does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Creates the file if it does not exist, which the tests with hand-made files rely on. A failed
// ASSERT here leaves only this helper, so the calling test goes on.
void sql_exec(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(SessionFileTest, FileCarriesItsIdentityAndFiveTables) {
    ASSERT_TRUE(save_qsn_inner(path("song.qsn"), minimal()).has_value());
    EXPECT_EQ(sql_text(path("song.qsn"), "PRAGMA application_id"), "1364611908");
    EXPECT_EQ(sql_text(path("song.qsn"), "PRAGMA user_version"), "1");
    // Tables come back in the order they were created, and SQLite's own are filtered out, so the
    // order of creation is part of the expectation.
    EXPECT_EQ(sql_text(path("song.qsn"),
                       "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY rowid"),
              "meta,state,source,vovidar_conversation,chat");
    EXPECT_EQ(sql_text(path("song.qsn"), "SELECT value FROM meta WHERE key='min_reader_version'"), "1.0.0");
    // The temporary file next to the target must be gone once a save has succeeded.
    EXPECT_FALSE(fs::exists(path("song.qsn.tmp")));
}

TEST_F(SessionFileTest, WholeSessionSurvivesSaveAndOpen) {
    SessionSnapshot s = full_session();
    ASSERT_TRUE(save_qsn_inner(path("song.qsn"), s).has_value());
    // The schema version follows the content: this session needs 6.0.0, while a plain one in the
    // next test is written as 1.0.0.
    EXPECT_EQ(sql_text(path("song.qsn"), "SELECT value FROM meta WHERE key='schema_semver'"), "6.0.0");
    auto back = load(path("song.qsn"));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // The unreadable parked text stays unreadable and is kept verbatim for the next save.
    EXPECT_EQ(back->parked_banks_unreadable, s.parked_banks_unreadable);
    EXPECT_EQ(*back, s);

    auto conversations = restored_conversations(back->conversations);
    ASSERT_EQ(conversations.size(), 2u);
    ASSERT_EQ(conversations[1].entries->size(), 2u);
    // The stored text ends in an image marker. Restoring splits it into the message "Why?" and a
    // separate entry with the count 2, which is why one stored row becomes two entries.
    EXPECT_EQ(*std::get<quova_app_assistant::VovidarMessage>((*conversations[1].entries)[0]).text, "Why?");
    EXPECT_EQ(std::get<quova_app_assistant::ImageCount>((*conversations[1].entries)[1]).count, 2u);
}

TEST_F(SessionFileTest, RackWithPresetBankOrFreezeIsNeverFoldedIntoItsTrack) {
    SessionSnapshot s = minimal();
    s.tracks = {TrackRow{}};
    s.tracks[0].instrument = PartInstrumentRow{"0123456789ABCDEF0123456789ABCDEF", "/p/Piano.vst3", "QUJD"};
    // Repeats the track's uid, path and state and has a single default member, so it says nothing
    // that the track row does not already say.
    InstrumentRackRow dedicated;
    dedicated.id = 1;
    dedicated.uid = s.tracks[0].instrument->uid;
    dedicated.path = "/p/Piano.vst3";
    dedicated.state_b64 = "QUJD";
    dedicated.members.push_back(RackMemberRow{});
    s.instrument_racks = std::vector{dedicated};

    ASSERT_TRUE(save_qsn_inner(path("plain.qsn"), s).has_value());
    // The rack was folded into its track: there is no instrument_racks row, and the oldest schema
    // version suffices.
    EXPECT_EQ(sql_text(path("plain.qsn"), "SELECT value FROM meta WHERE key='schema_semver'"), "1.0.0");
    EXPECT_EQ(sql_text(path("plain.qsn"), "SELECT COUNT(*) FROM state WHERE key='instrument_racks'"), "0");

    (*s.instrument_racks)[0].preset = RackPresetRow{"Grand", {}, PresetFactorySourceRow{-1}, dedicated.uid, 7};
    // A preset has no place in a track row, so the same rack must now be stored in full; folding
    // it would lose the preset without any error.
    ASSERT_TRUE(save_qsn_inner(path("preset.qsn"), s).has_value());
    auto back = load(path("preset.qsn"));
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->instrument_racks.has_value());
    EXPECT_EQ((*back->instrument_racks)[0].preset, (*s.instrument_racks)[0].preset);
}

TEST_F(SessionFileTest, PlanRefusesOutOfLimitSessionsBeforeAnyFileExists) {
    SessionSnapshot many_tracks = minimal();
    // One more than the 4096 tracks allowed.
    many_tracks.tracks.resize(4097);
    SessionSnapshot no_chat = minimal();
    no_chat.conversations.clear();
    SessionSnapshot bad_active = minimal();
    // Only conversation 1 exists, so 2 points at nothing.
    bad_active.active_vovidar_conversation = 2;
    struct Case {
        SessionSnapshot snapshot;
        const char* message;
    } cases[] = {
        {many_tracks, "track count exceeds the session limit"},
        {no_chat, "Vovidar conversation count is outside the session limit"},
        {bad_active, "Vovidar conversations have invalid IDs or active selection"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save_qsn_inner(path("refused.qsn"), c.snapshot).error(), damaged(c.message));
        // The limits are checked before anything is written, so a refused save must not leave even
        // an empty file at the target.
        EXPECT_FALSE(fs::exists(path("refused.qsn")));
    }
    // The flag is set before the call, so the save stops on its own. Its message speaks of a load
    // because both directions share the same text.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(save_qsn_inner(path("refused.qsn"), minimal(), flag).error().message(), "session load cancelled");
}

TEST_F(SessionFileTest, ChatBeyondTheLimitDropsTheOldestMessages) {
    SessionSnapshot s = minimal();
    s.conversations = {VovidarConversationRow{1, "A", 0, 0, {}}, VovidarConversationRow{2, "B", 0, 0, {}}};
    // 5000 messages go to the first conversation and 5005 to the second. The limit of 10,000
    // counts both together, so the five oldest go, all from the first conversation, which keeps
    // 4995 and starts at "5". Neither conversation alone is over the limit.
    for (int i = 0; i < 10'005; ++i) {
        s.conversations[i < 5000 ? 0 : 1].chat.push_back(ChatRow{i, "user", std::to_string(i)});
    }
    ASSERT_TRUE(save_qsn_inner(path("chat.qsn"), s).has_value());
    auto back = load(path("chat.qsn"));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->conversations[0].chat.size(), 4995u);
    EXPECT_EQ(back->conversations[0].chat.front().text, "5");
}

TEST_F(SessionFileTest, BackupsKeepTheTenNewestAndLeaveOtherFilesAlone) {
    fs::path target = path("song.qsn");
    // A target that does not exist yet is no error, so callers can rotate before the very first
    // save.
    ASSERT_TRUE(rotate_backup(target).has_value());
    EXPECT_FALSE(fs::exists(backup_folder(target)));  // nothing to back up yet

    ASSERT_TRUE(save_qsn_inner(target, minimal()).has_value());
    fs::create_directories(backup_folder(target));
    // Eleven files with the numbers 1000000010 to 1000000020. With the new copy that makes twelve,
    // so two must go to leave ten.
    for (int i = 0; i < 11; ++i) {
        std::ofstream(backup_folder(target) / ("song-10000000" + std::to_string(10 + i) + ".qsn")) << i;
    }
    // None of these counts as a backup of song.qsn: one has another ending, one has no number
    // after the name and one belongs to a different name.
    for (const char* other : {"notes.txt", "song-old.qsn", "a-1.qsn"}) {
        std::ofstream(backup_folder(target) / other) << "keep";
    }
    ASSERT_TRUE(rotate_backup(target).has_value());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backup_folder(target))) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is not defined, so the names are sorted before they are checked by index.
    // Digits sort before letters, which puts song-old.qsn last.
    std::ranges::sort(names);
    ASSERT_EQ(names.size(), 13u);  // ten backups and the three files that are not backups
    EXPECT_EQ(names[0], "a-1.qsn");
    EXPECT_EQ(names[1], "notes.txt");
    EXPECT_EQ(names[2], "song-1000000012.qsn");  // the two oldest were pruned
    EXPECT_EQ(names[12], "song-old.qsn");
    // The number in the new copy's name is larger than the made-up ones, so it sorts right after
    // them. It is also the only backup here that holds a real session, as the others contain just
    // a number.
    EXPECT_TRUE(load(backup_folder(target) / names[11]).has_value());  // the fresh copy of the session
}

TEST_F(SessionFileTest, TwelveSavesInOneSecondLeaveTenDistinctBackups) {
    // The saves follow each other so fast that names based on whole seconds alone would collide,
    // and later copies would overwrite earlier ones.
    fs::path target = path("song.qsn");
    for (int i = 0; i < 12; ++i) {
        SessionSnapshot s = minimal();
        s.title = "save " + std::to_string(i);
        // Rotating comes first, so round i backs up the result of round i - 1. The first round has
        // nothing to copy, and "save 11" is never copied because no round follows it.
        ASSERT_TRUE(rotate_backup(target).has_value());
        ASSERT_TRUE(save_qsn_inner(target, s).has_value());
    }
    std::vector<std::string> titles;
    for (const auto& entry : fs::directory_iterator(backup_folder(target))) {
        auto back = load(entry.path());
        ASSERT_TRUE(back.has_value()) << entry.path();
        titles.push_back(back->title);
    }
    std::ranges::sort(titles);
    // Eleven saves found a file to back up; the oldest of those copies ("save 0") was pruned.
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("save " + std::to_string(i));
    }
    // Text order puts "save 10" before "save 2", so the expected list needs the same sort as the
    // titles.
    std::ranges::sort(expected);
    EXPECT_EQ(titles, expected);
}

TEST_F(SessionFileTest, KilledSaveLeavesTheOldOrTheNewFileWhole) {
    fs::path target = path("song.qsn");
    SessionSnapshot a = full_session();
    SessionSnapshot b = full_session();
    // Source and title differ from the first session, so a file that mixed parts of both would
    // equal neither.
    b.source = std::string(300'000, 'z');
    b.title = "Other";
    ASSERT_TRUE(save_qsn_inner(target, a).has_value());
    // The seed is fixed, so the delays are the same in each run, though where a kill lands still
    // depends on timing.
    std::mt19937 random(1234);
    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves in an endless loop and never returns to the test framework; only the
            // kill ends it.
            for (int i = 0;; ++i) {
                (void)save_qsn_inner(target, i % 2 == 0 ? b : a);
            }
        }
        ::usleep(std::uniform_int_distribution<int>(1000, 60'000)(random));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Reached after the child has been waited for, so nothing is still writing to the target.
        // Whatever the kill interrupted, the file must load and equal one of the two sessions
        // exactly.
        auto back = load(target);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_TRUE(*back == a || *back == b);
    }
}

TEST_F(SessionFileTest, FullDiskFailsTheSaveAndKeepsTheOldFile) {
    fs::path target = path("song.qsn");
    SessionSnapshot old_session = minimal();
    ASSERT_TRUE(save_qsn_inner(target, old_session).has_value());
    // The limit set below applies to a whole process and cannot normally be raised again, so it is
    // confined to a child while the parent goes on without it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write budget of 64 KiB stands for a full disk: writes past it fail.
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ would by default end the process. With it ignored, a write past the limit
        // returns an error, which the save code then has to handle.
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SessionSnapshot large = full_session();
        // Random letters hold about 4.7 bits each, so even well compressed the 400,000 need some
        // 235,000 bytes, far above the budget of 65,536. A run of equal letters would shrink to
        // almost nothing and the save would succeed.
        std::string noise;
        std::mt19937 random(7);
        for (int i = 0; i < 400'000; ++i) {
            noise += static_cast<char>('a' + random() % 26);
        }
        large.source = noise;
        // The child reports through its exit code: 0 means the save failed and was reported as a
        // file error. It leaves by _exit, so it does not run the fixture's clean-up and delete the
        // folder the parent still needs.
        auto saved = save_qsn_inner(target, large);
        ::_exit(!saved && saved.error().kind == SessionErrorKind::File ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Tells a normal exit from death by a signal, for which the exit code would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto back = load(target);
    ASSERT_TRUE(back.has_value());
    // Checks the content, not just that a file is there: the failed save must not have changed the
    // old session.
    EXPECT_EQ(*back, old_session);
    // The half-written temporary file must be removed after a failure too, not only after a
    // success.
    EXPECT_FALSE(fs::exists(path("song.qsn.tmp")));
}

TEST_F(SessionFileTest, ABackupCutShortByAFullDiskIsNotKept) {
    fs::path target = path("song.qsn");
    SessionSnapshot large = minimal();
    std::mt19937 random(3);
    // Random letters again, so that the stored file is larger than the limit below and the copy is
    // certain to be cut off.
    for (int i = 0; i < 400'000; ++i) {
        large.source += static_cast<char>('a' + random() % 26);
    }
    ASSERT_TRUE(save_qsn_inner(target, large).has_value());
    // Made before the limit is set, so that one good backup exists which the failed attempt must
    // not harm.
    ASSERT_TRUE(rotate_backup(target).has_value());  // one whole backup
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Here the exit code is 1 if the backup claims success and 0 if it reports the failure.
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(rotate_backup(target).has_value() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(backup_folder(target))) {
        backups.push_back(entry.path());
    }
    // One backup means both that the cut copy was removed and that the earlier one was not pruned
    // to make room for it.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(load(backups[0]).has_value());
}

TEST_F(SessionFileTest, TruncatedAndFlippedFilesAreErrorsNeverCrashes) {
    fs::path target = path("song.qsn");
    ASSERT_TRUE(save_qsn_inner(target, full_session()).has_value());
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::path broken = path("broken.qsn");
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before load opens the file. Each call replaces what the previous one wrote.
    auto write = [&](const std::string& content) { std::ofstream(broken, std::ios::binary) << content; };
    // The lengths cover an empty file, a cut inside SQLite's 100-byte header, the header alone,
    // half the file, and a file lacking just its last byte.
    for (std::size_t length : {std::size_t{0}, std::size_t{50}, std::size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
        write(bytes.substr(0, length));
        EXPECT_FALSE(load(broken).has_value()) << length;
    }
    std::mt19937 random(99);
    // A flipped bit may land in unused space or change a harmless value, so not each flip has to
    // be refused. The test asks that load returns every time and that some flips are caught.
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        std::string flipped = bytes;
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
        // Flips a single bit, going through the eight bit positions in turn.
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (i % 8)));
        write(flipped);
        auto result = load(broken);  // must return, whatever the flip hit
        refused += result.has_value() ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(SessionFileTest, HostileFilesAreRefused) {
    fs::path other = path("other.db");
    // A sound SQLite database, but without the application ID, so it is refused as foreign and not
    // as damaged.
    sql_exec(other, "CREATE TABLE t (x);");
    EXPECT_EQ(load(other).error().message(), "not a quova session file");

    // A view standing in for a table, recursive so that reading it would never end.
    fs::path hostile = path("hostile.qsn");
    // The application ID is set so that the reader accepts the file as a session and gets as far
    // as the view; without it the load would stop at the check that refused the file above.
    sql_exec(hostile,
             "PRAGMA application_id = 1364611908;"
             "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
             "INSERT INTO meta VALUES ('min_reader_version','1.0.0'),('title','t'),('source_format','abc');"
             "CREATE TABLE state (key TEXT PRIMARY KEY, json TEXT NOT NULL);"
             "INSERT INTO state VALUES ('current_source','{\"b64\":\"\",\"enc\":\"plain\"}');"
             "CREATE VIEW source AS WITH RECURSIVE n(rev) AS (SELECT 1 UNION ALL SELECT rev + 1 FROM n) "
             "SELECT rev, 0 AS ts, '' AS origin, 'plain' AS enc, x'' AS body FROM n;"
             "CREATE TABLE chat (id INTEGER PRIMARY KEY, ts, role, enc, json);");
    auto refused = load(hostile);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SessionErrorKind::Damaged);

    fs::path newer = path("newer.qsn");
    ASSERT_TRUE(save_qsn_inner(newer, minimal()).has_value());
    // Only the stored version changes, so the refusal comes from that check alone in a file that
    // is otherwise readable.
    sql_exec(newer, "UPDATE meta SET value='8.0.0' WHERE key='min_reader_version'");
    EXPECT_EQ(load(newer).error().message(), "session needs a newer quova (min reader version 8.0.0)");
}

TEST_F(SessionFileTest, ARowOfMillionsOfValuesIsRefusedBeforeItsDocumentIsBuilt) {
    // Five million zeros: ten megabytes of text that, read whole, would take gigabytes of values.
    std::string millions = "[";
    for (int i = 0; i < 5'000'000; ++i) {
        millions += "0,";
    }
    // Closes the array properly, so the text is valid JSON and only the number of values,
    // 5,000,001, can be the reason for refusing it.
    millions += "0]";
    struct Case {
        const char* key;
        const char* message;
    } cases[] = {{"tracks", "bad tracks state: the text holds too many values"},
                 {"instrument_racks", "bad instrument_racks state: the text holds too many values"},
                 {"effects", "the text holds too many values"}};
    for (const Case& c : cases) {
        fs::path target = path("hostile.qsn");
        // Saving anew replaces the file from the previous case, so the oversized row of one key is
        // gone before the next is tried.
        ASSERT_TRUE(save_qsn_inner(target, minimal()).has_value());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // REPLACE is needed because the save may already have written a row under this key.
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO state VALUES (?1, ?2)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, c.key, -1, SQLITE_STATIC);
        // SQLITE_STATIC means that SQLite does not copy the text, so the string must stay
        // unchanged until the statement is finalized. It also spares a copy of ten megabytes.
        sqlite3_bind_text(statement, 2, millions.data(), static_cast<int>(millions.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        auto refused = load(target);
        ASSERT_FALSE(refused.has_value()) << c.key;
        // Searches within the message, because the tracks and racks rows name themselves in front
        // of the reason while the effects case checks the reason alone.
        EXPECT_NE(refused.error().message().find(c.message), std::string::npos) << refused.error().message();
    }
}

TEST_F(SessionFileTest, MissingOptionalRowsReadAsDefaults) {
    fs::path target = path("song.qsn");
    ASSERT_TRUE(save_qsn_inner(target, minimal()).has_value());
    // Leaves only the current source in the state table and removes the conversations altogether,
    // as in a file that never had them.
    sql_exec(target, "DELETE FROM state WHERE key <> 'current_source'; DROP TABLE vovidar_conversation;");
    auto back = load(target);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_TRUE(back->tracks.empty());
    EXPECT_FALSE(back->instrument_racks.has_value());
    EXPECT_EQ(back->master_volume, 1.0f);
    EXPECT_EQ(back->metronome_level, 0.7f);
    EXPECT_EQ(back->swing_percent, 100);
    ASSERT_EQ(back->conversations.size(), 1u);
    // Without the table the reader still supplies one conversation, under its own title and not
    // the saved "New chat", so the result can be saved again.
    EXPECT_EQ(back->conversations[0].title, "Chat history");

    // Each value lies outside its range. The first two fall back to their defaults, 0.7 and 100,
    // and are not cut to the nearest bound; the tempo of 301 is dropped. None of them refuses the
    // file.
    sql_exec(target,
             "INSERT INTO state VALUES ('metronome_level','1.5'),('swing_percent','250'),"
             "('playback_tempo_override_bpm','301');");
    back = load(target);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->metronome_level, 0.7f);
    EXPECT_EQ(back->swing_percent, 100);
    EXPECT_FALSE(back->playback_tempo_override_bpm.has_value());

    auto flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(load_qsn_cancellable_with_limits(target, flag, {}).error().message(), "session load cancelled");
    SessionLoadLimits no_history;
    // The full session has two history rows, so a limit of 0 is exceeded, and the number in the
    // message is the limit that was passed in.
    no_history.max_source_rows = 0;
    ASSERT_TRUE(save_qsn_inner(target, full_session()).has_value());
    EXPECT_EQ(load_qsn_cancellable_with_limits(target, {}, no_history).error(),
              damaged("source history exceeds the 0 row limit"));
}

TEST_F(SessionFileTest, ReferencedFreezeSetsComeFromTheStoredRacks) {
    fs::path target = path("song.qsn");
    SessionSnapshot s = minimal();
    // The saved session has no racks, so the answer must be a successful empty set and not an
    // error; a caller can then tell "nothing referenced" from "could not read".
    EXPECT_TRUE(save_qsn_inner(target, s).has_value());
    EXPECT_TRUE(referenced_rack_freeze_sets(target)->empty());
}

}  // namespace
