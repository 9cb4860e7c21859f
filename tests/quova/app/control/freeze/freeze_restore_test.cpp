/*
 * Follows a frozen part from save to reopening: its audio is written to a sidecar, a row records
 * what it was rendered from, and part_restore_plan admits the row only while it still matches the
 * live session. place_freeze_restore then takes the plan, and repeated tick_freeze_restore calls
 * carry the decoded audio into the stem store and flag the part as frozen. The first two tests
 * save in one Session and reopen in another, so only the row and the file on disk link the two. A
 * row or file that no longer fits leaves the part live.
 */
#include "quova/app/control/freeze/freeze_restore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "quova/app/control/freeze/freeze_invalidation.h"
#include "quova/app/export/fixtures.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
using namespace std::chrono_literals;
namespace retirement = quova_app_support::retirement;
namespace sidecar = quova_app_freeze::sidecar;

// Everything a restore touches, with no audio device behind it. The context is initialised from
// the members above it, so they must stay declared first, and its note and retire lambdas capture
// `this`, so a Session must not be copied or moved. Edits made to shell after construction are
// seen through the context; the style case below depends on that.
struct Session {
    quova_app_shell::ShellState shell;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{}};
    std::vector<std::string> notices;
    std::size_t retired = 0;
    FreezeContext context{
        .shell = shell,
        .stems = stems,
        .racks = racks,
        .audio = nullptr,
        .voices = voices,
        .reopen = [](std::size_t) {},
        .note = [this](std::string text) { notices.push_back(std::move(text)); },
        .retire = [this](retirement::RetiredLargeValue) { ++retired; },
    };
    FreezeRestore restore;

    // Two parts exist but only part 1 gets an instrument, so a row for part 0 has nothing to
    // match. As the context's audio is null, remembered_output supplies the output format, 48'000
    // Hz in stereo.
    Session() {
        quova_app_shell::PartInstruments instruments(2);
        instruments[1] = quova_app_racks::PartInstrument{"0123456789ABCDEF0123456789ABCDEF", "/plugins/a.vst3",
                                                         quova_app_racks::SharedPluginState({7}), nullptr};
        shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(instruments);
        context.remembered_output = std::pair<std::uint32_t, std::size_t>{48'000, 2};
    }

    /// The row a save writes for part 1's frozen audio, with its sidecar beside `session`.
    quova_app_session_file::FreezeRow save_part_one(const std::filesystem::path& session) {
        // Read from the live context, not typed in, so that another Session from the same
        // constructor arrives at equal ingredients and admits the row. Part 1 needs its instrument
        // before this, as the result is dereferenced.
        auto ingredients = *current_freeze_ingredients(context, 1);
        // 4'800 frames of two channels make 9'600 samples, a tenth of a second. The ramp below
        // repeats every seven samples and peaks at 0.25 * 6 / 7, about 0.21.
        std::vector<float> pcm(4'800 * 2);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = 0.25f * static_cast<float>(i % 7) / 7.0f;
        }
        std::filesystem::create_directories(sidecar::sidecar_dir(session));
        auto written = sidecar::write_sidecar_cancellable(sidecar::sidecar_path(session, 1), 48'000, 2, pcm, nullptr);
        EXPECT_TRUE(written) << written.error().message();
        quova_app_session_file::FreezeRow row;
        row.source_revision = ingredients.source_revision;
        row.midi_engine_revision = ingredients.midi_engine_revision;
        row.uid = ingredients.uid;
        row.path = ingredients.path;
        row.state_hash = ingredients.state_hash;
        row.effects_hash = ingredients.effects_hash;
        row.style = ingredients.style;
        row.swing_percent = ingredients.swing_percent;
        row.expression_percent = ingredients.expression_percent;
        row.layers = ingredients.layers;
        row.sample_rate = 48'000;
        row.channels = 2;
        // The scale and the hash are known only once the sidecar is written, so the file has to
        // come before the row.
        row.peak_scale = written->peak_scale;
        row.pcm_hash = written->pcm_hash;
        return row;
    }

    /// Opens the session again and lets the frames run until its restore is over.
    void open(const std::filesystem::path& session, const quova_app_session_file::FreezeRow& row) {
        std::map<std::size_t, quova_app_session_file::FreezeRow> rows{{1, row}};
        place_freeze_restore(restore, part_restore_plan(rows, session, context), context, true, false,
                             [this](std::string text) { notices.push_back(std::move(text)); });
        // Decoding goes on beside this loop and its result is taken up only by a tick. The limit
        // of 5000 turns, at least five seconds, makes a restore that never ends fail below, not
        // hang the run. The two null arguments are the rack release and rack apply callbacks,
        // which a plan of parts alone does not need.
        for (int i = 0; i < 5000 && restore.is_pending(); ++i) {
            (void)tick_freeze_restore(
                restore, context, true, false, [](std::string) {}, nullptr, nullptr);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_FALSE(restore.is_pending());
    }
};

TEST(FreezeRestore, AFrozenPartReopensFrozenAndADamagedFileReopensLive) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "duet.qsn";
    quova_app_session_file::FreezeRow row;
    {
        Session saved;
        row = saved.save_part_one(session);
    }
    {
        Session reopened;
        reopened.open(session, row);
        ASSERT_NE(reopened.stems.get(1), nullptr);
        EXPECT_EQ(reopened.stems.get(1)->pcm.samples().size(), 9'600u);
        EXPECT_EQ(quova_app_shell::frozen_parts(reopened.shell), std::vector<std::size_t>{1});
        EXPECT_TRUE(reopened.notices.empty());
        EXPECT_EQ(reopened.shell.freeze_edit_generation, 0u) << "a restored freeze is not a change to save";
    }
    {
        // Flips the lowest bit of byte 100 and leaves the row alone, so only the file's content
        // can turn the restore down. The seekp returns to the byte just read and also provides the
        // repositioning a file stream needs between reading and writing. The block closes the
        // stream, so the change is on disk before the next session opens.
        const auto file = sidecar::sidecar_path(session, 1);
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(100);
        char byte = 0;
        bytes.read(&byte, 1);
        byte = static_cast<char>(byte ^ 0x01);
        bytes.seekp(100);
        bytes.write(&byte, 1);
    }
    Session damaged;
    damaged.open(session, row);
    EXPECT_EQ(damaged.stems.get(1), nullptr);
    EXPECT_TRUE(quova_app_shell::frozen_parts(damaged.shell).empty()) << "the part plays live";
    EXPECT_TRUE(damaged.notices.empty()) << "without a word";
}

// Unlike save_part_one, which fills the row by hand, this lets store_freeze_sidecars write both
// the sidecar and the snapshot's row from the stem store, so the saving side is tested against the
// restoring side.
TEST(FreezeRestore, APartFrozenAndSavedAsASessionSavesItComesBackFrozen) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "duet.qsn";
    quova_app_session_file::SessionSnapshot snapshot;
    snapshot.tracks.resize(2);
    {
        Session saved;
        // Part 1 frozen as a finished render installs it.
        auto stamp = quova_app_freeze::FreezeStamp{};
        const auto ingredients = *current_freeze_ingredients(saved.context, 1);
        stamp.midi_engine_revision = ingredients.midi_engine_revision;
        stamp.uid = ingredients.uid;
        stamp.path = ingredients.path;
        stamp.state_hash = ingredients.state_hash;
        stamp.sample_rate = 48'000;
        stamp.channels = 2;
        stamp.swing_percent = ingredients.swing_percent;
        stamp.expression_percent = ingredients.expression_percent;
        // The source revision, effects hash, style and layers were not copied into the stamp. This
        // stops the test here if a fresh session's values for them ever differ from the stamp's
        // defaults, before that shows up as a refused restore.
        ASSERT_EQ(stamp.ingredients(), ingredients);
        ASSERT_TRUE(
            saved.stems.install(1, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(960, 0.3f)), stamp));
        auto stored = quova_app_session_file::store_freeze_sidecars(session, snapshot, {},
                                                                    part_freeze_save_inputs(saved.stems), nullptr);
        ASSERT_TRUE(stored) << stored.error().message;
    }
    ASSERT_TRUE(snapshot.tracks[1].freeze);
    Session reopened;
    reopened.open(session, *snapshot.tracks[1].freeze);
    ASSERT_NE(reopened.stems.get(1), nullptr);
    EXPECT_EQ(reopened.stems.get(1)->pcm.samples().size(), 960u);
    EXPECT_EQ(quova_app_shell::frozen_parts(reopened.shell), std::vector<std::size_t>{1});
}

