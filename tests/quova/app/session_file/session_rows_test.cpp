/*
 * Checks how a session's live state becomes the rows of a saved file and how those rows are turned
 * back. Source history, conversations and racks go through their save functions, and the
 * conversation and rack rows are then read back and compared with what went in. The opening half
 * also covers limits, cancellation and racks that cannot be converted, which are kept as raw text.
 * The last part works on real files: it saves a session, rotates a backup, and then checks which
 * frozen rack folders pruning leaves on disk. Small builders supply the racks, messages and
 * snapshots, so each test changes only the field it is about.
 */
#include "quova/app/session_file/session_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quova/app/session_file/rack_conversion.h"
#include "quova/app/session_file/rack_set_pruning.h"
#include "quova/app/session_file/reader.h"

namespace {

using namespace quova_app_session_file;
namespace racks = quova_app_racks;
namespace va = quova_app_assistant;

// Must stay 32 hex digits: ClassId::from_str parses it below, and the result is dereferenced
// without a check.
constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

TEST(SaveHistory, AddsOneRevisionWhenTheTextChangedAndKeepsTheFirst) {
    std::vector<SourceRevisionRow> history{{1, 10, "import", "a"}};
    // The text equals that of the newest revision, so the history comes back unchanged and the
    // time 99 is not recorded.
    auto same = history_for_save(history, "a", 99);
    EXPECT_EQ(same, history);
    for (std::int64_t rev = 2; rev <= 50; ++rev) {
        history.push_back({rev, rev, "user", std::to_string(rev)});
    }
    // The loop has filled the history to 50 rows, so a 51st has to push one out. The first row,
    // the import, is kept and revision 2 goes instead, which puts revision 3 at index 1. The new
    // number is the last one plus one, 51, and not the row count.
    auto next = history_for_save(history, "new", 99);
    ASSERT_EQ(next.size(), 50u);
    EXPECT_EQ(next.front().text, "a");
    EXPECT_EQ(next[1].rev, 3);
    EXPECT_EQ(next.back(), (SourceRevisionRow{51, 99, "user", "new"}));
    // With no earlier row, numbering starts at 1.
    EXPECT_EQ(history_for_save({}, "x", 5), (std::vector<SourceRevisionRow>{{1, 5, "user", "x"}}));
}

va::VovidarEntry message(std::string text, va::ChatRole role = va::ChatRole::User) {
    return va::VovidarMessage{std::make_shared<const std::string>(std::move(text)), role};
}

TEST(SaveConversations, ImagesTravelWithTheirMessageAndTheOldestGoFirst) {
    auto images = std::make_shared<const std::vector<va::SentImage>>(2);
    auto conversation = va::VovidarConversation::restored(
        4, "Form", 1, 2,
        {message("Why?"), va::Images{images}, va::ToolRun{"t", "edit", "running…", std::nullopt},
         message("Because", va::ChatRole::Assistant), va::ImageCount{0}});
    // Five entries give two rows: only the messages get a row of their own. The two images survive
    // as a marker appended to the text of the message before them, and 77 is the time given to the
    // row.
    auto rows = conversation_rows({conversation}, 77);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].chat.size(), 2u);
    EXPECT_EQ(rows[0].chat[0], (ChatRow{77, "user", "Why?\n\n[[quova:images=2]]"}));
    EXPECT_EQ(rows[0].chat[1].role, "assistant");

    auto back = restored_conversations(rows);
    // Reading back takes the marker out as an entry of its own, right after its message. Only the
    // number of images returns, not the images, so the entry is an ImageCount where an Images
    // stood before.
    EXPECT_EQ(std::get<va::ImageCount>((*back[0].entries)[1]).count, 2u);

    // Every image entry after a message counts toward its marker.
    auto twice =
        va::VovidarConversation::restored(5, "Pair", 1, 2, {message("Look"), va::Images{images}, va::ImageCount{3}});
    // The Images entry holds 2 and the ImageCount adds 3, giving one marker of 5.
    EXPECT_EQ(conversation_rows({twice}, 0)[0].chat[0].text, "Look\n\n[[quova:images=5]]");

    std::vector<va::VovidarEntry> many;
    // One message more than the 10,000 that are kept, so message "0" is dropped and "1" becomes
    // the first.
    for (int i = 0; i < 10'001; ++i) {
        many.push_back(message(std::to_string(i)));
    }
    auto capped = conversation_rows({va::VovidarConversation::restored(1, "A", 0, 0, many)}, 0);
    ASSERT_EQ(capped[0].chat.size(), 10'000u);
    EXPECT_EQ(capped[0].chat.front().text, "1");
}

