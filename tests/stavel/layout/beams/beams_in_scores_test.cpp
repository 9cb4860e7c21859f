// Beams of real measures: MusicXML read, prepared with the embedded font, and solved as the beam pre-pass solves
// them, on a layout of one quarter every ten staff spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure_fixture.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/prepare/prepare_score.h"

namespace stavel_layout::beams {
namespace {

using beam_testing::backup;
using beam_testing::beams;
using beam_testing::leland;
using beam_testing::note;
using beam_testing::rest;
using beam_testing::score_of;

struct SolvedGroup {
    std::vector<BeamSceneEntry> entries;
    BeamGroupOutcome outcome;
};

struct Engraved {
    prepare::PreparedScore prepared;
    std::vector<SolvedGroup> groups;
};

constexpr double kWholeWidth = 40.0;

Engraved engrave(const stavel_model::score::Score& score, const style::LayoutStyle& style = {}) {
    const std::size_t measure_count = score.measure_count();
    const auto attributes = attributes::AttrMaps::build(score);
    const auto times = attributes::effective_time_signatures(score, measure_count);
    Engraved engraved{prepare::prepare_score({score, measure_count, attributes, times, style, leland()}), {}};
    std::vector<LayoutMeasure> measures(measure_count);
    for (std::size_t m = 0; m < measure_count; ++m) {
        measures[m].x = kWholeWidth * static_cast<double>(m);
        measures[m].anchors = {{Ratio(0, 1), 2.0}, {Ratio(1, 1), 2.0 + kWholeWidth}};
    }
    std::vector<lanes::LayoutLane> lanes(score.parts.size());
    for (auto& lane : lanes) {
        lane.staff_offsets = {0.0, 12.0};
    }
    auto lists = prepass_beam_entries(engraved.prepared.onsets, measures, lanes);
    auto obstacles = prepass_obstacles(engraved.prepared.onsets, measures, lanes, {});
    for (auto& [key, entries] : lists) {
        solve_key_beam_groups(
            entries, times.at(key.measure), style, beam_stroke(leland()),
            [&](std::span<const BeamSceneEntry> group) { return beam_prepass_group_obstacles(obstacles, group); },
            [&](std::span<const BeamSceneEntry> group, const BeamGroupOutcome& outcome) {
                engraved.groups.push_back({{group.begin(), group.end()}, outcome});
            });
    }
    return engraved;
}

std::vector<std::size_t> group_sizes(const Engraved& engraved) {
    std::vector<std::size_t> sizes;
    for (const auto& group : engraved.groups) {
        EXPECT_TRUE(group.outcome.solution.has_value());
        sizes.push_back(group.entries.size());
    }
    return sizes;
}

std::string eighths(int count, std::string_view pitch = "B4") {
    std::string xml;
    for (int i = 0; i < count; ++i) {
        xml += note(pitch);
    }
    return xml;
}

using Sizes = std::vector<std::size_t>;

TEST(BeamsInScores, EighthsAreBeamedByTheBeatGroupsOfTheirMetre) {
    EXPECT_EQ(group_sizes(engrave(score_of({eighths(8)}, "4/4"))), (Sizes{2, 2, 2, 2}));
    EXPECT_EQ(group_sizes(engrave(score_of({eighths(6)}, "6/8"))), (Sizes{3, 3}));
    EXPECT_EQ(group_sizes(engrave(score_of({eighths(6)}, "3/4"))), (Sizes{2, 2, 2}));
    // Every stem of a group meets its beam, and the beams of a flat group are flat.
    const auto engraved = engrave(score_of({eighths(6)}, "6/8"));
    for (const auto& group : engraved.groups) {
        EXPECT_EQ(group.outcome.solution->plane.slope, 0.0);
        EXPECT_EQ(group.outcome.solution->stem_tips->size(), group.entries.size());
    }
}

TEST(BeamsInScores, AVoiceThatWritesBeamsLeavesUnbeamedTheMeasuresItWritesWithout) {
    // Voice 1 writes its eighths in pairs in the first measure and unbeamed in the second; voice 2 writes no beams
    // at all, so its eighths in the second measure are beamed by the beats.
    std::string pairs;
    for (int i = 0; i < 4; ++i) {
        pairs += note("B4", "eighth", 2, {beams("b")}) + note("B4", "eighth", 2, {beams("e")});
    }
    std::string voice_two;
    for (int i = 0; i < 8; ++i) {
        voice_two += note("E4", "eighth", 2, {.voice = 2});
    }
    const auto engraved = engrave(score_of({pairs, eighths(8) + backup(16) + voice_two}));
    EXPECT_EQ(group_sizes(engraved), (Sizes{2, 2, 2, 2, 2, 2, 2, 2}));
    std::size_t second_measure_voice_one = 0;
    for (const auto& group : engraved.groups) {
        for (const auto& entry : group.entries) {
            second_measure_voice_one += entry.measure == 1 && entry.voice == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(second_measure_voice_one, 0u) << "voice 1's second measure keeps its flags";
}

TEST(BeamsInScores, AWrittenBeamRunsOverARest) {
    // The rest carries the beam on, as MusicXML writes it.
    const auto engraved = engrave(score_of({note("G4", "eighth", 2, {beams("b")}) + rest("eighth", 2, 1, beams("c")) +
                                            note("G4", "eighth", 2, {beams("e")}) + rest() + note("G4", "half", 8)}));
    ASSERT_EQ(group_sizes(engraved), (Sizes{2}));
    const auto& beam = engraved.groups[0].outcome.solution->beams->front();
    // From the first stem to the third eighth's, past the rest between them.
    EXPECT_NEAR(beam.polygon->at(1).x - beam.polygon->at(0).x, kWholeWidth / 4.0, 1e-9);
    ASSERT_EQ(engraved.prepared.rest_tuplet_inputs.size(), 2u);
    EXPECT_TRUE(engraved.prepared.rest_tuplet_inputs[0].beamed);
    EXPECT_FALSE(engraved.prepared.rest_tuplet_inputs[1].beamed);
}

TEST(BeamsInScores, SixteenthsGetPartialBeams) {
    // A dotted eighth and a 16th: the 16th's secondary beam is a hook pointing back into the group.
    const auto engraved =
        engrave(score_of({note("A4", "eighth", 3, {"<dot/>"}) + note("A4", "16th", 1) + note("A4", "16th", 1) +
                          note("A4", "eighth", 3, {"<dot/>"}) + note("A4", "half", 8)}));
    ASSERT_EQ(group_sizes(engraved), (Sizes{2, 2}));
    const auto& back = *engraved.groups[0].outcome.solution->beams;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].level, 2);
    EXPECT_NEAR(back[1].polygon->at(0).x - back[1].polygon->at(1).x, 1.0, 1e-9);  // the style's hook length
    const auto& forward = *engraved.groups[1].outcome.solution->beams;
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_NEAR(forward[1].polygon->at(1).x - forward[1].polygon->at(0).x, 1.0, 1e-9);
}

TEST(BeamsInScores, SlopesAreLimitedOnSteepContours) {
    const auto engraved =
        engrave(score_of({note("C4") + note("C6") + note("E4") + note("E4") + note("C4", "half", 8)}));
    ASSERT_EQ(group_sizes(engraved), (Sizes{2, 2}));
    EXPECT_DOUBLE_EQ(std::abs(engraved.groups[0].outcome.solution->plane.slope), 0.25);
    EXPECT_EQ(engraved.groups[1].outcome.solution->plane.slope, 0.0);
    // Every stem keeps at least the minimum length, so the lower note's stem is the longer one.
    const auto& entries = engraved.groups[0].entries;
    const auto& tips = *engraved.groups[0].outcome.solution->stem_tips;
    const bool down = entries[0].stem_down;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double length =
            down ? tips[i].y - entries[i].head_bounds.max_y : entries[i].head_bounds.min_y - tips[i].y;
        EXPECT_GE(length, 3.5 - 1e-9);
    }
}

TEST(BeamsInScores, AKneedBeamJoinsStemsOnBothStaves) {
    // One voice moving between the staves of a piano part, its stems pointing at the beam between them.
    const std::string upper = "<stem>down</stem>";
    const std::string lower = "<stem>up</stem>";
    const auto engraved = engrave(score_of(
        {
            note("G4", "eighth", 2, {upper + beams("b")}) +
                note("C3", "eighth", 2, {.extra = lower + beams("c"), .staff = 2}) +
                note("A4", "eighth", 2, {upper + beams("c")}) +
                note("D3", "eighth", 2, {.extra = lower + beams("e"), .staff = 2}) + note("G4", "half", 8),
        },
        "4/4", 2, beam_testing::kPianoClefs));
    ASSERT_EQ(group_sizes(engraved), (Sizes{4}));
    const auto& group = engraved.groups[0];
    EXPECT_EQ(beam_scene_context_descriptor(group.entries).stem_direction, GroupStemDirection::Mixed);
    EXPECT_FALSE(beam_scene_context_descriptor(group.entries).single_staff);
    // The beam runs between the staves, every stem at least the minimum length from its notes.
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        const auto& entry = group.entries[i];
        const double tip = group.outcome.solution->stem_tips->at(i).y;
        if (entry.stem_down) {
            EXPECT_EQ(entry.staff, 0);
            EXPECT_GE(tip, entry.head_bounds.max_y + 3.5 - 1e-9);
        } else {
            EXPECT_EQ(entry.staff, 1);
            EXPECT_LE(tip, entry.head_bounds.min_y - 3.5 + 1e-9);
        }
        EXPECT_GT(tip, 4.0);
        EXPECT_LT(tip, 12.0);
    }
}

