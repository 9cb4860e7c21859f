#include "stavel/layout/prepare/curve_planning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../beams/measure_fixture.h"

namespace stavel_layout::prepare {
namespace {

using beam_testing::backup;
using beam_testing::note;
using beam_testing::resolved_onsets_of;
using beam_testing::score_of;

std::string tied(std::string_view type) {
    return "<notations><tied type=\"" + std::string(type) + "\"/></notations>";
}
std::string slur(std::string_view type, int number = 1) {
    return "<notations><slur type=\"" + std::string(type) + "\" number=\"" + std::to_string(number) +
           "\"/></notations>";
}

// The pitch text of each node, as "C4".
std::vector<std::string> pitches(std::span<const PreparedOnset> onsets, std::span<const PreparedCurveNodeRef> nodes) {
    std::vector<std::string> result;
    for (const auto node : nodes) {
        const auto& pitch = onsets[node.onset].inputs->at(node.input).display_pitch;
        result.push_back(std::string(1, "CDEFGAB"[static_cast<int>(pitch.step)]) +
                         (pitch.alter.num > 0   ? "#"
                          : pitch.alter.num < 0 ? "b"
                                                : "") +
                         std::to_string(pitch.octave));
    }
    return result;
}

using Names = std::vector<std::string>;

TEST(CurvePlan, TiesPairBySoundingPitchWithinOneVoice) {
    // C#4 tied to Db4; G4 of voice 1 "tied" to G4 of voice 2, which does not pair.
    const auto onsets = resolved_onsets_of(
        score_of({note("C#4", "half", 8, {tied("start")}) + note("Db4", "quarter", 4, {tied("stop")}) +
                      note("G4", "quarter", 4, {tied("start")}) + backup(4) +
                      note("G4", "quarter", 4, {.extra = tied("stop"), .voice = 2}),
                  note("E4", "whole", 16)}));
    const auto plan = plan_curves(onsets);
    EXPECT_EQ(pitches(onsets, plan.nodes), (Names{"C#4", "Db4"}));
    EXPECT_EQ(pitches(onsets, plan.tie_nodes), (Names{"C#4", "Db4", "G4", "G4"}));
    // Every solved note of the staff is context, in onset order.
    EXPECT_EQ(pitches(onsets, plan.context_nodes), (Names{"C#4", "Db4", "G4", "G4", "E4"}));
    EXPECT_EQ(plan.tied_event_nodes.size(), 2u);
    EXPECT_TRUE(plan.slur_lane_nodes.empty());
}

TEST(CurvePlan, ChainsOverlappingSlursAndLetRingTies) {
    const auto onsets = resolved_onsets_of(
        score_of({note("C4", "quarter", 4, {slur("start", 1)}) + note("D4", "quarter", 4, {slur("start", 2)}) +
                      note("E4", "quarter", 4, {slur("stop", 1)}) + note("F4", "quarter", 4, {slur("stop", 2)}),
                  note("G4", "quarter", 4, {tied("start")}) + note("G4", "quarter", 4, {tied("continue")}) +
                      note("G4", "quarter", 4, {tied("stop")}) + note("A4", "quarter", 4, {tied("let-ring")})}));
    const auto plan = plan_curves(onsets);
    EXPECT_EQ(pitches(onsets, plan.nodes), (Names{"C4", "D4", "E4", "F4", "G4", "G4", "G4", "A4"}));
    ASSERT_EQ(plan.slur_lane_nodes.size(), 1u);
    EXPECT_EQ(plan.slur_lane_nodes.begin()->second.size(), 8u);
    // The chord of a tied note comes with it: each tied event lists its own members.
    EXPECT_EQ(plan.tied_event_nodes.size(), 4u);
}

// Slurs pair by part, voice and number; a stop left alone in its voice closes another voice's lone start of its
// number that sounds before it, with no other mark of that number between them.
TEST(CurvePlan, SlurMarksPairAcrossVoicesOnlyWhereTheirOwnVoicesLeaveThemAlone) {
    using stavel_model::notation::SpannerPhase;
    constexpr auto start = SpannerPhase::Start;
    constexpr auto stop = SpannerPhase::Stop;
    // (voice, measure, beat, number, phase), in time order.
    using Mark = std::tuple<int, int, int, int, SpannerPhase>;
    struct Case {
        const char* name;
        std::vector<Mark> marks;
        std::vector<std::optional<std::size_t>> closes;
    };
    const std::vector<Case> cases{
        {"a middle voice slurred into the melody", {{2, 0, 0, 1, start}, {1, 1, 0, 1, stop}}, {std::nullopt, 0}},
        {"each voice's own slurs first",
         {{1, 0, 0, 1, start}, {2, 0, 0, 1, start}, {1, 0, 1, 1, stop}, {2, 0, 2, 1, stop}},
         {std::nullopt, std::nullopt, 0, 1}},
        {"the number taken up again between",
         {{2, 0, 0, 1, start}, {1, 1, 0, 1, start}, {1, 1, 1, 1, stop}, {1, 6, 0, 1, stop}},
         {std::nullopt, std::nullopt, 1, std::nullopt}},
        {"struck together", {{1, 0, 1, 1, start}, {2, 0, 1, 1, stop}}, {std::nullopt, std::nullopt}},
        {"another number", {{2, 0, 0, 2, start}, {1, 1, 0, 1, stop}}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SlurMarkEnd> ends;
        for (const auto& [voice, measure, beat, number, phase] : c.marks) {
            ends.push_back({.part = 0,
                            .voice = static_cast<std::uint8_t>(voice),
                            .measure = static_cast<std::size_t>(measure),
                            .onset = Ratio(beat, 4),
                            .number = static_cast<std::uint8_t>(number),
                            .phase = phase});
        }
        EXPECT_EQ(pair_slur_marks(ends), c.closes);
    }
}

TEST(CurvePlan, IsEmptyWhenNothingPairs) {
    const auto onsets =
        resolved_onsets_of(score_of({note("C4", "quarter", 4, {tied("start")}) +
                                     note("D4", "quarter", 4, {tied("stop")}) + note("E4", "half", 8)}));
    const auto plan = plan_curves(onsets);
    EXPECT_TRUE(plan.is_empty());
    EXPECT_TRUE(plan.tie_nodes.empty());
    EXPECT_TRUE(plan.context_nodes.empty());
    // A tie on a note the chord solver did not resolve takes no part.
    auto unresolved =
        resolved_onsets_of(score_of({note("C4", "half", 8, {tied("start")}) + note("C4", "half", 8, {tied("stop")})}));
    auto solved = *unresolved[1].solved;
    solved.noteheads = shape::share(std::vector<chords::ResolvedNotehead>{});
    unresolved[1].solved = std::make_shared<const chords::PreparedSimultaneous>(std::move(solved));
    EXPECT_TRUE(plan_curves(unresolved).is_empty());
}

}  // namespace
}  // namespace stavel_layout::prepare
