// A save stores the frozen audio of parts and racks beside the session file and points the rows at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/fnv1a.h"
#include "quova/app/control/document/save.h"
#include "quova/app/freeze/freeze_store.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/session_file/reader.h"

namespace quova_app_control::document {
namespace {

namespace fs = std::filesystem;
namespace sidecar = quova_app_freeze::sidecar;
using quova_audio::frozen_rack::FrozenPartDestination;
using quova_audio::frozen_rack::FrozenRackArtifactSet;
using quova_audio::frozen_rack::FrozenRackOutput;
using quova_audio::frozen_rack::FrozenReturnDestination;
using quova_audio::shared_pcm::SharedPcm;

// Builds a ramp that repeats every 64 samples, from -level up to 31/32 of level. The first sample
// of each ramp is exactly -level, so the peak equals the argument: with 2.0 the first sample is
// 2.0 * -32 / 32 = -2.0. The peak_scale checks below depend on that.
SharedPcm tone(std::size_t samples, float level) {
    std::vector<float> pcm(samples);
    // The remainder is made an int before 32 is taken away; as a std::size_t, 0 - 32 would wrap to
    // a huge positive number.
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = level * static_cast<float>(static_cast<int>(i % 64) - 32) / 32.0f;
    return SharedPcm::from(std::move(pcm));
}

// The rack that request() puts in every session and that rack_freeze() stamps. Both sides must
// describe the same rack: id 7, parts 0 and 1, and return 5 with the settings 0.5, 0.0, false,
// false, which are written out again in rack_freeze().
quova_app_racks::InstrumentRack shared_rack() {
    quova_app_racks::InstrumentRack rack;
    rack.id = 7;
    rack.path = "/plugins/Ensemble.vst3";
    rack.uid = quova_app_racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    rack.state = quova_app_racks::SharedPluginState({1, 2, 3});
    rack.members.push_back({std::nullopt, 0, "P1", 0, {}, {quova_app_racks::RackMemberOutput::Bus{0}}});
    rack.members.push_back({std::nullopt, 1, "P2", 0, {}, {quova_app_racks::RackMemberOutput::Bus{1}}});
    rack.returns.push_back({5, 2, "Room", 0.5f, 0.0f, false, false});
    return rack;
}

quova_app_session_file::SaveRackFreezeInput rack_freeze(const quova_app_racks::InstrumentRack& rack) {
    // The order matters: output 0 is part 0, output 1 is part 1 and output 2 is the return, and
    // the tests index the stored manifest the same way. Output 1 peaks at 1.5, so one stored
    // output exceeds full scale.
    std::vector<FrozenRackOutput> outputs{{FrozenPartDestination{0}, tone(2'000, 0.5f)},
                                          {FrozenPartDestination{1}, tone(2'000, 1.5f)},
                                          {FrozenReturnDestination{5, 0.5f, 0.0f, false, false}, tone(2'000, 0.1f)}};
    auto set = FrozenRackArtifactSet::try_new(7, 48'000, 2, std::move(outputs));
    // An ASSERT macro returns without a value, so it cannot be used in a helper that returns
    // something; the same holds in load().
    EXPECT_TRUE(set.has_value());
    quova_app_freeze::RackFreezeStamp stamp;
    stamp.rack = rack;
    stamp.member_midi_signatures = {{0, 11}, {1, 12}};
    // One destination for each output above, in the same order. Dropping one entry is how a later
    // test makes the stamp disagree with its audio.
    stamp.destinations = {quova_audio::rack_worker::MemberPartDestination{0},
                          quova_audio::rack_worker::MemberPartDestination{1},
                          quova_audio::rack_worker::RackReturnDestination{5, 0.5f, 0.0f, false, false}};
    stamp.lifecycle_generation = 3;
    stamp.block_frames = 512;
    return {7, std::make_shared<const FrozenRackArtifactSet>(std::move(*set)),
            std::make_shared<const quova_app_freeze::RackFreezeStamp>(std::move(stamp))};
}

// Makes a freeze for the given track index. The pcm_hash and peak_scale of the stamp are not set
// here, so the values the tests find there afterwards were filled in by the save.
quova_app_session_file::SaveFreezeInput part_freeze(std::size_t part) {
    quova_app_freeze::FreezeStamp stamp;
    stamp.midi_engine_revision = std::string(quova_app_freeze::kMidiEngineRevision);
    stamp.uid = "piano";
    stamp.source_revision = 9;
    stamp.style = quova_performer::style::PlaybackStyle::Baroque;
    return {part, tone(4'000, 2.0f), 48'000, 2, stamp};
}

class SaveFreezes : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quova-save-freeze-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder under a process id that is now in
        // use again, and old backups or set folders would change the results.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    SaveRequest request() const {
        SaveRequest r;
        r.target = folder / "Song.qsn";
        r.snapshot.source = std::make_shared<const std::string>("X:1\nK:C\nCDEF|\n");
        r.snapshot.history = std::make_shared<const HistoryRows>();
        // Two tracks give rows for part indexes 0 and 1 only; a freeze for any higher index has no
        // row to land in.
        r.snapshot.tracks.resize(2);
        r.snapshot.playback_style = "Default";
        r.snapshot.interpretation = "111111111";
        r.snapshot.source_format = "abc";
        r.snapshot.conversations = std::make_shared<const std::vector<quova_app_assistant::VovidarConversation>>(
            std::vector{quova_app_assistant::VovidarConversation::restored(1, "Chat", 0, 0, {})});
        r.snapshot.active_conversation = 1;
        r.snapshot.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(
            std::vector<quova_app_racks::InstrumentRack>{shared_rack()});
        return r;
    }

    quova_app_session_file::SessionSnapshot load(const fs::path& path) const {
        auto loaded = quova_app_session_file::load_qsn_cancellable_with_limits(path, nullptr, {});
        // A failed load is recorded and an empty snapshot handed back, so the caller's own
        // assertions on sizes and rows stop the test.
        EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().message());
        return loaded ? std::move(*loaded) : quova_app_session_file::SessionSnapshot{};
    }

    fs::path folder;
};

TEST_F(SaveFreezes, FrozenPartsAndRacksAreStoredBesideTheFileAndReadBack) {
    auto r = request();
    r.freezes.push_back(part_freeze(1));
    r.rack_freezes.push_back(rack_freeze(shared_rack()));
    auto saved = run_save_request(r, nullptr);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;

    auto back = load(r.target);
    ASSERT_EQ(back.tracks.size(), 2u);
    // Only part 1 was frozen, so a row here would mean the freeze was attached to the wrong track
    // or to all of them.
    EXPECT_FALSE(back.tracks[0].freeze);
    ASSERT_TRUE(back.tracks[1].freeze);
    const auto& row = *back.tracks[1].freeze;
    // The session's own playback style is "Default", so "Baroque" can only have come from the
    // stamp.
    EXPECT_EQ(row.style, "Baroque");
    EXPECT_EQ(row.layers, "111111111");
    EXPECT_EQ(row.peak_scale, 2.0f);
    ASSERT_EQ((*saved)->freezes.size(), 1u);
    // The saved result must hand back the same row that a fresh load reads, so the open session
    // and the file agree on the freeze.
    EXPECT_EQ((*saved)->snapshot.tracks[1].freeze, back.tracks[1].freeze);
    EXPECT_EQ((*saved)->freezes[0].stamp.pcm_hash, row.pcm_hash);
    EXPECT_EQ((*saved)->freezes[0].stamp.peak_scale, 2.0f);
    // Reading with the hash and scale from the row ties the three together: the path is derived
    // from the target and part index, and the audio there must be what the row names.
    auto part = sidecar::read_sidecar_impl_with_hash_limit(
        sidecar::sidecar_path(r.target, 1), {.expected_hash = row.pcm_hash, .peak_scale = row.peak_scale});
    ASSERT_TRUE(part.has_value()) << part.error().text;
    EXPECT_EQ(part->samples.size(), 4'000u);

    ASSERT_TRUE(back.instrument_racks && back.instrument_racks->size() == 1);
    const auto& manifest = back.instrument_racks->front().freeze;
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->set_key, 1u);
    EXPECT_EQ(manifest->lifecycle_generation, 3u);
    // Hashes the exact text that request() uses as its source; changing one literal means changing
    // the other.
    EXPECT_EQ(manifest->source_hash, base::fnv1a64(std::string_view("X:1\nK:C\nCDEF|\n")));
    EXPECT_EQ(manifest->route_hash, quova_app_freeze::rack_route_content_hash(shared_rack()));
    ASSERT_EQ(manifest->outputs.size(), 3u);
    EXPECT_EQ(manifest->outputs[2].destination,
              quova_app_session_file::RackFreezeDestinationRow(quova_app_session_file::FreezeToReturn{5}));
    // Reads output 1 of set 1 of rack 7, the one that peaks at 1.5, with the hash and scale its
    // manifest entry gives.
    auto output = sidecar::read_sidecar_impl_with_hash_limit(sidecar::rack_output_path(r.target, 7, 1, 1),
                                                             {.expected_hash = manifest->outputs[1].pcm_hash,
                                                              .rack_output = true,
                                                              .peak_scale = manifest->outputs[1].peak_scale});
    ASSERT_TRUE(output.has_value()) << output.error().text;

    // The next save writes a new set and prunes the one only the backup's predecessor named.
    ASSERT_TRUE(run_save_request(r, nullptr).has_value());
    // The same request gets key 2 instead of reusing key 1, because the first file, now a backup,
    // still names set 1 and its audio must not be overwritten.
    EXPECT_EQ(load(r.target).instrument_racks->front().freeze->set_key, 2u);
    EXPECT_TRUE(fs::exists(sidecar::rack_set_dir(r.target, 7, 1)));  // the backup still refers to it
}

TEST_F(SaveFreezes, AFreezeThatDoesNotMatchItsStampIsLeftOutAndTheSaveGoesOn) {
    auto r = request();
    auto mismatched = rack_freeze(shared_rack());
    // The stamp is shared as const, so it is copied, shortened to two destinations against three
    // outputs, and wrapped anew.
    auto stamp = *mismatched.stamp;
    stamp.destinations.pop_back();
    mismatched.stamp = std::make_shared<const quova_app_freeze::RackFreezeStamp>(stamp);
    r.rack_freezes.push_back(mismatched);
    auto unknown = rack_freeze(shared_rack());
    unknown.rack = 8;  // no such rack in the session
    r.rack_freezes.push_back(unknown);
    r.freezes.push_back(part_freeze(5));  // beyond the tracks: its file is written but no row points at it
    auto saved = run_save_request(r, nullptr);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // The result lists only freezes that got a row; the one for part 5 is missing here even though
    // its file was written.
    EXPECT_TRUE((*saved)->freezes.empty());
    auto back = load(r.target);
    EXPECT_FALSE(back.instrument_racks->front().freeze);
    // A rejected rack freeze leaves no set folder behind, unlike the part freeze, whose file
    // exists without a row.
    EXPECT_FALSE(fs::exists(sidecar::rack_sidecar_root(r.target, 7) / "S1"));
    EXPECT_TRUE(fs::exists(sidecar::sidecar_path(r.target, 5)));
}

// The first save carries no part freeze and must leave the stray file for part 4 alone. The second
// stores part 0, and that is what triggers the pruning of files no longer wanted.
TEST_F(SaveFreezes, PartFilesArePrunedOnlyBySaveThatStoresAPartFreeze) {
    auto r = request();
    // An output stream creates the file but not its folder, so the folder has to exist first.
    fs::create_directories(sidecar::sidecar_dir(r.target));
    std::ofstream(sidecar::sidecar_path(r.target, 4)) << "an old freeze";
    ASSERT_TRUE(run_save_request(r, nullptr).has_value());
    EXPECT_TRUE(fs::exists(sidecar::sidecar_path(r.target, 4)));
    r.freezes.push_back(part_freeze(0));
    ASSERT_TRUE(run_save_request(r, nullptr).has_value());
    EXPECT_FALSE(fs::exists(sidecar::sidecar_path(r.target, 4)));
    EXPECT_TRUE(fs::exists(sidecar::sidecar_path(r.target, 0)));
}

TEST_F(SaveFreezes, ACancelledSaveWritesNothing) {
    auto r = request();
    r.rack_freezes.push_back(rack_freeze(shared_rack()));
    // The flag is already set when the save starts, so the save has to notice it before its first
    // write.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto saved = run_save_request(r, cancel);
    ASSERT_FALSE(saved.has_value());
    // Cancellation is reported as an error with its own mark, which lets a caller tell it from a
    // save that went wrong.
    EXPECT_TRUE(saved.error().cancelled);
    EXPECT_FALSE(fs::exists(r.target));
    // A rack freeze was queued, so there was audio to write; the missing folder shows that the
    // check comes before the frozen audio too, not just before the session file.
    EXPECT_FALSE(fs::exists(sidecar::sidecar_dir(r.target)));
}

}  // namespace
}  // namespace quova_app_control::document