TEST(BeamsInScores, ACrossStaffBeamWithoutWrittenStemsKneesBetweenTheStaves) {
    // One voice running from the bass staff up into the treble, no stems written: the group is kneed, the lower
    // staff's stems up and the upper staff's down, to one beam between the staves, as a pianist reads it. The lower
    // staff's notes lie apart on each side of its middle line, so on its own that staff would take stems down.
    const auto engraved = engrave(
        score_of({note("C3", "16th", 1, {.extra = beams("b"), .staff = 2}) +
                  note("C4", "16th", 1, {.extra = beams("c"), .staff = 2}) + note("G4", "16th", 1, {beams("c")}) +
                  note("E5", "16th", 1, {beams("e")}) + note("G4", "quarter", 4) + note("G4", "half", 8)},
                 "4/4", 2, beam_testing::kPianoClefs));
    ASSERT_EQ(group_sizes(engraved), (Sizes{4}));
    const auto& group = engraved.groups[0];
    const auto& tips = *group.outcome.solution->stem_tips;
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        const auto& entry = group.entries[i];
        EXPECT_EQ(entry.stem_down, entry.staff == 0);
        EXPECT_GT(tips[i].y, 4.0) << "below the upper staff";
        EXPECT_LT(tips[i].y, 12.0) << "above the lower staff";
    }
}

