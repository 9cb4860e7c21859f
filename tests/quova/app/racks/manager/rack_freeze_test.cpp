/*
 * Checks how a rack leaves live playing for an offline render or an editor session, and how it
 * returns. Beginning either one gives out a token or a generation, and the rack counts as released
 * once the old worker's fence is set and the manager has been polled. A render is then installed
 * under an authority made from that token, while an editor session is finished with its
 * generation. The tests also pin down what happens to stale tokens, changed racks and refused
 * renders: the phase is left alone or goes back to Requeue, and a refused render returns to the
 * caller.
 */
#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace {

using namespace quova_app_racks_manager_tests;
using K = RackPhaseKind;
namespace fr = quova_audio::frozen_rack;

// Adds the two steps that the freeze tests repeat: reaching a released rack, and describing what
// its render was made from.
struct Bench : StringsBench {
    /// Begins a freeze and lets the old worker go, so the rack is released for the render.
    RackFreezeToken released_freeze() {
        // Works with or without an installed worker. If there is one, begin_freeze retires it and
        // the rack stays unreleased until its fence is set and polled, in that order.
        auto token = manager.begin_freeze(host, document(), sink, 1);
        EXPECT_TRUE(token.has_value());
        sink.set_all();
        manager.poll_quiescence();
        EXPECT_TRUE(manager.rack_released_for_freeze(*token));
        return *token;
    }
    FrozenRackAuthority authority(const RackFreezeToken& token) const {
        FrozenRackAuthority a;
        // Copies the rack as it is at this moment. A test that edits racks afterwards therefore
        // holds an authority for the earlier version.
        a.rack = racks[0];
        a.freeze_token = token;
        // This 3 and the 50 below are what a test must pass as FrozenRenderInputs for the
        // authority to be current.
        a.document_generation = 3;
        a.swing_percent = 50;
        return a;
    }
};

FrozenRackArtifactSet render(RackId rack = 1, float level = 0.5f) {
    std::vector<fr::FrozenRackOutput> outputs;
    // Parts 0 and 1 are the two members of the strings, so the set covers the whole rack. The
    // sound is two equal samples, as the tests here look at who owns the render and not at its
    // content.
    for (std::size_t part : {0u, 1u}) {
        outputs.push_back({fr::FrozenPartDestination{part}, quova_audio::shared_pcm::SharedPcm::from({level, level})});
    }
    auto set = FrozenRackArtifactSet::try_new(rack, 48000, 2, std::move(outputs));
    EXPECT_TRUE(set.has_value());
    return std::move(*set);
}

TEST(RackFreeze, RenderReplacesTheLiveWorkerAndAFailedRefreezeGoesBack) {
    Bench b;
    b.install_strings();
    auto token = b.manager.begin_freeze(b.host, b.document(), b.sink, 1);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(b.kind(1), K::Quiescing);
    // The worker leaves the host as soon as the freeze begins, although the phase still waits for
    // its fence.
    EXPECT_TRUE(b.host.installed.empty());
    // The document is told the same generation that the token carries, so the two can be matched
    // later.
    EXPECT_EQ(b.generations[1], (*token)[kFreezeGeneration]);
    EXPECT_FALSE(b.manager.rack_released_for_freeze(*token));
    b.sink.set_all();
    b.manager.poll_quiescence();
    ASSERT_TRUE(b.manager.freeze_token_is_current(*token, b.racks[0]));
    // The first freeze has no earlier render to fall back on; the second one below does.
    EXPECT_EQ(b.manager.prior_frozen_authority_for_job(*token), std::nullopt);

    auto installed = b.manager.install_frozen(b.host, b.authority(*token), b.document(), render());
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(b.kind(1), K::Frozen);
    EXPECT_EQ(b.host.frozen.count(1), 1u);
    // A copy, so it can still be compared after the manager's own authority has been set aside by
    // the next freeze.
    const FrozenRackAuthority first = *b.manager.frozen_authority(1);

    // A frozen rack may be frozen again; a failure plays the earlier render under its own grant.
    const RackFreezeToken again = b.released_freeze();
    EXPECT_NE(again[kFreezeGeneration], (*token)[kFreezeGeneration]);
    EXPECT_EQ(b.manager.prior_frozen_authority_for_job(again), first);
    // Failing puts the first grant back whole: the phase and the document both return to the first
    // token's generation, not to a new one.
    EXPECT_TRUE(b.manager.finish_freeze_failed(b.document(), again));
    EXPECT_EQ(b.kind(1), K::Frozen);
    EXPECT_EQ(b.manager.phases().at(1).generation, (*token)[kFreezeGeneration]);
    EXPECT_EQ(b.generations[1], (*token)[kFreezeGeneration]);
    // The token was used up by the first call, so a repeated failure report cannot disturb the
    // restored render.
    EXPECT_FALSE(b.manager.finish_freeze_failed(b.document(), again));

    auto back = b.manager.unfreeze(b.host, 1);
    ASSERT_TRUE(back.has_value());
    // Unfreezing does not start a worker itself; Requeue leaves that to the next reconcile.
    EXPECT_EQ(b.kind(1), K::Requeue);
    EXPECT_EQ(b.manager.frozen_authority(1), std::nullopt);
}

