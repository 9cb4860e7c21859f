#include "stavel/layout/beams/beam_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "stavel/layout/beams/beam_polygons.h"

namespace stavel_layout::beams {
namespace {

using stavel_model::notation::BeamFan;
using stavel_model::notation::BeamMark;

constexpr BeamStroke kStroke{0.5, 0.25};  // level spacing 0.75
constexpr BeamDrawing kDrawing{1.0, 0.5, 0.25};

// A notehead 1.18 wide centred on staff position `position` (y = (8 − position) / 2, on a staff whose top line
// stands 10 spaces below the one above it); the stem stands at its right edge when up and at its left edge when
// down.
BeamMember member(std::uint32_t event, double x, int position, bool down, std::string_view marks = "",
                  std::uint8_t staff = 0) {
    const double y = 10.0 * staff + (8.0 - position) / 2.0;
    std::vector<BeamConnection> connections;
    std::uint8_t level = 1;
    for (const char mark : marks) {
        const BeamMark value = mark == 'b'   ? BeamMark::Begin
                               : mark == 'c' ? BeamMark::Continue
                               : mark == 'e' ? BeamMark::End
                               : mark == 'f' ? BeamMark::ForwardHook
                                             : BeamMark::BackwardHook;
        if (mark != '-') {
            connections.push_back({.mark = value, .number = level});
        }
        ++level;
    }
    return {.source = {.event = event},
            .connections = shape::share(std::move(connections)),
            .stem_x = down ? x : x + 1.18,
            .head_bounds = {x, y - 0.5, x + 1.18, y + 0.5},
            .stem_down = down,
            .staff = staff};
}

shape::EngravingShape box(double min_x, double min_y, double max_x, double max_y) {
    return shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({min_x, min_y, max_x, max_y})));
}

const style::LayoutStyle kStyle{};