// Builds a rack for one zero-based part, with the state bytes 1, 2, 3 and no component. Those
// bytes are "AQID" in base64, the text the tests compare against.
racks::InstrumentRack dedicated(racks::RackId id, std::size_t part) {
    racks::PartInstrument instrument{kClass, "/p/Piano.vst3", racks::SharedPluginState({1, 2, 3}), nullptr};
    return racks::InstrumentRack::dedicated_compatibility(id, part, instrument);
}

TEST(SaveRacks, DedicatedPartsCarryTheirInstrumentAndPresetsFollowTheirPlugIn) {
    std::vector<racks::InstrumentRack> rack_list{dedicated(1, 1)};
    // The list runs parallel to the tracks: index 0 has no instrument, and index 1 takes the one
    // from the rack that serves part 1.
    std::vector<std::optional<racks::PartInstrument>> instruments{std::nullopt, rack_list[0].project_part_instrument()};
    auto tracks = track_rows_for_save({{}, {0.5f, 0.0f, false, false}}, instruments, rack_list);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks[0].instrument.has_value());
    EXPECT_EQ(tracks[1].instrument, (PartInstrumentRow{kClass, "/p/Piano.vst3", "AQID"}));

    quova_app_presets::RackPreset mine{"Grand", {}, quova_app_presets::AudioUnitFactoryPreset{3}, kClass, 9};
    quova_app_presets::RackPreset other = mine;
    other.plugin_uid = "another plug-in";
    // Presets are looked up by rack id, here 1, but are written only if their plugin_uid matches
    // the rack's. The copy differs in nothing but that uid, and it is left out.
    auto with = rack_rows_for_save(rack_list, {}, {{1, mine}});
    auto without = rack_rows_for_save(rack_list, {}, {{1, other}});
    EXPECT_EQ(with[0].preset, preset_row(mine));
    EXPECT_FALSE(without[0].preset.has_value());
}

TEST(OpenRacks, ActiveRacksKeepTheirPresetsAndParkedBanksAreNeverLost) {
    SessionSnapshot s;
    InstrumentRackRow active =
        rack_row(dedicated(1, 0), std::nullopt, RackPresetRow{"Grand", {}, PresetFileSourceRow{"/g"}, kClass, 5});
    s.instrument_racks = std::vector{active};
    InstrumentRackRow good = rack_row(dedicated(2, 1), std::nullopt, std::nullopt);
    InstrumentRackRow broken = good;
    broken.id = 3;
    // The only difference from the good rack besides the id. MIDI has 16 channels, so 20 makes the
    // conversion fail for this rack.
    broken.members[0].midi = MidiExplicit{20};
    s.parked_banks = {good, broken};
    // Text that could not be read earlier is carried along as it is, and need not be valid JSON.
    s.parked_banks_unreadable = {"{old"};

    auto racks_now = prepare_snapshot_instrument_racks(s, {});
    ASSERT_TRUE(racks_now.has_value());
    // A class id in the uid names the exact component on reopening.
    racks::InstrumentRack expected = dedicated(1, 0);
    expected.component = std::make_shared<const racks::InstrumentComponent>(
        racks::InstrumentComponent::vst3(expected.path, *kavlo::id::ClassId::from_str(kClass)));
    EXPECT_EQ(racks_now->front(), expected);
    auto extras = session_rack_extras(s);
    ASSERT_EQ(extras.presets.size(), 1u);
    // Each preset is paired with the id of its rack, so it can be matched up again after loading.
    EXPECT_EQ(extras.presets[0].first, 1u);

    // One bad rack does not fail the call. The good one is converted, while the broken one is
    // added as text after the older unreadable entry, so its id 3 can still be read from that
    // text.
    auto parked = prepare_snapshot_parked_banks(s, {});
    ASSERT_TRUE(parked.has_value());
    ASSERT_EQ(parked->racks.size(), 1u);
    ASSERT_EQ(parked->unreadable.size(), 2u);
    EXPECT_EQ(parked->unreadable[0], "{old");
    EXPECT_EQ(raw_parked_rack_ids(parked->unreadable[1]), std::vector<std::uint64_t>{3});
    // Ids are gathered from raw JSON entry by entry: 4 is taken, while a negative id and an entry
    // without one are skipped.
    EXPECT_EQ(raw_parked_rack_ids(R"([{"id":4},{"id":-1},{"x":1}])"), std::vector<std::uint64_t>{4});

    // The flag is already set when the call begins, so the result is an error of kind Cancelled
    // and not a partial list.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(prepare_snapshot_parked_banks(s, flag).error().kind, SessionErrorKind::Cancelled);
}