TEST(RackFreeze, RefusalsChangeNothing) {
    Bench b;
    b.racks = {dedicated(1, 0)};
    EXPECT_EQ(b.manager.begin_freeze(b.host, b.document(), b.sink, 1), std::nullopt);
    // The refusal must not leave an empty phase entry behind for the rack.
    EXPECT_TRUE(b.manager.phases().empty());

    b.racks = {strings()};
    const RackFreezeToken token = b.released_freeze();
    const std::uint64_t generation = b.manager.phases().at(1).generation;
    // A rack being rendered refuses a second freeze, an editor and an unfreeze. An unchanged
    // generation shows that none of the three disturbed the freeze in progress.
    EXPECT_EQ(b.manager.begin_freeze(b.host, b.document(), b.sink, 1), std::nullopt);
    EXPECT_EQ(b.manager.begin_editor(b.host, b.document(), b.sink, 1).first, false);
    EXPECT_EQ(b.manager.unfreeze(b.host, 1), std::nullopt);
    EXPECT_EQ(b.manager.phases().at(1).generation, generation);
    EXPECT_EQ(b.kind(1), K::Freezing);
    (void)token;
}

TEST(RackFreeze, InstallAfterTheStateChangedHandsTheRenderBack) {
    Bench b;
    b.install_strings();
    const RackFreezeToken token = b.released_freeze();
    // Taken before the state changes below, so it describes what was rendered while the document
    // has moved on.
    FrozenRackAuthority authority = b.authority(token);
    b.racks[0].state = quova_app_racks::SharedPluginState(std::vector<std::uint8_t>{1, 2, 3});
    auto refused = b.manager.install_frozen(b.host, authority, b.document(), render());
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(refused.error().artifacts.has_value());
    EXPECT_EQ(refused.error().artifacts->rack_id(), 1u);
    // The freeze is over as well: the rack is to be opened live with its new state, and the host
    // has received no render.
    EXPECT_EQ(b.kind(1), K::Requeue);
    EXPECT_TRUE(b.host.frozen.empty());

    // A render for another rack, and one the engine refuses, come back as well.
    b.racks = {strings()};
    const RackFreezeToken second = b.released_freeze();
    auto wrong = b.manager.install_frozen(b.host, b.authority(second), b.document(), render(2));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().artifacts->rack_id(), 2u);
    // Beginning again works straight after the mismatched render, so that refusal did not leave
    // the rack stuck in its freeze.
    const RackFreezeToken third = b.released_freeze();
    b.host.refuse_installs = true;
    // Here the manager accepts the render and the host turns it down; the set travels back through
    // the error, so the caller does not lose it.
    auto engine = b.manager.install_frozen(b.host, b.authority(third), b.document(), render());
    ASSERT_FALSE(engine.has_value());
    EXPECT_TRUE(engine.error().artifacts.has_value());
}

