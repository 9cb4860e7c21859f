/*
 * Checks what happens to frozen audio when the ground under it shifts: a changed output or effect
 * chain, a rebuilt engine, or a save that finishes late. The App struct freezes parts by filling
 * both the stem store and the shell's marks, and the invalidation functions have to clear the two
 * together and reopen the affected parts. Removed audio goes to a real retirement service, or
 * waits in the playback state while that service is busy. The saved-freeze test needs only a store
 * and works without App.
 */
#include "quova/app/control/freeze/freeze_invalidation.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
using namespace std::chrono_literals;
namespace retirement = quova_app_support::retirement;
using quova_audio::shared_pcm::SharedPcm;

/// An application whose retirement keeps what its service cannot take yet, as the frame loop does.
struct App {
    quova_app_shell::ShellState shell;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{}};
    std::unique_ptr<retirement::LargeDataRetirement> service = retirement::LargeDataRetirement::spawn();
    quova_app_playback::PlaybackState playback;
    std::vector<std::size_t> reopened;
    FreezeControl control;
    FreezeContext context{
        .shell = shell,
        .stems = stems,
        .racks = racks,
        .audio = nullptr,
        .voices = voices,
        .reopen = [this](std::size_t part) { reopened.push_back(part); },
        .note = [](std::string) {},
        .retire =
            [this](retirement::RetiredLargeValue value) {
                // Keeps the value in the playback state when the service cannot accept it, so the
                // frozen audio is not lost or released on the calling thread.
                quova_app_playback::retire_or_hold(playback, *service, std::move(value));
            },
    };

    App() {
        quova_app_shell::PartInstruments instruments(3);
        for (auto& instrument : instruments) {
            instrument = quova_app_racks::PartInstrument{"A", "/plugins/a.vst3", {}, nullptr};
        }
        shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(instruments);
    }
    // The effects hash records which chain the audio was rendered through; tests vary it to make a
    // freeze look current or outdated.
    void freeze(std::size_t part, std::uint64_t effects_hash = 0) {
        quova_app_freeze::FreezeStamp stamp;
        stamp.effects_hash = effects_hash;
        ASSERT_TRUE(stems.install(part, SharedPcm::from(std::vector<float>(64, 0.5f)), stamp));
        quova_app_shell::set_part_frozen(shell, part, true);
    }
};