TEST(OpenRacks, LegacyTrackInstrumentsBecomeDedicatedRacksWithinTheLimits) {
    SessionSnapshot s;
    // instrument_racks is left unset, which is what makes the track instruments count. Only track
    // 2 has one, so a single rack results, with part index 2 and id 3.
    s.tracks.resize(3);
    s.tracks[2].instrument = PartInstrumentRow{kClass, "/p/Piano.vst3", "AQID"};
    auto legacy = prepare_snapshot_instrument_racks(s, {});
    ASSERT_TRUE(legacy.has_value());
    ASSERT_EQ(legacy->size(), 1u);
    EXPECT_EQ(legacy->front().id, 3u);
    EXPECT_EQ(legacy->front().members[0].part_index, 2u);
    ASSERT_NE(legacy->front().component, nullptr);

    InstrumentRackRow many_returns = rack_row(dedicated(1, 0), std::nullopt, std::nullopt);
    // Counts to 4097, one past the ceiling, and the error text repeats the declared number.
    for (std::uint32_t i = 1; i <= 4097; ++i) {
        many_returns.returns.push_back(RackReturnRow{i, 0, "R"});
    }
    s.instrument_racks = std::vector{many_returns};
    EXPECT_EQ(prepare_snapshot_instrument_racks(s, {}).error(),
              damaged("instrument racks declare 4097 returns, exceeding the realtime ceiling of 4096"));

    // 48 MiB twice fits the live-state limit; one byte more in the same list does not.
    std::string half(67'108'864, 'A');  // 48 MiB decoded
    InstrumentRackRow a = rack_row(dedicated(1, 0), std::nullopt, std::nullopt);
    // Base64 turns 4 characters into 3 bytes: 67,108,864 / 4 * 3 = 50,331,648 bytes, which is 48
    // MiB.
    a.state_b64 = half;
    InstrumentRackRow b = a;
    b.id = 2;
    InstrumentRackRow c = a;
    c.id = 3;
    // Two padding signs leave a single decoded byte, so the three racks together come to 96 MiB
    // plus 1.
    c.state_b64 = "QQ==";
    // Exactly 96 MiB is still accepted. Track 2 keeps its legacy instrument with 3 bytes of state,
    // which would break the limit if it were counted, so a present rack list replaces the track
    // instruments.
    s.instrument_racks = std::vector{a, b};
    EXPECT_TRUE(prepare_snapshot_instrument_racks(s, {}).has_value());
    s.instrument_racks->push_back(c);
    EXPECT_EQ(prepare_snapshot_instrument_racks(s, {}).error(),
              damaged("plug-in states exceed the aggregate live-state limit of 96 MiB"));
}

}  // namespace

