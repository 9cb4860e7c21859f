/*
 * Drives the shell state through its free functions and checks what they leave in it: which
 * settings survive a new list of parts, how out-of-range values are stored, and when a change is
 * reported. Most tests build a ShellState, call one or two setters and then read its fields
 * directly. The generation counters and the changed flag matter as much as the values, because a
 * call that alters nothing must leave them still. Tests that look for such a quiet call clear the
 * flag or note the counter beforehand.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "quova/app/racks/rack_fixture.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_shell;

// The key serves as both name and voice key. The name has to be copied before the key is moved
// from, or it could come out empty.
PartRow part(std::string key) {
    PartRow r;
    r.name = key;
    r.voice_key = std::move(key);
    return r;
}

std::vector<PartRow> parts(std::initializer_list<const char*> keys) {
    std::vector<PartRow> out;
    for (const char* k : keys)
        out.push_back(part(k));
    return out;
}

// The parts and the number passed with them equal those the state was built from, so the
// projection has no remap to announce and no change to report.
TEST(ShellProjection, AnUnchangedRecompileMovesNothing) {
    ShellState s = from_part_rows(parts({"S", "A"}), 7);
    set_studio_projection(s, parts({"S", "A"}), 7);
    EXPECT_EQ(s.part_remap_generation, 0u);
    EXPECT_FALSE(s.changed);
}

// Settings are stored by part index but belong to the voice key. When A leaves, T slides from
// index 2 to 1 and its pan and mute must slide with it, while A's gain and solo are parked under
// its key.
TEST(ShellProjection, SettingsFollowTheirVoiceAndWaitWhenItLeaves) {
    ShellState s = from_part_rows(parts({"S", "A", "T"}), 1);
    set_part_gain(s, 1, 0.5f);
    toggle_track_solo(s, 1);
    set_part_pan(s, 2, -0.5f);
    toggle_track_mute(s, 2);
    set_studio_projection(s, parts({"S", "T"}), 2);
    ASSERT_EQ(s.part_mix.size(), 2u);
    EXPECT_EQ(s.part_mix[1], (PartMix{1, -0.5f}));
    ASSERT_EQ(s.track_controls.size(), 1u);
    EXPECT_EQ(s.track_controls[0], (TrackControlEntry{1, {true, false}}));
    ASSERT_EQ(s.parked_parts.size(), 1u);
    EXPECT_EQ(s.parked_parts[0], (ParkedPartState{"A", {}, 0.5f, 0, false, true}));
    // Read by old index, giving the new one: S stays at 0, A has no place now, and T goes from 2
    // to 1.
    EXPECT_EQ(s.part_remap, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 1}));
    EXPECT_EQ(s.part_remap_generation, 1u);

    // A's return uses up its parked entry: the gain of 0.5 is back at index 1, and T's pan moves
    // on to index 2 again.
    set_studio_projection(s, parts({"S", "A", "T"}), 3);
    EXPECT_TRUE(s.parked_parts.empty());
    EXPECT_EQ(s.part_mix[1], (PartMix{0.5f, 0}));
    EXPECT_EQ(s.part_mix[2], (PartMix{1, -0.5f}));
}

quova_audio::fx::EffectSlot effect(std::uint64_t id) {
    return quova_audio::fx::EffectSlot{
        id,
        quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate " + std::to_string(id),
        "1.0",
        {},
        false};
}

// A chain that stayed at its old index after a part above it left would colour another part's sound.
TEST(ShellProjection, EffectChainsFollowTheirVoiceAndWaitWhenItLeaves) {
    ShellState s = from_part_rows(parts({"S", "A", "T"}), 1);
    quova_audio::fx::EffectGraphConfig graph;
    graph.parts = {{}, {effect(1)}, {effect(2)}};
    graph.master = {effect(3)};
    ASSERT_TRUE(install_effects(s, graph));
    // Installing the graph may itself count, so the checks below compare with the number noted
    // here and not with a fixed one.
    const auto before = s.effects_generation;

    set_studio_projection(s, parts({"S", "T"}), 2);
    EXPECT_EQ(s.effects->parts, (std::vector<quova_audio::fx::EffectChain>{{}, {effect(2)}}));
    // The master chain belongs to no part, so a remap leaves it as it was.
    EXPECT_EQ(s.effects->master, graph.master);
    EXPECT_EQ(s.effects_generation, before + 1);
    ASSERT_EQ(s.parked_parts.size(), 1u);
    EXPECT_EQ(s.parked_parts[0], (ParkedPartState{"A", {effect(1)}, 1, 0, false, false}));

    set_studio_projection(s, parts({"S", "A", "T"}), 3);
    EXPECT_EQ(*s.effects, graph);
    EXPECT_TRUE(s.parked_parts.empty());

    // The last parts' empty chains are not stored, and a graph that comes out the same is kept.
    set_studio_projection(s, parts({"A", "T", "S"}), 4);
    // In the order A, T, S the chainless S comes last, so two chains are stored for three parts.
    EXPECT_EQ(s.effects->parts, (std::vector<quova_audio::fx::EffectChain>{{effect(1)}, {effect(2)}}));
    const auto moved = s.effects_generation;
    // B brings no chain and nobody moves, so the graph comes out equal and its generation must
    // stand still.
    set_studio_projection(s, parts({"A", "T", "S", "B"}), 5);
    EXPECT_EQ(s.effects_generation, moved);
}

// A leaves with unit gain, centred pan, no switch set and no effects. Since a returning part would
// get those values anyway, nothing is parked for it.
TEST(ShellProjection, DefaultSettingsAndKeylessPartsLeaveNothingBehind) {
    ShellState s = from_part_rows(parts({"S", "A"}), 1);
    set_studio_projection(s, parts({"S"}), 2);
    EXPECT_TRUE(s.parked_parts.empty());
}

// Each of the 65 rounds adds a voice, gives it a gain worth parking and removes it again. The
// voices run from v0 to v64, one more than is kept, so the oldest, v0, is dropped and v1 becomes
// the front.
TEST(ShellProjection, ParkedStatesKeepTheNewest64) {
    ShellState s = from_part_rows({}, 0);
    for (int i = 0; i < 65; ++i) {
        std::string key = "v" + std::to_string(i);
        // The last argument rises with every call: round 0 passes 1 and 2, round 1 passes 3 and 4.
        set_studio_projection(s, parts({"keep", key.c_str()}), std::uint64_t(2 * i + 1));
        set_part_gain(s, 1, 0.25f);
        set_studio_projection(s, parts({"keep"}), std::uint64_t(2 * i + 2));
    }
    ASSERT_EQ(s.parked_parts.size(), 64u);
    EXPECT_EQ(s.parked_parts.front().voice_key, "v1");
    EXPECT_EQ(s.parked_parts.back().voice_key, "v64");
}

// A default gain for an absent entry does not grow the list. The first real value for part 7 grows
// it to eight entries, with defaults filling the gap. Too large a gain is cut to the maximum, and
// NaN becomes 1 instead of being stored.
TEST(TrackControls, GainAndPanAreClampedAndDefaultsStoreNothing) {
    ShellState s;
    set_part_gain(s, 7, 1.0f);
    EXPECT_TRUE(s.part_mix.empty());
    set_part_gain(s, 7, 0.5f);
    ASSERT_EQ(s.part_mix.size(), 8u);
    EXPECT_EQ(s.part_mix[3], PartMix{});
    set_part_gain(s, 7, 3.0f);
    EXPECT_FLOAT_EQ(s.part_mix[7].gain, kMaxPartGain);
    set_part_gain(s, 7, std::nanf(""));
    EXPECT_EQ(s.part_mix[7].gain, 1.0f);
}

// The effect graph takes one mark a part, however few parts were ever frozen.
TEST(TrackControls, FrozenMarksCoverEveryPart) {
    ShellState s;
    EXPECT_EQ(frozen_marks(s, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    set_part_frozen(s, 1, true);
    EXPECT_EQ(frozen_marks(s, 4), (std::vector<std::uint8_t>{0, 1, 0, 0}));
    // The count asked for decides the length: with part 5 frozen, a request for two marks still
    // gives two, and the mark of part 5 is cut off.
    set_part_frozen(s, 5, true);
    EXPECT_EQ(frozen_marks(s, 2), (std::vector<std::uint8_t>{0, 1}));
}

// A bank that plays through one shared main output is frozen as one sound: its parts cannot be muted or soloed
// on their own while any of them is frozen or the bank is being frozen.
TEST(TrackControls, AFrozenSharedOutputBankHoldsItsPartsSwitches) {
    using namespace quova_app_racks_tests;
    // Both banks hold the same two parts and differ in output mode, so that mode alone explains a
    // different outcome.
    auto shared_bank = [] {
        auto b = bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")});
        b.bank->output_mode = quova_app_racks::BankOutputMode::SharedMain;
        return b;
    };
    auto per_part_bank = [] { return bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")}); };
    struct Case {
        const char* what;
        quova_app_racks::InstrumentRack rack;
        std::optional<std::size_t> frozen;
        std::optional<quova_app_racks::RackId> freezing;
        bool switches;
    };
    // The switches tried are those of part 0, while the frozen member is part 1 in the bank cases:
    // one frozen member must hold the others too. The freeze of rack 7 concerns no installed rack
    // and so locks nothing.
    const Case cases[] = {
        {"shared output, another member frozen", shared_bank(), 1, std::nullopt, false},
        {"shared output, being frozen", shared_bank(), std::nullopt, 1, false},
        {"shared output, nothing frozen", shared_bank(), std::nullopt, 7, true},
        {"outputs per part, a member frozen", per_part_bank(), 1, std::nullopt, true},
        {"own instrument, frozen", dedicated(1, 0), 0, 1, true},
    };
    for (const auto& c : cases) {
        ShellState s = from_part_rows(parts({"S", "A"}), 1);
        install_instrument_racks(s, {c.rack});
        if (c.frozen)
            set_part_frozen(s, *c.frozen, true);
        s.freeze_lock = c.freezing;
        // Cleared after the setup, so that the flag checked below speaks for the two toggles
        // alone. A refused toggle must not report a change either.
        s.changed = false;
        toggle_track_mute(s, 0);
        toggle_track_solo(s, 0);
        const bool switched = !s.track_controls.empty();
        EXPECT_EQ(switched, c.switches) << c.what;
        EXPECT_EQ(s.changed, c.switches) << c.what;
        EXPECT_EQ(track_switches_locked(s, 0), !c.switches) << c.what;
    }
}

// A refused mix comes back as the error and leaves the rack generation alone. The refused values
// include a pan beyond 1, a gain of 3, a negative gain, and NaN in either place.
TEST(TrackControls, AReturnMixOutOfRangeOrForAGoneReturnIsHandedBack) {
    using namespace quova_app_racks_tests;
    ShellState s = from_part_rows(parts({"S", "A"}), 1);
    auto b = bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")});
    b.returns = {ret(5, 2)};
    install_instrument_racks(s, {b});
    const auto generation = s.rack_generation;
    // Keeps hold of the rack list as another reader would. The accepted change further down must
    // build a new list, or this reader would see the gain change under it.
    const auto held = s.racks;
    const RackReturnMix refused[] = {{1, 1.5f}, {3, 0}, {-0.1f, 0}, {NAN, 0}, {1, NAN}};
    for (const auto& mix : refused) {
        auto r = set_rack_return_mix(s, 1, 5, mix);
        ASSERT_FALSE(r);
        // Compared bit by bit because NaN is not equal to itself; a plain comparison would fail
        // even when the same value is handed back.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.error().gain), std::bit_cast<std::uint32_t>(mix.gain));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.error().pan), std::bit_cast<std::uint32_t>(mix.pan));
    }
    EXPECT_FALSE(set_rack_return_mix(s, 1, 6, {}));
    EXPECT_FALSE(set_rack_return_mix(s, 2, 5, {}));
    EXPECT_EQ(s.rack_generation, generation);

    // On success the call returns the mix that was replaced. Setting the mix already in force
    // succeeds but does not raise the generation.
    EXPECT_EQ(set_rack_return_mix(s, 1, 5, {}), (RackReturnMix{}));
    EXPECT_EQ(s.rack_generation, generation);
    const RackReturnMix quiet{0.5f, -1, true, false};
    EXPECT_EQ(set_rack_return_mix(s, 1, 5, quiet), (RackReturnMix{}));
    EXPECT_EQ(s.rack_generation, generation + 1);
    EXPECT_EQ(set_rack_return_mix(s, 1, 5, {}), quiet);
    EXPECT_EQ(held->front().returns.front().gain, 1.0f) << "the list held elsewhere is not changed";
}

TEST(TrackControls, AReturnThatIsGoneLosesItsMeter) {
    using namespace quova_app_racks_tests;
    ShellState s = from_part_rows(parts({"S", "A"}), 1);
    auto b = bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")});
    b.returns = {ret(5, 2), ret(6, 3)};
    install_instrument_racks(s, {b});
    // The reading for rack 9 matches no installed return and gets no meter, which leaves two
    // entries from three readings.
    update_rack_return_meters(s, {{1, 6, 0.5f, 0.25f}, {9, 9, 1, 1}, {1, 5, 0.1f, 0.1f}}, 0.1f);
    ASSERT_EQ(s.rack_return_meters.size(), 2u);
    const auto& six = s.rack_return_meters.at({1, 6});
    EXPECT_GT(six.left.level, six.right.level);
    EXPECT_GT(six.right.level, -60);

    b.returns = {ret(6, 3)};
    install_instrument_racks(s, {b});
    // A pass without readings still removes the meter of return 5, which is gone, and keeps that
    // of return 6, which is installed but silent.
    update_rack_return_meters(s, {}, 0.1f);
    ASSERT_EQ(s.rack_return_meters.size(), 1u);
    EXPECT_TRUE(s.rack_return_meters.contains({1, 6}));

    // However many returns the racks hold, a pass meters the first 4,096.
    b.returns.clear();
    // The first rack alone holds one return more than the limit, so the return of the second rack
    // finds no place left.
    for (quova_app_racks::RackReturnId id = 1; id <= kMaxMeteredReturns + 1; ++id)
        b.returns.push_back(ret(id, id + 1));
    auto other = bank(2, 2, {});
    other.returns = {ret(1, 1)};
    install_instrument_racks(s, {b, other});
    update_rack_return_meters(s, {}, 0.1f);
    EXPECT_EQ(s.rack_return_meters.size(), kMaxMeteredReturns);
    EXPECT_FALSE(s.rack_return_meters.contains({2, 1}));
}

// A rewind with nothing to stop or move counts as no change. From tick 960 while playing, it stops
// the transport and brings the cursor to 0.
TEST(Transport, RewindWhileStoppedAtTheStartMovesNothing) {
    ShellState s;
    rewind_playhead(s);
    EXPECT_EQ(s.transport_generation, 0u);
    EXPECT_FALSE(s.changed);
    set_playback_cursor(s, 960, {}, 1.0);
    set_transport(s, Transport::Playing);
    rewind_playhead(s);
    EXPECT_EQ(s.transport, Transport::Stopped);
    EXPECT_EQ(s.playhead_generation, 1u);
    EXPECT_EQ(s.cursor_tick, 0u);
    // The playhead is already at the start here, yet the rewind must still reset the scrolled
    // page.
    s.page_pan_y = 120;
    s.page_user_scrolled = true;
    rewind_playhead(s);
    EXPECT_EQ(s.page_pan_y, 0.0f);  // the score page returns to its top and follows playback again
    EXPECT_FALSE(s.page_user_scrolled);
    stop_at_natural_end(s);
    // Stopping at the natural end notes the transport generation of that stop, which ties the note
    // to this stop and not to a later transport change.
    EXPECT_EQ(s.natural_end_stop, s.transport_generation);
}

// A full crop of 1 is the default and stores nothing. A crop of 0.1 is raised to 0.25, a height of
// 500 is cut to 220, and a NaN height falls back to 64.
TEST(StudioView, HeightsAndCropsAreClamped) {
    ShellState s;
    StudioViewMut v(s);
    v.set_lane_row_crop("lane", 1.0f);
    EXPECT_TRUE(s.studio_view.lane_crops.empty());
    v.set_lane_row_crop("lane", 0.1f);
    EXPECT_FLOAT_EQ(s.studio_view.lane_crops.at(0).second, 0.25f);
    v.set_part_row_height("row", std::nanf(""));
    EXPECT_FLOAT_EQ(s.studio_view.row_heights.at(0).second, 64);
    v.set_part_row_height("row", 500);
    EXPECT_FLOAT_EQ(s.studio_view.row_heights.at(0).second, 220);
}

// Text set during playback is dropped without an error, so the panel keeps what it had.
TEST(SourcePanel, TypingIsRefusedWhilePlayingAndCountsOnce) {
    ShellState s;
    set_source_text(s, "X:1");
    set_source_text(s, "X:1");
    EXPECT_EQ(s.source_panel.text_revision, 2u);
    set_transport(s, Transport::Playing);
    set_source_text(s, "X:2");
    EXPECT_EQ(*s.source_panel.text, "X:1");
}

TEST(SourcePanel, MarkingInvalidTwiceChangesOnce) {
    ShellState s;
    set_source_invalid(s, "bad", 3, {{DiagnosticSeverity::Info, "broken", 1, 1, 0}});
    EXPECT_TRUE(s.changed);
    // Cleared by hand so that the second, identical marking can be seen to leave it unset.
    s.changed = false;
    set_source_invalid(s, "bad", 3, {{DiagnosticSeverity::Info, "broken", 1, 1, 0}});
    EXPECT_FALSE(s.changed);
}

// The bytes are K at 0, the colon at 1, C at 2, a space at 3 and é at 4 and 5. Each call gives a
// byte range, the new text, the revision and the text the editor believes is there.
TEST(SourcePanel, GuardedReplaceChecksWhatTheEditorExpected) {
    ShellState s;
    set_source_text(s, "K:C é");
    auto rev = s.source_panel.text_revision;
    EXPECT_EQ(try_replace_source_text_range_guarded_in_place(s, 2, 3, "D", rev, "X"), GuardedReplace::Stale);
    // The expected byte does match, but the range ends in the middle of é, and replacing half a
    // character would leave broken UTF-8.
    EXPECT_EQ(try_replace_source_text_range_guarded_in_place(s, 4, 5, "e", rev, "\xc3"), GuardedReplace::Stale);
    // Replacing C with C would change nothing, so it is turned down, not counted as a new
    // revision.
    EXPECT_EQ(try_replace_source_text_range_guarded_in_place(s, 2, 3, "C", rev, "C"), GuardedReplace::Refused);
    // A second holder of the text blocks an edit in place, since the edit would alter the text
    // that holder is reading. Once it lets go, the same call succeeds.
    auto reader = s.source_panel.text;
    EXPECT_EQ(try_replace_source_text_range_guarded_in_place(s, 2, 3, "D", rev, "C"), GuardedReplace::Shared);
    reader.reset();
    EXPECT_EQ(try_replace_source_text_range_guarded_in_place(s, 2, 3, "D", rev, "C"), GuardedReplace::Replaced);
    EXPECT_EQ(*s.source_panel.text, "K:D é");
    // Exactly one more: none of the calls turned down above may have raised the revision.
    EXPECT_EQ(s.source_panel.text_revision, rev + 1);
}

}  // namespace
