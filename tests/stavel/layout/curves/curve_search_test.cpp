#include <gtest/gtest.h>

#include <map>

#include "curve_fixtures.h"
#include "stavel/layout/curves/endpoint_functions.h"
#include "stavel/layout/curves/solve_curve.h"

namespace stavel_layout::curves {
namespace {

using testing::box;
using testing::curve;
using testing::end_at;
using testing::font_defaults;
using testing::obstacle;

const style::LayoutStyle kStyle{};

TEST(CurveSearch, UnobstructedTieTakesItsFirstCandidatesAtOnce) {
    const CurveInput tie =
        curve(false, false, end_at({{1.3, 2.5}, {1.2, 2.8}}, {1, 1}), end_at({{4.9, 2.5}, {5.0, 2.8}}, {2, 2}));
    const auto solution = solve_curve(tie, {}, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_EQ(solution->trials, 0);
    EXPECT_EQ(solution->start_point, (Point{1.3, 2.5}));
    EXPECT_EQ(solution->end_point, (Point{4.9, 2.5}));
    EXPECT_GT(solution->shape.bounds().max_y, 2.5 + 0.75 * 0.55);  // a tie below bends down by its nominal height
}

TEST(CurveSearch, SlurOverAHighMiddleNoteClearsItsHeadsAndStems) {
    // Three stem-down notes, the middle one two and a half spaces higher; the slur lies above them.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(0.0, 3.0, 1.2, 4.0)), obstacle(2, box(0.0, 3.5, 0.12, 7.0)),
        obstacle(3, box(4.0, 0.5, 5.2, 1.5)), obstacle(4, box(4.0, 1.0, 4.12, 4.5)),
        obstacle(5, box(8.0, 3.0, 9.2, 4.0)), obstacle(6, box(8.0, 3.5, 8.12, 7.0)),
    };
    const CurveInput slur =
        curve(true, true, end_at({{1.0, 2.8}, {1.2, 3.5}}, {1, 1}), end_at({{8.2, 2.8}, {8.0, 3.5}}, {5, 5}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    const std::vector<CurveObstacle> middle_and_stems = {obstacles[1], obstacles[2], obstacles[3], obstacles[5]};
    EXPECT_TRUE(testing::keeps_clear(solution->shape, middle_and_stems, kStyle.slur_obstacle));
    EXPECT_LT(solution->shape.bounds().min_y, 0.5 - kStyle.slur_obstacle);
}

TEST(CurveSearch, AnotherCurveThatCannotBeClearedIsIgnoredAndTheResultUncertified) {
    // A flattened curve lying over the whole span, far higher than any slur may rise.
    const Cubic wall{Point{-5, -40}, Point{0, -40}, Point{10, -40}, Point{15, -40}};
    const auto wall_shape = paint_ribbon_shape(*styled_ribbons(wall, {}, 1.0, 90.0, 90.0, false));
    ASSERT_TRUE(wall_shape.has_value());
    const std::vector<CurveObstacle> obstacles = {obstacle(7, *wall_shape)};
    const CurveInput slur = curve(true, true, end_at({{1.0, 2.8}}, {1}), end_at({{8.2, 2.8}}, {5}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_TRUE(solution->uncertified);
}

TEST(CurveSearch, RefusesWhatItCannotShape) {
    metrics::EngravingDefaults even = font_defaults();
    even.tie_midpoint_thickness = even.tie_endpoint_thickness;
    const CurveInput tie = curve(false, true, end_at({{1.0, 2.0}}), end_at({{5.0, 2.0}}));
    EXPECT_FALSE(solve_curve(tie, {}, even, kStyle).has_value());

    CurveInput tiny = tie;
    tiny.staff_scale = 0.0;
    EXPECT_FALSE(solve_curve(tiny, {}, font_defaults(), kStyle).has_value());

    // Candidates that do not run left to right form no pair.
    const CurveInput backwards = curve(false, true, end_at({{5.0, 2.0}}), end_at({{5.0, 2.0}}));
    EXPECT_FALSE(solve_curve(backwards, {}, font_defaults(), kStyle).has_value());
}

TEST(CurveSearch, TieEndShiftsLeftOfAnEndSideStem) {
    // A stem just inside the tie's end: the tie's end moves left instead of the arc rising over it.
    const std::vector<CurveObstacle> obstacles = {obstacle(9, box(4.6, 1.0, 4.72, 2.6), CurveObstacleRouting::EndSide)};
    const CurveInput tie = curve(false, true, end_at({{1.3, 2.5}}, {1}), end_at({{4.9, 2.5}}, {2}));
    const auto solution = solve_curve(tie, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_LT(solution->end_point.x, 4.6);
    EXPECT_EQ(solution->end_point.y, 2.5);
}

// The coherent endpoint trial asks only whether the forced pair wins the search, and searches the other pairs only
// as far as that question needs; its answer must be the full search's whenever that lies on the pair, certified.
TEST(CurveSearch, ForcedPairSearchAnswersAsTheFullSearch) {
    const std::vector<CurveObstacle> notes = {
        obstacle(1, box(0.0, 3.0, 1.2, 4.0)),
        obstacle(2, box(4.0, 0.5, 5.2, 1.5)),
        obstacle(3, box(4.0, 1.0, 4.12, 4.5)),
        obstacle(4, box(8.0, 3.0, 9.2, 4.0)),
    };
    struct Case {
        std::vector<Point> starts;
        std::vector<Point> ends;
        std::vector<CurveObstacle> obstacles;
    };
    const std::vector<Case> cases = {
        // Unobstructed: the first pair is perfect, so a later forced pair never wins.
        {{{1.0, 2.8}, {1.2, 3.5}}, {{8.2, 2.8}, {8.0, 3.5}}, {}},
        // A high middle note: every pair must be repaired, and the cheapest certified pair decides.
        {{{1.0, 2.8}, {1.2, 3.5}, {0.6, 2.0}}, {{8.2, 2.8}, {8.0, 3.5}, {8.6, 2.0}}, notes},
        // The forced pair alone starts above the middle note's stem.
        {{{1.0, 3.2}, {4.3, -1.0}}, {{8.2, 3.2}, {8.0, 3.5}, {7.0, -1.0}}, notes},
    };
    int won = 0;
    int lost = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const CurveInput slur = curve(true, true, end_at(c.starts), end_at(c.ends));
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            for (std::size_t j = 0; j < c.ends.size(); ++j) {
                const CurveForcedPair forced{i, j};
                auto full =
                    solve_curve_with_shape_search_and_pair(slur, c.obstacles, font_defaults(), kStyle, {}, forced);
                if (full && (full->start_index != i || full->end_index != j || full->uncertified)) {
                    full.reset();
                }
                auto held = solve_curve_with_coherent_endpoint_pair(slur, c.obstacles, font_defaults(), kStyle, i, j);
                ASSERT_EQ(held.has_value(), full.has_value()) << k << " " << i << " " << j;
                (held ? won : lost) += 1;
                if (i + 1 == c.starts.size() && j + 1 == c.ends.size()) {
                    // The same question for the last pair, told what the plain search of the other pairs found.
                    const CurveInput plain = curve(true, true, end_at({c.starts.begin(), c.starts.end() - 1}),
                                                   end_at({c.ends.begin(), c.ends.end() - 1}));
                    CurveSearchSummary summary;
                    (void)solve_curve_with_shape_search_and_pair(plain, c.obstacles, font_defaults(), kStyle, {},
                                                                 std::nullopt, &summary);
                    const auto told = solve_curve_with_coherent_endpoint_pair(slur, c.obstacles, font_defaults(),
                                                                              kStyle, i, j, &summary);
                    ASSERT_EQ(told.has_value(), full.has_value()) << k;
                    if (told) {
                        EXPECT_EQ(told->ribbon, full->ribbon) << k;
                    }
                }
                if (held) {
                    EXPECT_EQ(held->ribbon, full->ribbon) << k << " " << i << " " << j;
                    EXPECT_EQ(held->trials, full->trials) << k << " " << i << " " << j;
                }
            }
        }
    }
    EXPECT_GT(won, 0);
    EXPECT_GT(lost, 0);
}

TEST(CurveSearch, SlurEndsLeaveTheLinesOfTheirOwnStaff) {
    // d = line thickness / 2 + 0.175 = 0.24 with the test font; lines lie at the staff top plus whole staff spaces.
    struct Case {
        const char* what;
        bool above;
        double scale;
        std::optional<double> start_top, end_top;
        double start_y, end_y;        // where the search leaves the ends
        double want_start, want_end;  // where the finish puts them
    };
    const Case cases[] = {
        {"on the second line of a staff lower down: moves under it", false, 1.0, 0.5, 0.5, 2.5, 2.5, 2.74, 2.74},
        {"in the middle of a space: stays", false, 1.0, 0.5, 0.5, 2.0, 3.0, 2.0, 3.0},
        {"an upward curve just below a line: moves over it", true, 1.0, 10.25, 10.25, 11.3, 12.2, 11.01, 12.01},
        {"each end in its own staff", false, 1.0, 0.5, 10.0, 1.5, 12.5, 1.74, 12.5},
        {"a small staff counts its own spaces", false, 0.75, 0.5, 0.5, 2.0, 2.0, 2.18, 2.18},
        {"beyond the outer lines: stays", false, 1.0, 0.5, 0.5, 5.0, -0.5, 5.0, -0.5},
        {"no staff: stays", false, 1.0, std::nullopt, std::nullopt, 2.0, 3.0, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurveInput slur = curve(true, c.above, end_at({{1.0, c.start_y}}), end_at({{7.0, c.end_y}}));
        slur.staff_scale = c.scale;
        slur.start.staff_top = c.start_top;
        slur.end.staff_top = c.end_top;
        const auto solution = solve_curve(slur, {}, font_defaults(), kStyle);
        ASSERT_TRUE(solution.has_value());
        EXPECT_NEAR(solution->start_point.y, c.want_start, 1e-9);
        EXPECT_NEAR(solution->end_point.y, c.want_end, 1e-9);
        EXPECT_DOUBLE_EQ(solution->start_point.x, 1.0);
        EXPECT_DOUBLE_EQ(solution->end_point.x, 7.0);
    }
}

TEST(CurveSearch, SlurEndsStayOverTheirNotesWhenAHighBeamStandsBesideTheEnd) {
    // A long slur above two stem-down notes; just before the end note a steep beam of two stem-up notes stands high
    // above the staff, and a flagged stem rises in the middle. The end may lift over the beam but stays over its own
    // note instead of creeping inward, where it would read as belonging to another note; the start, with nothing
    // beside it, stays near its note.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(-1.0, 1.0, 0.2, 2.0)),     obstacle(2, box(-1.0, 1.5, -0.88, 5.0)),
        obstacle(3, box(8.0, 2.0, 9.2, 3.0)),      obstacle(4, box(9.08, -1.6, 9.2, 2.5)),
        obstacle(5, box(9.2, -1.6, 10.0, 0.0)),    obstacle(6, box(11.0, 1.0, 12.2, 2.0)),
        obstacle(7, box(12.08, -2.8, 13.6, -1.7)), obstacle(8, box(13.48, -2.2, 13.6, 3.0)),
        obstacle(9, box(15.5, 1.5, 16.7, 2.5)),    obstacle(10, box(15.5, 2.0, 15.62, 5.5)),
    };
    const CurveInput slur = curve(true, true, end_at({{0.0, 1.2}}, {1}), end_at({{15.6, 1.7}}, {9}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_LE(solution->start_point.x, 0.5);
    EXPECT_GE(solution->end_point.x, 15.6 - 0.5);
    EXPECT_GT(solution->start_point.y, 1.2 - 1.0) << "the start lifts by less than a staff space";
    EXPECT_LT(solution->end_point.y, 1.7 - 2.0) << "the end lifts over the beam";
    EXPECT_TRUE(testing::keeps_clear(solution->shape, {obstacles[6], obstacles[7]}, kStyle.slur_obstacle));
}

TEST(CurveSearch, SlurThatCannotClearAnObstacleBesideItsStartKeepsItsEndAtItsNote) {
    // A stem far taller than any slur may rise, just after the start note: the search lifts both ends as far as it
    // may and still touches it, but the end, with nothing beside it, has no reason to hang in the air.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(-1.0, 1.0, 0.2, 2.0)),
        obstacle(2, box(1.4, -30.0, 1.52, 3.0)),
        obstacle(3, box(15.5, 1.5, 16.7, 2.5)),
    };
    const CurveInput slur = curve(true, true, end_at({{0.0, 1.2}}, {1}), end_at({{15.6, 1.7}}, {3}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_TRUE(solution->uncertified);
    EXPECT_LT(solution->start_point.y, 1.2 - 2.0);
    EXPECT_GT(solution->end_point.y, 1.7 - 1.0);
}

TEST(CurveSearch, SlurRisesFromItsOwnNoteOverTheNextNotesAccidental) {
    // Three stem-down notes a step apart; the second one's flat stands just after the first head and higher than it.
    // The slur's start rises over its own note instead of sliding along onto the flat.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(0.0, 6.82, 1.3, 7.88)),    obstacle(2, box(2.8, 6.32, 4.1, 7.38)),
        obstacle(3, box(2.75, 7.02, 2.85, 11.61)), obstacle(4, box(1.51, 5.04, 2.32, 7.55)),
        obstacle(5, box(2.45, 6.77, 2.81, 6.93)),  obstacle(6, box(4.1, 6.77, 4.45, 6.93)),
        obstacle(7, box(5.6, 5.82, 6.9, 6.88)),    obstacle(8, box(5.55, 6.52, 5.65, 10.38)),
        obstacle(9, box(5.25, 6.77, 5.71, 6.93)),
    };
    const CurveInput slur = curve(true, true, end_at({{1.269, 7.034}, {1.274, 7.35}}, {1, 1}),
                                  end_at({{5.882, 6.034}, {5.637, 6.35}}, {7, 7}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_LE(solution->start_point.x, 1.274) << "the start stays over its own note";
    EXPECT_TRUE(testing::keeps_clear(solution->shape, {obstacles[3]}, kStyle.slur_obstacle));
}

TEST(CurveSearch, SlurContinuationRisesAtTheSystemEdgeOverTheFirstNotesMarks) {
    // The last piece of a long slur that began low: its free start at the system's edge lies below the first note,
    // a high one with an accidental before it and an accent above. The start rises over both, since it hangs over no
    // note of its own.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(1.58, 5.24, 2.88, 6.3)),    obstacle(2, box(1.53, 5.94, 1.63, 9.27)),
        obstacle(3, box(0.4, 4.47, 1.08, 7.06)),    obstacle(4, box(3.18, 5.57, 3.58, 5.97)),
        obstacle(5, box(1.38, 3.93, 2.82, 4.87)),   obstacle(6, box(15.53, 8.24, 16.83, 9.3)),
        obstacle(7, box(14.35, 7.43, 15.33, 10.1)), obstacle(8, box(31.71, 7.74, 33.01, 8.8)),
    };
    CurveInput slur = curve(true, true, end_at({{0.0, 7.393}}), end_at({{31.996, 7.954}, {31.751, 8.27}}, {8, 8}));
    slur.is_segment = true;
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_TRUE(testing::keeps_clear(solution->shape, {obstacles[2], obstacles[4]}, kStyle.slur_obstacle));
}

TEST(CurveSearch, ShortSlurEndsBesideItsNoteOverAnotherVoicesRest) {
    // A slur below from A flat to C flat a third higher, with stems up: the flat stands between the heads, the upper
    // note's ledger line reaches out before its head and another voice's rest lies below it. The end draws in off the
    // ledger line and stays at its note instead of dropping onto the rest.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(0.38, 2.86, 1.68, 3.92)),   obstacle(2, box(1.63, -2.75, 1.73, 3.22)),
        obstacle(3, box(3.17, 1.86, 4.47, 2.92)),   obstacle(4, box(1.88, 0.57, 2.69, 3.09)),
        obstacle(5, box(2.82, 2.30, 3.18, 2.46)),   obstacle(6, box(3.17, 4.57, 4.28, 6.40)),
        obstacle(7, box(1.68, -4.39, 7.27, -2.50)),
    };
    const CurveInput slur = curve(true, false, end_at({{1.404, 3.703}, {1.647, 3.383}}, {1, 1}),
                                  end_at({{3.211, 2.703}, {3.208, 2.383}}, {3, 3}));
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_LT(solution->end_point.y, 2.703 + 1.0) << "the end stays at its note";
    EXPECT_TRUE(testing::keeps_clear(solution->shape, {obstacles[5]}, kStyle.slur_obstacle));
}

TEST(CurveSearch, SlurAcrossStavesPassesBelowAStemWhenABeamHoldsItsArchDown) {
    // A slur below between two staves, its ends locked: a stem near the start that the slur would clear more cheaply
    // over its top, and a beam in the middle that the slur can clear only by sinking; lowering the arch for the stem
    // brings the slur back into the beam, so the slur passes below both.
    const std::vector<CurveObstacle> obstacles = {
        obstacle(1, box(3.0, 0.5, 3.12, 1.8)),
        obstacle(2, box(5.5, 0.2, 6.5, 1.2)),
    };
    CurveInput slur = curve(true, false, end_at({{0.0, 0.0}}), end_at({{12.0, 0.0}}));
    slur.endpoints_locked = true;
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(solution.has_value());
    EXPECT_FALSE(solution->uncertified);
    EXPECT_TRUE(testing::keeps_clear(solution->shape, obstacles, kStyle.slur_obstacle));
    EXPECT_GT(solution->shape.bounds().max_y, 1.8 + kStyle.slur_obstacle);
}

TEST(CurveSearch, SlurAcrossStavesKeepsItsNaturalArchWhenOnlyItsLockedEndMeetsAnObstacle) {
    // A ledger line of the last note crosses the end of a slur whose ends are locked: no arch can move the end off
    // it, so the slur keeps the arch it started with instead of one raised in vain.
    const std::vector<CurveObstacle> obstacles = {obstacle(1, box(11.7, -0.2, 12.3, 0.2))};
    CurveInput slur = curve(true, false, end_at({{0.0, 0.0}}), end_at({{12.0, 0.0}}));
    slur.endpoints_locked = true;
    const auto natural = solve_curve(slur, {}, font_defaults(), kStyle);
    const auto solution = solve_curve(slur, obstacles, font_defaults(), kStyle);
    ASSERT_TRUE(natural.has_value());
    ASSERT_TRUE(solution.has_value());
    EXPECT_TRUE(solution->uncertified);
    EXPECT_EQ(solution->end_point, (Point{12.0, 0.0}));
    EXPECT_DOUBLE_EQ(solution->shape.bounds().max_y, natural->shape.bounds().max_y);
}

TEST(CurveSearch, SlurHeightCap) {
    EXPECT_DOUBLE_EQ(slur_arc_height_cap(2.0, 40.0, 1.0), 3.0);
    EXPECT_DOUBLE_EQ(slur_arc_height_cap(1.0, 10.0, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(slur_arc_height_cap(2.0, 3.0, 1.0), 3.0);
}

TEST(CurveEndpointFunctions, NominalTieHeightFollowsItsSpan) {
    struct Case {
        double span;
        double extra;
        double height;
    };
    for (const Case c : {Case{2.0, 0.0, 0.55}, Case{20.0, 0.0, 1.35}, Case{10.0, -0.2, 1.4}}) {
        CurveInput tie = curve(false, true, end_at({{0.0, 0.0}}), end_at({{c.span, 0.0}}));
        tie.extra_height = c.extra;
        const auto shape = nominal_tie_shape(tie, {0, 0}, {c.span, 0}, 0.0001, 0.0002);
        ASSERT_TRUE(shape.has_value());
        // The arc of controls raised by h reaches 0.75 h.
        EXPECT_NEAR(-shape->bounds().min_y, 0.75 * c.height, 0.01) << c.span;
    }
    const CurveInput tie = curve(false, true, end_at({{0.0, 0.0}}), end_at({{0.0, 0.0}}));
    EXPECT_FALSE(nominal_tie_shape(tie, {0, 0}, {0, 0}, 0.1, 0.2).has_value());
}

TEST(CurveEndpointFunctions, IncomingTieMovesToTheSystemEdgeOnlyFromExactlyItsMargin) {
    CurveInput tie = curve(false, true, end_at({{10.6, 2.5}}), end_at({{14.0, 2.5}}, {3}));
    tie.is_segment = true;
    const auto moved = incoming_tie_boundary_input(tie, {}, font_defaults(), kStyle, 10.0);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->start.candidate(0), (Point{10.0, 2.5}));

    tie.start.candidates = shape::share(std::vector<Point>{{10.6000001, 2.5}});
    EXPECT_FALSE(incoming_tie_boundary_input(tie, {}, font_defaults(), kStyle, 10.0).has_value());
}

TEST(CurveEndpointFunctions, TieStartMovesPastAFlagOnlyWhenItStillStartsBeforeItsEnd) {
    CurveInput tie = curve(false, true, end_at({{0.0, 0.0}, {0.5, 0.0}}, {std::nullopt, 1}),
                           end_at({{4.0, 0.0}, {3.5, 0.0}}, {std::nullopt, 2}));
    const double k = kStyle.tie_obstacle;
    const auto start = flag_aware_tie_start(tie, box(0.3, -1.0, 1.2, -0.1), font_defaults(), kStyle);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, (Point{1.2 + k, 0.0}));
    EXPECT_FALSE(flag_aware_tie_start(tie, box(0.3, -1.0, 3.5 - k, -0.1), font_defaults(), kStyle).has_value())
        << "past the end candidate";
    EXPECT_FALSE(flag_aware_tie_start(tie, box(-1.0, -1.0, 0.4, -0.1), font_defaults(), kStyle).has_value())
        << "a flag beside the arc";
    tie.end.candidates = shape::share(std::vector<Point>{{4.0, 0.0}, {0.5, 0.0}});
    EXPECT_FALSE(flag_aware_tie_start(tie, box(0.3, -1.0, 1.2, -0.1), font_defaults(), kStyle).has_value())
        << "no arc without a span";
    EXPECT_FALSE(tie_endpoint_has_local_corridor(tie, box(0.3, -3.0, 1.2, -2.5), font_defaults(), kStyle));
}

TEST(CurveEndpointFunctions, SolidUpwardSlurSlidesDownItsStemsUnderAMarkBetweenThem) {
    CurveInput slur = curve(true, true, end_at({{0.0, -3.5}}, {1}), end_at({{4.0, -3.5}}, {2}));
    const EngravingShape start_stem = box(-0.06, -3.5, 0.06, 0.0);
    const EngravingShape end_stem = box(3.94, -3.5, 4.06, 0.0);
    const EngravingShape mark = box(1.6, -4.6, 2.4, -4.1);
    const auto moved = coherent_slur_stem_translation(slur, start_stem, end_stem, mark, font_defaults(), kStyle);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->first.x, 0.0);
    EXPECT_EQ(moved->second.x, 4.0);
    EXPECT_GT(moved->first.y, -3.5);
    EXPECT_EQ(moved->first.y, moved->second.y) << "both ends move by the same amount";

    CurveInput below = slur;
    below.above = false;
    CurveInput dashed = slur;
    dashed.line_style.kind = CurveLineKind::Dashed;
    for (const CurveInput& refused : {below, dashed}) {
        EXPECT_FALSE(
            coherent_slur_stem_translation(refused, start_stem, end_stem, mark, font_defaults(), kStyle).has_value());
    }
    const EngravingShape short_stem = box(-0.06, -3.5, 0.06, -3.45);
    EXPECT_FALSE(coherent_slur_stem_translation(slur, short_stem, end_stem, mark, font_defaults(), kStyle).has_value())
        << "an end that would leave its stem";
}

TEST(CurveEndpointFunctions, RetryRoutingsReplaceAllButTheRoutedObstacle) {
    const std::vector<CurveObstacle> first{obstacle(1, box(0, 0, 1, 1), CurveObstacleRouting::Floor),
                                           obstacle(2, box(1, 0, 2, 1), CurveObstacleRouting::Routed),
                                           obstacle(3, box(2, 0, 3, 1), CurveObstacleRouting::Corridor)};
    const std::map<ObjectId, CurveObstacleRouting> retry{{1, CurveObstacleRouting::StartSide},
                                                         {2, CurveObstacleRouting::Local}};
    const auto rerouted = curve_endpoint_retry_obstacles(first, retry);
    ASSERT_EQ(rerouted.size(), 3u);
    EXPECT_EQ(rerouted[0].routing, CurveObstacleRouting::StartSide);
    EXPECT_EQ(rerouted[1].routing, CurveObstacleRouting::Routed);
    EXPECT_EQ(rerouted[2].routing, CurveObstacleRouting::Corridor);
}

}  // namespace
}  // namespace stavel_layout::curves