TEST(BeamsInScores, AKneedBeamOverARisingArpeggioNeverFalls) {
    // A broken chord climbing from the bass staff into the treble: the C4-E4 in ledger lines over the bass staff and
    // the G4 after it are too close for two full stems at any slope the beam may take, and tilting the beam down
    // towards the knee would shorten them least.
    const auto engraved =
        engrave(score_of({note("C3", "16th", 1, {.extra = beams("bb"), .staff = 2}) +
                          note("G3", "16th", 1, {.extra = beams("cc"), .staff = 2}) +
                          note("C4", "16th", 1, {.extra = beams("cc"), .staff = 2}) +
                          note("E4", "16th", 1, {.staff = 2, .chord = true}) + note("G4", "16th", 1, {beams("cc")}) +
                          note("G5", "16th", 1, {beams("cc")}) + note("C5", "16th", 1, {beams("ee")}) +
                          note("E5", "16th", 1, {.chord = true}) + note("G4", "quarter", 4) + note("G4", "half", 8)},
                         "4/4", 2, beam_testing::kPianoClefs));
    ASSERT_EQ(group_sizes(engraved), (Sizes{6}));
    const auto& group = engraved.groups[0];
    const auto& solution = *group.outcome.solution;
    EXPECT_TRUE(solution.constrained);
    // Level or rising with the notes (y grows downwards), between the staves and clear of every head.
    EXPECT_LE(solution.plane.slope, 0.0);
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        const auto& entry = group.entries[i];
        const double tip = solution.stem_tips->at(i).y;
        EXPECT_EQ(entry.stem_down, entry.staff == 0);
        if (entry.stem_down) {
            EXPECT_GT(tip, entry.head_bounds.max_y + 1.0);
        } else {
            EXPECT_LT(tip, entry.head_bounds.min_y - 1.0);
        }
    }
}

TEST(BeamsInScores, GraceNotesAreBeamedSmallBeforeTheirNote) {
    const auto engraved =
        engrave(score_of({note("D5", "16th", 0, {.extra = beams("bb"), .grace = true}) +
                          note("E5", "16th", 0, {.extra = beams("ee"), .grace = true}) + note("C5", "whole", 16)}));
    ASSERT_EQ(group_sizes(engraved), (Sizes{2}));
    const auto& entries = engraved.groups[0].entries;
    EXPECT_LT(entries[1].stem_x, 2.0);  // left of the main note at 2
    EXPECT_LT(entries[0].stem_x, entries[1].stem_x);
    // Grace stems are drawn small.
    EXPECT_LT(entries[0].head_bounds.max_x - entries[0].head_bounds.min_x, 1.0);
    std::size_t grace_onsets = 0;
    for (const auto& onset : engraved.prepared.onsets) {
        grace_onsets += onset.x_offset < 0.0 ? 1 : 0;
    }
    EXPECT_EQ(grace_onsets, 2u);
}

TEST(BeamsInScores, ABeamedTremoloNoteKeepsItsStrokesOnTheStem) {
    const std::string tremolo = "<notations><ornaments><tremolo type=\"single\">2</tremolo></ornaments></notations>";
    const auto engraved = engrave(
        score_of({note("A4", "eighth", 2, {tremolo}) + note("A4") + note("A4", "half", 8) + note("A4", "quarter", 4)}));
    ASSERT_EQ(group_sizes(engraved), (Sizes{2}));
    std::size_t strokes = 0;
    for (const auto& shape : engraved.prepared.grid_shapes[0]) {
        strokes += shape.object_class == collision::ObjectClass::Tremolo ? 1 : 0;
    }
    EXPECT_EQ(strokes, 1u);
    const auto& input = engraved.prepared.onsets.front().inputs->front();
    ASSERT_EQ(input.tremolos->size(), 1u);
    EXPECT_EQ(*input.tremolos->front().glyph.name, "tremolo2");
}

}  // namespace
}  // namespace stavel_layout::beams
