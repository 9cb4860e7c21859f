/*
 * Checks what becomes of a finished freeze, an unfreeze and a newly applied document, with a
 * recording engine in place of a real one. A current render goes into the store, sets the part's
 * flag in the shell and reaches the engine. A render that is cancelled, failed, stale or over
 * budget leaves all three alone and reopens the part's live voice. The tests therefore look at the
 * store, the shell, the engine and the list of reopened parts together, as these must agree after
 * each step.
 */
#include "quova/app/freeze/job/freeze_outcomes.h"

#include <gtest/gtest.h>

#include "quova/app/racks/rack_fixture.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_freeze_job;
using quova_audio::shared_pcm::SharedPcm;
namespace fixture = quova_app_racks_tests;

/// Records what reaches the engine, and what a real engine would count as fixed audio.
struct FakeEngine final : quova_app_playback::FrozenPartHost {
    std::vector<std::pair<std::size_t, SharedPcm>> installed;
    std::vector<std::size_t> silenced;
    void install_frozen_part(std::size_t part, SharedPcm pcm) override { installed.emplace_back(part, pcm); }
    void silence_part(std::size_t part) override { silenced.push_back(part); }
};

// Holds the state that one outcome may touch. The reopen callback keeps a pointer to this very
// object, so a Fixture must stay where it was made and not be copied or moved.
struct Fixture {
    quova_app_freeze::FrozenStemStore store;
    quova_app_shell::ShellState shell;
    FakeEngine engine;
    std::vector<std::size_t> reopened;
    ReopenLiveVoice reopen = [this](std::size_t part) { reopened.push_back(part); };

    // The outcome is moved in, so it can be applied once. The last argument stands for frozen
    // bytes held outside this store, which count against the same budget.
    AppliedFreeze apply(std::size_t part, FreezeOutcome outcome,
                        const std::optional<quova_app_freeze::FreezeIngredients>& current, std::size_t other = 0) {
        return apply_freeze_outcome_owned_with_other_bytes(part, std::move(outcome), current, store, shell, &engine,
                                                           reopen, other);
    }
};

// Its ingredients serve as the current ones in most tests, which makes a render with this stamp up
// to date unless a test changes one of the two.
quova_app_freeze::FreezeStamp stamp() {
    quova_app_freeze::FreezeStamp s;
    s.midi_engine_revision = std::string(quova_app_freeze::kMidiEngineRevision);
    s.uid = "A";
    s.sample_rate = 48'000;
    s.channels = 2;
    return s;
}

// Eight samples are 32 bytes, the amount that the over-budget case adds to its total.
FreezeOutcome frozen(std::size_t samples = 8, quova_app_freeze::FreezeStamp s = stamp()) {
    return FreezeFrozen{std::vector<float>(samples, 0.5f), std::move(s)};
}

TEST(FreezeOutcomes, ACurrentRenderIsStoredFlaggedAndPlayed) {
    Fixture f;
    auto applied = f.apply(1, frozen(), stamp().ingredients());
    EXPECT_FALSE(applied.notice);
    EXPECT_FALSE(applied.retire);
    ASSERT_NE(f.store.get(1), nullptr);
    EXPECT_TRUE(quova_app_shell::frozen_parts(f.shell) == std::vector<std::size_t>{1});
    ASSERT_EQ(f.engine.installed.size(), 1u);
    EXPECT_TRUE(f.engine.installed[0].second.same_buffer(f.store.get(1)->pcm)) << "the engine plays the stored audio";
    EXPECT_TRUE(f.reopened.empty());
    EXPECT_EQ(f.shell.freeze_edit_generation, 1u) << "a completed freeze is a change a save stores";

    // The effects hash is set in both the stamp and the current ingredients. Set in only one of
    // them, the render would count as stale and no notice about effect tails would come.
    auto with_effects = stamp();
    with_effects.effects_hash = 99;
    auto current = with_effects.ingredients();
    EXPECT_EQ(f.apply(2, frozen(8, with_effects), current).notice, std::string(kEffectTailNotice));
}