TEST(FreezeInvalidation, AnOutputChangeWithAFrozenPartHoldsWhatRetirementCannotTakeYet) {
    App app;
    app.freeze(0);
    app.freeze(2);
    // Something large is still being released: the frozen audio must wait its turn.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Keeps the service busy by refusing to finish its destructor until the flag is set. Moving
    // empties the pointer in the source, so only the final holder waits. The move constructor has
    // to be requested because the declared destructor suppresses the implicit one.
    struct SlowRelease {
        std::shared_ptr<std::atomic<bool>> go;
        SlowRelease(SlowRelease&&) = default;
        explicit SlowRelease(std::shared_ptr<std::atomic<bool>> flag) : go(std::move(flag)) {}
        ~SlowRelease() {
            while (go && !go->load()) {
                std::this_thread::sleep_for(1ms);
            }
        }
    };
    // The service must be idle first, or the slow value might not be the one that occupies it.
    ASSERT_TRUE(app.service->admits_exclusive());
    app.service->retire(SlowRelease{release});
    drop_all_freezes_on_apply(app.control, app.context);
    // Store and marks are already empty while the service is still blocked, so applying the change
    // does not wait for the release.
    EXPECT_TRUE(app.stems.entries().empty());
    EXPECT_TRUE(app.shell.part_frozen.empty());
    EXPECT_EQ(app.reopened, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(app.playback.awaiting_retirement.size(), 1u) << "held, not forced on a busy service";
    // Lets the blocked destructor return. The loop below then polls the service and offers the
    // held audio again, as later frames would.
    release->store(true);
    for (int i = 0; i < 5000 && !app.playback.awaiting_retirement.empty(); ++i) {
        app.service->poll();
        quova_app_playback::offer_held_retirements(app.playback, *app.service);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(app.playback.awaiting_retirement.empty()) << "offered again on later frames until taken";
}

TEST(FreezeInvalidation, OnlyAPartWhoseEffectChainChangedIsUnfrozen) {
    App app;
    app.freeze(0);
    // App gives its parts no effects, so the hash of an empty chain matches the current state and
    // part 1 stays frozen. Part 0 stays as well with its hash of 0.
    app.freeze(1, quova_audio::fx::effect_chain_hash({}));
    app.freeze(2, 77);  // rendered through a chain the part no longer has
    invalidate_effect_freezes(app.control, app.context);
    EXPECT_EQ(quova_app_shell::frozen_parts(app.shell), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(app.stems.get(2), nullptr);
    EXPECT_EQ(app.reopened, std::vector<std::size_t>{2});
}

TEST(FreezeInvalidation, ARebuiltEngineGetsEachPartsFrozenAudio) {
    App app;
    EXPECT_TRUE(frozen_pcm_slots(app.stems, 0).empty());
    app.freeze(1);
    // There is one slot per part index, empty where the part is not frozen, so the position alone
    // tells which part the audio belongs to.
    const auto slots = frozen_pcm_slots(app.stems, 3);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_FALSE(slots[0]);
    ASSERT_TRUE(slots[1]);
    // The slot shares the store's buffer, so handing audio to a new engine copies no samples.
    EXPECT_TRUE(slots[1]->same_buffer(app.stems.get(1)->pcm));
    EXPECT_FALSE(slots[2]);
}

// A save's freezes come back into the store with their sidecar's scale and hash, but only for parts still frozen
// from what the save wrote; a part frozen again meanwhile keeps its new audio.
TEST(SavedFreezes, OnlyPartsFrozenFromTheSameIngredientsTakeTheWrittenStamp) {
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FreezeStamp stamp;
    // The source revision is what tells the two freezes of part 1 apart: 4 when the save took it,
    // 5 after it was frozen again.
    stamp.source_revision = 4;
    stamp.sample_rate = 48000;
    stamp.channels = 2;
    const auto pcm = SharedPcm::from(std::vector<float>(64, 0.5f));
    ASSERT_TRUE(stems.install(0, pcm, stamp));
    ASSERT_TRUE(stems.install(1, pcm, stamp));
    auto refrozen = stamp;
    refrozen.source_revision = 5;
    std::vector<quova_app_session_file::SavedFreezeUpdate> updates;
    // Part 2 has an update but no stem in the store, as if it had been unfrozen while the save was
    // running.
    for (std::size_t part : {0u, 1u, 2u}) {
        auto written = stamp;
        // The written stamp differs from the stored one only in hash and scale, so these two must
        // not count as different ingredients, or part 0 would be rejected as well.
        written.pcm_hash = 77;
        written.peak_scale = 2;
        updates.push_back({part, written, pcm});
    }
    // Happens after the updates were gathered, so the update for part 1 now describes audio that
    // is no longer in the store.
    ASSERT_TRUE(stems.install(1, SharedPcm::from(std::vector<float>(64, 0.25f)), refrozen));

    const auto left = install_saved_freezes(stems, std::move(updates));
    EXPECT_EQ(stems.get(0)->stamp.pcm_hash, 77u);
    EXPECT_FLOAT_EQ(stems.get(0)->stamp.peak_scale, 2);
    EXPECT_EQ(stems.get(1)->stamp, refrozen);
    EXPECT_FALSE(stems.get(2));
    // The updates that were not taken come back in their order, so the caller still holds their
    // audio and can decide what to do with it.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].part, 1u);
    EXPECT_EQ(left[1].part, 2u);
}

}  // namespace