namespace {

using namespace quova_app_session_file;
namespace fs = std::filesystem;

// A rack with one member and a freeze manifest. The manifest repeats the row's uid and path, and
// has one MIDI signature for the one member. The rack id and set key together name the folder on
// disk: 7 and 3 give R7/S3.
InstrumentRackRow frozen_rack(std::uint64_t id, std::uint64_t set_key) {
    InstrumentRackRow row;
    row.id = id;
    row.uid = kClass;
    row.path = "/p.vst3";
    row.members = {
        RackMemberRow{std::nullopt, 0, std::nullopt, 0, MidiPreserveSourceChannel{}, OutputAllBusesDownmix{}}};
    RackFreezeManifestRow m;
    m.set_key = set_key;
    m.lifecycle_generation = m.source_hash = m.state_hash = m.route_hash = m.block_frames = 1;
    m.sample_rate = 48000;
    m.channels = 2;
    m.plugin_uid = row.uid;
    m.plugin_path = row.path;
    m.member_midi_signatures = {{0, 1}};
    m.outputs = {{FreezeToPart{0}, 1.0f, 1}};
    row.freeze = m;
    return row;
}

SessionSnapshot with_racks(std::vector<InstrumentRackRow> racks) {
    SessionSnapshot s;
    s.source = "X:1";
    s.conversations = {VovidarConversationRow{1, "c", 0, 0, {}}};
    // Refers to the conversation with id 1 in the line above, so the two must change together.
    s.active_vovidar_conversation = 1;
    s.instrument_racks = std::move(racks);
    return s;
}

TEST(RackSetPruning, SetsOfTheSessionAndItsBackupsSurvive) {
    using quova_app_freeze::sidecar::sidecar_dir;
    // The process id keeps runs at the same time apart, and the removal that follows clears what
    // an earlier run with the same id may have left.
    fs::path folder = fs::temp_directory_path() / ("quova-prune-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path session = folder / "song.qsn";
    ASSERT_TRUE(save_qsn_inner(session, with_racks({frozen_rack(7, 3)})).has_value());
    // Must come between the two saves: the backup then holds set 3 of rack 7, which the second
    // save no longer mentions.
    ASSERT_TRUE(rotate_backup(session).has_value());
    ASSERT_TRUE(save_qsn_inner(session, with_racks({frozen_rack(7, 5), frozen_rack(8, 1)})).has_value());
    // Looks at the given file alone, so set 3, now named only by the backup, is not in the list.
    EXPECT_EQ(referenced_rack_freeze_sets(session),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{7, 5}, {8, 1}}));

    for (const char* set : {"R7/S3", "R7/S5", "R7/S9", "R8/S1", "R8/S2", "R9/S1"}) {
        fs::create_directories(sidecar_dir(session) / set);
    }
    fs::create_directories(sidecar_dir(session) / "notes");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // pruning starts. A backup that cannot be read might refer to any set, hence nothing may be
    // deleted.
    std::ofstream(backup_folder(session) / "song-1.qsn") << "not a session";
    prune_unreferenced_rack_sets(session);
    EXPECT_TRUE(fs::exists(sidecar_dir(session) / "R7/S9"));  // an unreadable backup stops all pruning

    fs::remove(backup_folder(session) / "song-1.qsn");
    prune_unreferenced_rack_sets(session);
    // R7/S3 stays because of the backup, R7/S5 and R8/S1 because of the session, and "notes"
    // because it is not named like a rack set.
    for (const char* kept : {"R7/S3", "R7/S5", "R8/S1", "notes"}) {
        EXPECT_TRUE(fs::exists(sidecar_dir(session) / kept)) << kept;
    }
    // Named by neither the session nor its backup. R9 has no rack in either file.
    for (const char* gone : {"R7/S9", "R8/S2", "R9/S1"}) {
        EXPECT_FALSE(fs::exists(sidecar_dir(session) / gone)) << gone;
    }
    fs::remove_all(folder);
}

}  // namespace