TEST(BeamSolver, FollowsHalfTheSlantOfTheNotes) {
    // E4 then G4, stems up: the nominal tips rise one staff space over three.
    const std::vector members{member(0, 0, 0, false, "b"), member(1, 3, 2, false, "e")};
    const auto solved = solve_beam_group_with_hint(members, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(solved);
    EXPECT_NEAR(solved->plane.slope, -1.0 / 6.0, 1e-12);
    EXPECT_FALSE(solved->constrained);
    EXPECT_EQ(solved->obstacle_iterations, 0);
    // The higher note keeps exactly the minimum length; the lower one gets a longer stem.
    ASSERT_EQ(solved->stem_tips->size(), 2u);
    EXPECT_NEAR(solved->stem_tips->at(1).y, members[1].head_bounds.min_y - 3.5, 1e-12);
    EXPECT_LT(solved->stem_tips->at(0).y, members[0].head_bounds.min_y - 3.5);
    EXPECT_EQ(solved->stem_tips->at(0).x, members[0].stem_x);
    EXPECT_EQ(solved->beams->size(), 1u);
}

TEST(BeamSolver, LimitsTheSlopeOfSteepContoursAndFlattensStackedStems) {
    const std::vector leap{member(0, 0, 0, false, "b"), member(1, 2, 7, false, "e")};
    const auto steep = solve_beam_group_with_hint(leap, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(steep);
    EXPECT_DOUBLE_EQ(steep->plane.slope, -0.25);
    // Stems all but at one x: no slope to fit.
    const std::vector stacked{member(0, 0, 0, false, "b"), member(1, 1e-5, 6, false, "e")};
    const auto flat = solve_beam_group_with_hint(stacked, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(flat);
    EXPECT_DOUBLE_EQ(flat->plane.slope, 0.0);
}

TEST(BeamSolver, AKneedGroupTooTightForItsStemsTakesTheLeastViolatingSlope) {
    struct Case {
        const char* name;
        std::vector<BeamMember> members;
        double slope;
        double origin_y;  ///< the middle of the inverted window at that slope
    };
    const std::vector<Case> cases{
        // A stem up from an E4 over the bass staff and a stem down from the G4 of the treble staff just after it:
        // no plane leaves both 3.5 long. A beam falling to the right would shorten them least, but it would run
        // against the rising notes; the beam between the staves stays level (at most 4 for the up stem, at least 7
        // for the down stem).
        {"kneed between the staves",
         {member(0, 0, 12, false, "b", 1), member(1, 2, 2, true, "e", 0)},
         0.0,
         (4.0 + 7.0) / 2.0},
        // A stem down from the top line and one up from the middle line on one staff, pointing at each other: the
        // beam between them takes the slope that shortens them least, though it runs against the notes (at least 4
        // for the down stem, at most −2 + 0.25 × 3.18 for the up stem).
        {"one staff",
         {member(0, 0, 8, true, "b"), member(1, 2, 4, false, "e")},
         -0.25,
         (4.0 - 2.0 + 0.25 * 3.18) / 2.0},
    };
    for (const Case& c : cases) {
        const auto solved = solve_beam_group_with_hint(c.members, {}, kStyle, std::nullopt, kStroke);
        ASSERT_TRUE(solved) << c.name;
        EXPECT_TRUE(solved->constrained) << c.name;
        EXPECT_DOUBLE_EQ(solved->plane.slope, c.slope) << c.name;
        EXPECT_NEAR(solved->plane.origin_y, c.origin_y, 1e-12) << c.name;
    }
}

TEST(BeamSolver, AGroupWhoseWrittenStemsCrossLaysItsBeamOnTheSideMostStemsPointTo) {
    // Up stems from G4, G4 and A4 and a stem down from the B4 just above them, as a score may write them: a beam
    // between the two sides would run through the heads. It lies above them all, rising with the notes, every stem
    // reaching it at least 3.5 above its heads.
    const std::vector members{member(0, 0, 2, false, "b"), member(1, 2, 2, false, "c"), member(2, 4, 3, false, "c"),
                              member(3, 6, 4, true, "e")};
    const auto solved = solve_beam_group_with_hint(members, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(solved->constrained);
    EXPECT_LT(solved->plane.slope, 0.0);
    double shortest_excess = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const double excess = members[i].head_bounds.min_y - 3.5 - solved->stem_tips->at(i).y;
        EXPECT_GE(excess, -1e-9) << i;
        shortest_excess = std::min(shortest_excess, excess);
    }
    EXPECT_NEAR(shortest_excess, 0.0, 1e-9) << "no higher than the stems need";
}

TEST(BeamSolver, AKneedGroupWithRoomKeepsEveryStemLong) {
    const std::vector members{member(0, 0, 8, true, "b"), member(1, 3, -8, false, "e")};
    BeamPlane plane{members[0].stem_x, 0.0, 0.2};
    EXPECT_TRUE(enforce_minimum_stems(3.5, plane, members));
    EXPECT_FALSE(beam_plane_lock_failure(members, {}, kStyle, plane, kStroke).has_value());
}

TEST(BeamSolver, RefusesGroupsWithNothingToDrawAndUnusableStrokes) {
    EXPECT_FALSE(solve_beam_group_with_hint({}, {}, kStyle, std::nullopt, kStroke));
    const std::vector begin_only{member(0, 0, 0, false, "b")};
    EXPECT_FALSE(solve_beam_group_with_hint(begin_only, {}, kStyle, std::nullopt, kStroke));
    const std::vector hook{member(0, 0, 0, false, "f")};
    EXPECT_TRUE(solve_beam_group_with_hint(hook, {}, kStyle, std::nullopt, kStroke));
    const std::vector pair{member(0, 0, 0, false, "b"), member(1, 3, 0, false, "e")};
    EXPECT_FALSE(solve_beam_group_with_hint(pair, {}, kStyle, std::nullopt, {0.0, 0.25}));
    EXPECT_FALSE(solve_beam_group_with_hint(pair, {}, kStyle, std::nullopt, {0.5, -0.1}));
    EXPECT_FALSE(
        solve_beam_group_with_hint(pair, {}, kStyle, std::nullopt, {std::numeric_limits<double>::infinity(), 0.25}));
    EXPECT_TRUE(solve_beam_group_with_hint(pair, {}, kStyle, std::nullopt, {0.5, -0.0}));
}

TEST(BeamSolver, ClimbsClearOfObstaclesStepByStep) {
    const std::vector members{member(0, 0, 0, false, "b"), member(1, 3, 0, false, "e")};
    const auto free = solve_beam_group_with_hint(members, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(free);
    // A bar across the beam's path, as a high note of another voice would be.
    const std::vector obstacles{box(0.5, -0.5, 4.0, 0.2)};
    const auto solved = solve_beam_group_with_hint(members, obstacles, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(solved);
    EXPECT_GE(solved->obstacle_iterations, 1);
    EXPECT_FALSE(solved->constrained);
    EXPECT_LT(solved->plane.origin_y, free->plane.origin_y);
    // Clear by the beam-obstacle clearance: the beam's lower edge stands 0.25 above the bar.
    EXPECT_NEAR(solved->plane.origin_y + 0.25, -0.5 - 0.25, 1e-6);
    EXPECT_FALSE(beam_plane_lock_failure(members, obstacles, kStyle, solved->plane, kStroke).has_value());
}

TEST(BeamSolver, GivesUpOnObstaclesItCannotClear) {
    // The minimum-stem step pulls a tight kneed group back to the middle of its window after every shift.
    const std::vector members{member(0, 0, 8, true, "b"), member(1, 2, 4, false, "e")};
    const std::vector obstacles{box(0.0, 0.0, 3.5, 2.0)};
    const auto solved = solve_beam_group_with_hint(members, obstacles, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(solved->constrained);
    EXPECT_EQ(solved->obstacle_iterations, 64);
}

TEST(BeamSolver, TakesAUsableHintAsItStands) {
    const std::vector members{member(0, 0, 0, false, "b"), member(1, 3, 2, false, "e")};
    const BeamPlane hint{members[0].stem_x, -2.0, 0.1};
    const auto hinted = solve_beam_group_with_hint(members, {}, kStyle, hint, kStroke);
    ASSERT_TRUE(hinted);
    EXPECT_EQ(hinted->plane.origin_y, -2.0);
    EXPECT_EQ(hinted->plane.slope, 0.1);
    // A hint with a value that is not finite is ignored.
    const BeamPlane broken{members[0].stem_x, std::nan(""), 0.0};
    const auto ignored = solve_beam_group_with_hint(members, {}, kStyle, broken, kStroke);
    const auto plain = solve_beam_group_with_hint(members, {}, kStyle, std::nullopt, kStroke);
    ASSERT_TRUE(ignored && plain);
    EXPECT_EQ(ignored->plane.origin_y, plain->plane.origin_y);
    // A hint whose beams would touch an obstacle gives nothing, although no stem is too short.
    const std::vector obstacles{box(0.5, -1.6, 4.0, -1.0)};
    EXPECT_FALSE(solve_beam_group_with_hint(members, obstacles, kStyle, hint, kStroke));
}

TEST(BeamSolver, ThePlaneAloneIsTheOneTheFullSolveSettlesOn) {
    struct Case {
        std::vector<BeamMember> members;
        std::vector<shape::EngravingShape> obstacles;
    };
    const std::vector<Case> cases{
        {{member(0, 0, 0, false, "b"), member(1, 3, 2, false, "e")}, {}},
        {{member(0, 0, 0, false, "bb"), member(1, 3, 0, false, "ee")}, {box(0.5, -0.5, 4.0, 0.2)}},
        {{member(0, 0, 8, true, "b"), member(1, 2, 4, false, "e")}, {box(0.0, 0.0, 3.5, 2.0)}},
        {{member(0, 0, 0, false, "b")}, {}},
    };
    for (const Case& c : cases) {
        const auto full = solve_beam_group_with_hint(c.members, c.obstacles, kStyle, std::nullopt, kStroke);
        const auto plane = solve_beam_plane(c.members, c.obstacles, kStyle, kStroke);
        ASSERT_EQ(plane.has_value(), full.has_value());
        if (full) {
            EXPECT_EQ(plane->plane.origin_y, full->plane.origin_y);
            EXPECT_EQ(plane->plane.slope, full->plane.slope);
            EXPECT_EQ(plane->constrained, full->constrained);
        }
    }
}

TEST(BeamPlaneLockFailure, ChecksFinitenessThenStemsThenObstacles) {
    const std::vector members{member(0, 0, 0, false, "b"), member(1, 3, 0, false, "e")};
    const std::vector obstacles{box(0.0, -1.0, 5.0, 4.0)};
    EXPECT_EQ(beam_plane_lock_failure(members, obstacles, kStyle, {0.0, std::nan(""), 0.0}, kStroke),
              BeamPlaneLockFailure::NotFinite);
    EXPECT_EQ(beam_plane_lock_failure(members, obstacles, kStyle, {0.0, 1.0, 0.0}, kStroke),
              BeamPlaneLockFailure::MinimumStemLength);
    EXPECT_EQ(beam_plane_lock_failure(members, obstacles, kStyle, {0.0, -0.5, 0.0}, kStroke),
              BeamPlaneLockFailure::ObstacleClearance);
    EXPECT_FALSE(beam_plane_lock_failure(members, {}, kStyle, {0.0, -0.5, 0.0}, kStroke).has_value());
}

// The beams drawn along the plane, with the notes they span.
std::vector<ResolvedBeam> beams_along(std::span<const BeamMember> members, const BeamPlane& plane) {
    return resolved_beams(members, draw_beams(members, plane, kDrawing));
}

// Corner y of a beam: its top at the start and at the end.
double start_top(const ResolvedBeam& beam) {
    return beam.polygon->at(0).y;
}
double end_top(const ResolvedBeam& beam) {
    return beam.polygon->at(1).y;
}

TEST(BeamPolygons, SecondaryBeamsLieOnTheNoteheadSide) {
    for (const bool down : {false, true}) {
        const std::vector members{member(0, 0, 4, down, "b"), member(1, 2, 4, down, "cb"), member(2, 4, 4, down, "ee")};
        const BeamPlane plane{members[0].stem_x, 0.0, 0.0};
        const auto beams = beams_along(members, plane);
        ASSERT_EQ(beams.size(), 2u);
        EXPECT_EQ(beams[0].level, 1);
        EXPECT_EQ(beams[0].sources->size(), 3u);
        EXPECT_EQ(beams[1].level, 2);
        EXPECT_EQ(beams[1].source, members[1].source);
        EXPECT_EQ(beams[1].polygon->at(0).x, members[1].stem_x);
        EXPECT_DOUBLE_EQ(start_top(beams[1]) - start_top(beams[0]), down ? -0.75 : 0.75);
        EXPECT_TRUE(beam_composite_shape(draw_beams(members, plane, kDrawing)).has_value());
    }
}

TEST(BeamPolygons, HooksAndMarksWithoutPartners) {
    const auto drawn = [](std::vector<BeamMember> members) {
        return beams_along(members, {members[0].stem_x, 0.0, 0.0});
    };
    // Dotted eighth then 16th: a backward hook ending one staff space left of the 16th's stem.
    const auto hooked = drawn({member(0, 0, 4, false, "b"), member(1, 3, 4, false, "ek")});
    ASSERT_EQ(hooked.size(), 2u);
    EXPECT_EQ(hooked[1].polygon->at(1).x, hooked[1].polygon->at(0).x - 1.0);
    EXPECT_EQ(hooked[1].sources->size(), 1u);
    // A continue with no begin before it starts at the first member; an end with no open beam joins its neighbour.
    const auto opened = drawn({member(0, 0, 4, false, "c"), member(1, 2, 4, false, "e")});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].sources->size(), 2u);
    const auto joined =
        drawn({member(0, 0, 4, false, "b-"), member(1, 2, 4, false, "ce"), member(2, 4, 4, false, "e")});
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[1].sources->front(), SourceId{.event = 0});
    // A begin followed by a member without a mark at its level draws nothing at that level.
    const auto dropped = drawn({member(0, 0, 4, false, "bb"), member(1, 2, 4, false, "e")});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].level, 1);
}

TEST(BeamPolygons, ARepeaterClosesTheOpenBeamAndDrawsAHook) {
    auto members =
        std::vector{member(0, 0, 4, false, "bb"), member(1, 2, 4, false, "cb"), member(2, 4, 4, false, "ee")};
    auto connections = *members[1].connections;
    connections[1].repeater = true;
    members[1].connections = shape::share(std::move(connections));
    const auto beams = beams_along(members, {members[0].stem_x, 0.0, 0.0});
    // Level 1 over all three, the level-2 hook at the middle stem pointing forward, the level-2 beam of the first
    // stem dropped, and the lone level-2 end of the last stem joining its neighbour.
    ASSERT_EQ(beams.size(), 3u);
    EXPECT_EQ(beams[1].level, 2);
    EXPECT_EQ(beams[1].polygon->at(1).x, members[1].stem_x + 1.0);
    EXPECT_EQ(beams[2].sources->size(), 2u);
}

TEST(BeamPolygons, FeatheredBeamsSpreadFromThePrimary) {
    auto members = std::vector{member(0, 0, 4, false, "bbb"), member(1, 4, 4, false, "eee")};
    auto connections = *members[0].connections;
    connections[2].fan = BeamFan::Accel;
    members[0].connections = shape::share(std::move(connections));
    const auto beams = beams_along(members, {members[0].stem_x, 0.0, 0.0});
    ASSERT_EQ(beams.size(), 3u);
    EXPECT_DOUBLE_EQ(start_top(beams[2]) - start_top(beams[0]), 1.5);
    EXPECT_DOUBLE_EQ(end_top(beams[2]) - end_top(beams[0]), 1.5 + 0.7 * 0.75);
}

TEST(BeamPolygons, AnEndOnTheFirstStemDrawsNoBeamOfOneStem) {
    // Level 2 ends on the first stem with nothing before it: no zero-length beam that would spoil the group.
    const std::vector members{member(0, 0, 4, false, "be"), member(1, 2, 4, false, "e")};
    const auto beams = beams_along(members, {members[0].stem_x, 0.0, 0.0});
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_TRUE(beam_composite_shape(draw_beams(members, {members[0].stem_x, 0.0, 0.0}, kDrawing)).has_value());
}

}  // namespace
}  // namespace stavel_layout::beams