// Cancelled and failed freezes carry no audio, so there is nothing to retire. The three others did
// render, and their audio is handed back to the caller in retire instead of being stored.
TEST(FreezeOutcomes, EveryOtherOutcomeGivesTheVoiceBackAndKeepsTheStore) {
    struct Case {
        const char* name;
        FreezeOutcome outcome;
        std::optional<quova_app_freeze::FreezeIngredients> current;
        std::size_t other_bytes;
        std::optional<std::string> notice;
        bool retires;
    };
    auto other_style = stamp().ingredients();
    other_style.style = "Jazz";
    std::vector<Case> cases;
    cases.push_back({"cancelled", FreezeCancelled{}, stamp().ingredients(), 0, std::nullopt, false});
    cases.push_back(
        {"failed", FreezeFailed{"no plug-in"}, stamp().ingredients(), 0, "Freeze failed: no plug-in", false});
    cases.push_back({"stale", frozen(), other_style, 0, std::nullopt, true});
    // Without current ingredients there is nothing to compare the stamp with, and the render is
    // treated as stale, again without a notice.
    cases.push_back({"no current ingredients", frozen(), std::nullopt, 0, std::nullopt, true});
    // The other bytes fill the whole budget of 2,147,483,648, and the 32 bytes of the render bring
    // the sum to the 2,147,483,680 in the message.
    cases.push_back({"over budget", frozen(), stamp().ingredients(), quova_app_freeze::kFrozenPcmBudgetBytes,
                     "Freeze failed: frozen PCM would use 2147483680 bytes, exceeding the 2147483648-byte session "
                     "budget",
                     true});
    for (auto& c : cases) {
        // A new Fixture for each case keeps the reopened list and the edit generation from adding
        // up across cases.
        Fixture f;
        auto applied = f.apply(3, std::move(c.outcome), c.current, c.other_bytes);
        EXPECT_EQ(applied.notice, c.notice) << c.name;
        EXPECT_EQ(applied.retire.has_value(), c.retires) << c.name;
        EXPECT_EQ(f.reopened, std::vector<std::size_t>{3}) << c.name;
        EXPECT_TRUE(f.store.entries().empty()) << c.name;
        EXPECT_TRUE(f.engine.installed.empty()) << c.name;
        EXPECT_TRUE(quova_app_shell::frozen_parts(f.shell).empty()) << c.name;
        EXPECT_EQ(f.shell.freeze_edit_generation, 0u) << c.name << ": nothing for a save to store";
    }
}

// The shell's flag decides, not the store: audio that is stored but not flagged stays where it is.
// With the flag set, the part loses its audio and flag, the engine is silenced and the live voice
// comes back.
TEST(FreezeOutcomes, UnfreezingOnlyActsOnAFlaggedPart) {
    Fixture f;
    ASSERT_TRUE(f.store.install(0, SharedPcm::from(std::vector<float>(4, 0.1f)), stamp()));
    EXPECT_FALSE(apply_unfreeze_owned(0, f.store, f.shell, &f.engine, f.reopen)) << "the flag is not set";
    EXPECT_NE(f.store.get(0), nullptr);
    EXPECT_TRUE(f.reopened.empty());
    EXPECT_EQ(f.shell.freeze_edit_generation, 0u);

    quova_app_shell::set_part_frozen(f.shell, 0, true);
    auto removed = apply_unfreeze_owned(0, f.store, f.shell, &f.engine, f.reopen);
    ASSERT_TRUE(removed);
    // The removed audio is returned rather than dropped, so the caller decides when its memory is
    // released.
    EXPECT_EQ(removed->samples().size(), 4u);
    EXPECT_EQ(f.store.get(0), nullptr);
    EXPECT_TRUE(quova_app_shell::frozen_parts(f.shell).empty());
    EXPECT_EQ(f.engine.silenced, std::vector<std::size_t>{0});
    EXPECT_EQ(f.reopened, std::vector<std::size_t>{0});
    EXPECT_EQ(f.shell.freeze_edit_generation, 1u) << "an unfreeze is a change a save stores";
}

