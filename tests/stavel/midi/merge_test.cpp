/*
 * Checks that prepared controls and routed notes can be merged only when they rest on the same
 * routing, and that merging drops repeated controller messages but keeps equal notes. Each test
 * runs the stages in order: plan, note boundaries, quantised ticks, metadata and routed notes,
 * then controls, which are prepared from the routed notes, and last the merge. Stage results are
 * dereferenced unchecked, so a plan used here must pass the earlier stages.
 */
#include "stavel/midi/merge/merge.h"

#include <gtest/gtest.h>

#include "plan_fixture.h"

namespace stavel_midi::merge {
namespace {

using testing::PlanBuilder;
using testing::Ratio;

TEST(MidiMerge, ControlsAndNotesMustComeFromOneRouting) {
    // Pitch 121/2 is 60.5, halfway between keys 60 and 61, so the microtone policy changes the
    // routing.
    const auto plan = PlanBuilder().instrument(0, 0).note({Ratio(0, 1), Ratio(1, 1), Ratio(121, 2)}).build();
    const auto quantized = *quantize::quantize_note_boundaries(lower::lower_note_boundaries(plan), {});
    const auto meta = *metadata::prepare_smf_metadata(quantized, {});
    const auto rejected = *routing::prepare_midi_notes_with_policy(quantized, false, {});
    const auto nearest =
        *routing::prepare_midi_notes_with_policy(quantized, false, {routing::MicrotoneHandling::Nearest, {}});
    const auto controls = *prepare::prepare_midi_controls(quantized, rejected);

    EXPECT_TRUE(merge_prepared_midi_events(meta, controls, rejected).has_value());
    // The metadata and controls are those of the successful merge above; only the routing policy
    // of the notes differs.
    EXPECT_EQ(merge_prepared_midi_events(meta, controls, nearest).error(),
              prepare::MidiPreparationError::RoutedNotesMismatch);

    // One changed byte of the plan's identity is enough for notes routed from the unchanged copy
    // to be refused.
    auto other_plan = quantized;
    other_plan.plan.bytes[0] = 1;
    EXPECT_EQ(prepare::prepare_midi_controls(other_plan, rejected).error(),
              prepare::MidiPreparationError::PlanMismatch);
    // Starts again from the unchanged result, so that the division is the only difference.
    auto other_division = quantized;
    other_division.ticks_per_quarter = 96;
    EXPECT_EQ(prepare::prepare_midi_controls(other_division, rejected).error(),
              prepare::MidiPreparationError::DivisionMismatch);
}

TEST(MidiMerge, RepeatedControllerBundlesAreKeptOnceAndNotesAlways) {
    // Two equal pedal presses at one time, and the setups of two notes of one key (so on two channels) that repeat
    // the held damper: one damper message a channel.
    const auto plan = PlanBuilder()
                          .instrument(0, 0)
                          .pedal(Ratio(0, 1), Ratio(1, 1))
                          .pedal(Ratio(0, 1), Ratio(1, 1))
                          .note({Ratio(0, 1), Ratio(1, 1)})
                          .note({Ratio(0, 1), Ratio(1, 1)})
                          .build();
    const auto quantized = *quantize::quantize_note_boundaries(lower::lower_note_boundaries(plan), {});
    const auto notes = *routing::prepare_midi_notes_with_policy(quantized, false, {});
    const auto merged = *merge_prepared_midi_events(*metadata::prepare_smf_metadata(quantized, {}),
                                                    *prepare::prepare_midi_controls(quantized, notes), notes);
    std::vector<int> damper_channels;
    std::vector<int> note_on_channels;
    for (const auto& e : merged.events) {
        // For a control change, a() is the channel and b() the controller number; 64 is the damper
        // pedal.
        if (e.message.kind() == smf::PreparedMessageKind::ControlChange && e.message.b() == 64) {
            damper_channels.push_back(e.message.a());
        }
        if (e.message.kind() == smf::PreparedMessageKind::NoteOn) {
            note_on_channels.push_back(e.message.a());
        }
    }
    EXPECT_EQ(damper_channels, (std::vector<int>{0, 1}));
    // The notes share key and time but sound on separate channels, so both must survive.
    EXPECT_EQ(note_on_channels, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace stavel_midi::merge