// Some cases change the session and others the row, since either side can drift from the other. A
// swing of 150 is admitted because it is read as 100 and so equals the session's own.
TEST(FreezeRestore, OnlyRowsThatStillDescribeThePartEnterThePlan) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "duet.qsn";
    Session s;
    const auto row = s.save_part_one(session);
    struct Case {
        const char* name;
        std::function<void(Session&, quova_app_session_file::FreezeRow&)> change;
        bool admitted;
    };
    const Case cases[] = {
        {"unchanged", [](Session&, auto&) {}, true},
        {"another style", [](Session& t, auto&) { t.shell.playback_style = "Jazz"; }, false},
        {"another plug-in state", [](Session&, auto& r) { r.state_hash ^= 1; }, false},
        {"effects added", [](Session&, auto& r) { r.effects_hash = 5; }, false},
        {"no known output", [](Session& t, auto&) { t.context.remembered_output.reset(); }, false},
        {"swing over 100 reads as 100", [](Session&, auto& r) { r.swing_percent = 150; }, true},
    };
    for (const Case& c : cases) {
        Session t;
        auto changed = row;
        c.change(t, changed);
        // The row for part 0 is unchanged, yet that part has no instrument, so it must stay out of
        // every plan. The expected size is therefore 1 or 0, never 2.
        std::map<std::size_t, quova_app_session_file::FreezeRow> rows{{1, changed}, {0, row}};
        EXPECT_EQ(part_restore_plan(rows, session, t.context).parts.size(), c.admitted ? 1u : 0u) << c.name;
    }
}

TEST(FreezeRestore, ARestoreFinishedForAnotherDocumentIsRetiredAndACancelledOneChangesNothing) {
    export_fixtures::ScratchFolder folder;
    const auto session = folder / "duet.qsn";
    Session s;
    const auto row = s.save_part_one(session);
    std::map<std::size_t, quova_app_session_file::FreezeRow> rows{{1, row}};
    place_freeze_restore(s.restore, part_restore_plan(rows, session, s.context), s.context, true, false,
                         [](std::string) {});
    // Changed only after placing, so the restore under way still carries the earlier generation
    // and its decoded audio must go to retire, not into the store.
    s.context.document_generation = 9;  // another session was opened meanwhile
    for (int i = 0; i < 5000 && s.restore.is_pending(); ++i) {
        (void)tick_freeze_restore(
            s.restore, s.context, true, false, [](std::string) {}, nullptr, nullptr);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(s.stems.get(1), nullptr);
    EXPECT_EQ(s.retired, 1u);

    // Set before the run starts, so the outcome must be the cancelled alternative and not a
    // finished one with nothing in it.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(std::holds_alternative<FreezeRestoreCancelled>(
        run_freeze_restore(part_restore_plan(rows, session, Session().context), 0, cancel)));
}

}  // namespace