TEST(RackFreeze, AuthorityIsCurrentOnlyForExactlyWhatWasRendered) {
    Bench b;
    b.install_strings();
    const RackFreezeToken token = b.released_freeze();
    ASSERT_TRUE(b.manager.install_frozen(b.host, b.authority(token), b.document(), render()).has_value());
    const FrozenRackAuthority authority = *b.manager.frozen_authority(1);
    FrozenRenderInputs now{.document_generation = 3, .swing_percent = 50};
    EXPECT_TRUE(b.manager.frozen_authority_is_current(authority, b.document(), now));
    FrozenRenderInputs later = now;
    // One generation later, 4 against the authority's 3, is enough to make the render out of date
    // even though the rack itself is the same.
    later.document_generation = 4;
    EXPECT_FALSE(b.manager.frozen_authority_is_current(authority, b.document(), later));
    std::vector<InstrumentRack> remixed{strings()};
    // A label has no part in the routing, yet the comparison covers it, so the render no longer
    // stands for this rack.
    remixed[0].members[0].instrument_label = "Violin";
    RackDocument other{remixed, {}, {}};
    EXPECT_FALSE(b.manager.frozen_authority_is_current(authority, other, now));

    FrozenRackAuthority swung = authority;
    // An authority that differs in a single value, 60 against 50, can neither release nor
    // invalidate the render that is playing.
    swung.swing_percent = 60;
    EXPECT_FALSE(b.manager.release_frozen_authority(swung));
    EXPECT_EQ(b.manager.invalidate_frozen_authority(b.host, swung), std::nullopt);
    EXPECT_EQ(b.kind(1), K::Frozen);

    // Unlike a release, this also takes the render out of the host and returns it to the caller.
    auto removed = b.manager.invalidate_frozen_authority(b.host, authority);
    EXPECT_TRUE(removed.has_value());
    EXPECT_EQ(b.kind(1), K::Requeue);
    EXPECT_TRUE(b.host.frozen.empty());
}

TEST(RackFreeze, ARestoredRenderIsAdoptedWhileItsGrantHolds) {
    Bench b;
    const RackFreezeToken token = b.released_freeze();
    FrozenRackAuthority stale = b.authority(token);
    // Changes the copy inside the authority and not the document. The refusal leaves the freeze
    // open, so the same token still works on the next line.
    stale.rack.members[0].midi.value = RackMidiRoute::Explicit{9};
    EXPECT_FALSE(b.manager.install_parked_frozen(stale, b.document()));
    // Takes neither host nor render: it moves the manager's phase alone, for a render that is
    // already in place.
    EXPECT_TRUE(b.manager.install_parked_frozen(b.authority(token), b.document()));
    EXPECT_EQ(b.kind(1), K::Frozen);
    EXPECT_TRUE(b.manager.release_frozen_authority(*b.manager.frozen_authority(1)));
    EXPECT_EQ(b.kind(1), K::Requeue);
}

TEST(RackEditor, SessionsFollowTheirGeneration) {
    Bench b;
    auto [began, first] = b.manager.begin_editor(b.host, b.document(), b.sink, 1);
    ASSERT_TRUE(began);
    // With no worker to wait for, the session passes over Quiescing and is released at once.
    EXPECT_EQ(b.kind(1), K::Editing);
    EXPECT_TRUE(b.manager.rack_released(1, first));
    // Beginning again during a session is allowed and moves it to a new generation. The earlier
    // holder can then no longer end it.
    auto [again, second] = b.manager.begin_editor(b.host, b.document(), b.sink, 1);
    ASSERT_TRUE(again);
    EXPECT_NE(first, second);
    EXPECT_EQ(b.generations[1], second);
    EXPECT_FALSE(b.manager.finish_editor(1, first));
    EXPECT_TRUE(b.manager.finish_editor(1, second));
    EXPECT_EQ(b.kind(1), K::Requeue);
    EXPECT_FALSE(b.manager.finish_editor(1, second));

    // A rack with no document version cannot begin a session.
    EXPECT_FALSE(b.manager.begin_editor(b.host, b.document(), b.sink, 5).first);
}

TEST(RackEditor, ARunningWorkerLeavesFirstAndAFrozenRackRefuses) {
    Bench b;
    b.install_strings();
    auto [began, generation] = b.manager.begin_editor(b.host, b.document(), b.sink, 1);
    ASSERT_TRUE(began);
    EXPECT_EQ(b.kind(1), K::Quiescing);
    EXPECT_TRUE(b.host.installed.empty());
    // The generation is right, but the retired worker's fence is still unset, so the editor has to
    // wait.
    EXPECT_FALSE(b.manager.rack_released(1, generation));
    b.sink.set_all();
    b.manager.poll_quiescence();
    EXPECT_TRUE(b.manager.rack_released(1, generation));
    EXPECT_EQ(b.manager.begin_freeze(b.host, b.document(), b.sink, 1), std::nullopt);
    // The session has to end first, since a rack in an editor refuses to be frozen, as just
    // checked.
    ASSERT_TRUE(b.manager.finish_editor(1, generation));

    const RackFreezeToken token = b.released_freeze();
    ASSERT_TRUE(b.manager.install_frozen(b.host, b.authority(token), b.document(), render()).has_value());
    EXPECT_FALSE(b.manager.begin_editor(b.host, b.document(), b.sink, 1).first);
}

}  // namespace