TEST(FreezeOutcomes, ARebuildReplaysOnlyTheFrozenAudioItDoesNotAlreadyPlay) {
    Fixture f;
    ASSERT_TRUE(f.store.install(0, SharedPcm::from(std::vector<float>(4, 0.1f)), stamp()));
    ASSERT_TRUE(f.store.install(2, SharedPcm::from(std::vector<float>(4, 0.2f)), stamp()));
    // One slot for each part; part 1 is empty in both the store and this list.
    std::vector<std::optional<SharedPcm>> playing(3);
    playing[0] = f.store.get(0)->pcm;
    playing[2] = SharedPcm::from(std::vector<float>(4, 0.2f));  // equal samples, another buffer
    // Part 0 already plays the stored buffer and is skipped. Part 2 plays equal samples from
    // another buffer, so it is installed again and the engine shares the store's memory.
    reinstall_frozen_stems(f.store, playing, &f.engine);
    ASSERT_EQ(f.engine.installed.size(), 1u);
    EXPECT_EQ(f.engine.installed[0].first, 2u);
}

// Parts 1 and 3 share a rack, which is listed once under its first member, part 1. Parts 0, 2 and
// 4 have instruments of their own, and part 5 has none and is left out.
TEST(FreezeOutcomes, FreezeAllTakesAssignedPartsAndEachSharedRackOnce) {
    quova_app_shell::ShellState shell;
    auto strings = fixture::shared(5, {fixture::member(1, 0, 0), fixture::member(3, 1, 1)});
    shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{strings});
    quova_app_shell::PartInstruments instruments(6);
    instruments[0] = quova_app_racks::PartInstrument{"A", "/plugins/a.vst3", {}, nullptr};
    instruments[2] = quova_app_racks::PartInstrument{"A", "/plugins/a.vst3", {}, nullptr};
    instruments[4] = quova_app_racks::PartInstrument{"A", "/plugins/a.vst3", {}, nullptr};
    shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(instruments);
    EXPECT_EQ(freeze_all_parts(shell, 6, false, std::nullopt, std::nullopt), (std::vector<std::size_t>{0, 1, 2, 4}));
    // Both optional parts are left out: 2 and 4 go, and the rack stays because neither is a member
    // of it.
    EXPECT_EQ(freeze_all_parts(shell, 6, false, 2, 4), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(freeze_all_parts(shell, 6, false, 3, std::nullopt), (std::vector<std::size_t>{0, 2, 4}))
        << "an editor on one member holds the whole rack";
    // Flagging member 3 takes the whole rack out of the list, so part 1 goes as well; part 0 goes
    // through its own flag.
    quova_app_shell::set_part_frozen(shell, 3, true);
    quova_app_shell::set_part_frozen(shell, 0, true);
    EXPECT_EQ(freeze_all_parts(shell, 6, false, std::nullopt, std::nullopt), (std::vector<std::size_t>{2, 4}));
    EXPECT_TRUE(freeze_all_parts(shell, 6, true, std::nullopt, std::nullopt).empty());
}

TEST(FreezeOutcomes, ApplyingADocumentReturnsTheWaitingPartsVoiceFirst) {
    Fixture f;
    ASSERT_TRUE(f.store.install(1, SharedPcm::from(std::vector<float>(4, 0.1f)), stamp()));
    quova_app_shell::set_part_frozen(f.shell, 1, true);
    quova_app_shell::set_part_frozen(f.shell, 0, true);
    // Part 4 waits for its voice and is neither stored nor flagged, so the slot is the only place
    // that knows it must be reopened.
    FreezeSlot slot = PendingFreeze{WaitingForVoice{std::make_unique<FreezeRequest>(), 4}};
    std::vector<std::size_t> batch = {2, 3};
    const auto generation = f.shell.frozen_generation;
    auto previous = drop_freezes_on_apply(batch, slot, f.store, f.shell, f.reopen);
    // The waiting part comes first, then the flagged parts in rising order. Part 0 is reopened
    // through its flag although the store holds no audio for it.
    EXPECT_EQ(f.reopened, (std::vector<std::size_t>{4, 0, 1}));
    EXPECT_TRUE(batch.empty());
    EXPECT_FALSE(slot);
    EXPECT_TRUE(f.shell.part_frozen.empty());
    EXPECT_GT(f.shell.frozen_generation, generation);
    EXPECT_TRUE(f.store.entries().empty());
    // Removing the entry would have raised the revision above 1. The 0 shows that a fresh store
    // took the old one's place, so the old entries live on in the returned store.
    EXPECT_EQ(f.store.revision(), 0u);
    EXPECT_NE(previous.get(1), nullptr) << "handed back for retirement";
}

}  // namespace
