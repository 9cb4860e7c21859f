// Direction marks stacked on the skylines of their staves, hairpins shortened at words, and dynamics moved off the
// barline that opens their measure.
#include "stavel/layout/autoplace/skyline_placement.h"

#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/barline_marks.h"
#include "stavel/layout/autoplace/hairpin_trim.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::BoxScene;

SourceId source_of(ComponentKind kind, std::uint32_t measure = 0, std::uint64_t ordinal = 0) {
    SourceId id;
    id.measure = measure;
    id.component = kind;
    id.ordinal = ordinal;
    return id;
}

const shape::Bounds& box_of(const BoxScene& scene, collision::ObjectId id) {
    return scene.builder.objects()[id].shapes.clearance_shape.bounds();
}

void place(BoxScene& scene, SkylinePhase phase = SkylinePhase::BeforeCurves) {
    place_direction_annotations_on_skyline(scene.builder, SkylinePlacementSettings{}, phase,
                                           stavel_layout::testing::leland());
}

TEST(SkylinePlacement, MarksClearTheStaffAndTheNotationButNotEachOther) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    scene.add(ObjectClass::Notehead, {10, 5, 11, 6.2});
    // Overlapping the staff: pushed out of it, its clearance below the bottom line, and no further.
    const auto into_staff = scene.add(ObjectClass::Dynamic, {0, 3, 2, 5}, {}, {}, source_of(ComponentKind::Dynamic));
    // Under a notehead: moved to keep the dynamic clearance below it.
    const auto under_note =
        scene.add(ObjectClass::Dynamic, {10, 6, 12, 7}, {}, {}, source_of(ComponentKind::Dynamic, 0, 1));
    // Two dynamics in one column clear only the notation, never each other.
    const auto first = scene.add(ObjectClass::Dynamic, {20, 5, 22, 6}, {}, {}, source_of(ComponentKind::Dynamic, 0, 2));
    const auto second =
        scene.add(ObjectClass::Dynamic, {20, 5, 22, 6}, {}, {}, source_of(ComponentKind::Dynamic, 0, 3));
    // Words above that touch nothing keep their place.
    const auto words = scene.add(ObjectClass::Text, {30, -4, 34, -2}, {}, {}, source_of(ComponentKind::Expression));
    scene.builder.set_annotation_above(words, true);
    place(scene);

    EXPECT_DOUBLE_EQ(box_of(scene, into_staff).min_y, 4.0 + SkylinePlacementSettings{}.dynamic_clearance);
    EXPECT_NEAR(box_of(scene, under_note).min_y, 6.7, 1e-6);
    EXPECT_DOUBLE_EQ(box_of(scene, first).min_y, 5.0);
    EXPECT_DOUBLE_EQ(box_of(scene, second).min_y, 5.0);
    EXPECT_DOUBLE_EQ(box_of(scene, words).min_y, -4.0);
}

TEST(SkylinePlacement, ADynamicClearsAStemThatEndsBesideIt) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    // Down-stems ending beside the top of a dynamic, as beside the hook of sf: none of their columns holds its ink.
    scene.add(ObjectClass::Stem, {10, 1, 10.1, 6});
    scene.add(ObjectClass::Stem, {20, 1, 20.1, 6});
    const auto near = scene.add(ObjectClass::Dynamic, {10.25, 5.5, 12, 7}, {}, {}, source_of(ComponentKind::Dynamic));
    const auto apart =
        scene.add(ObjectClass::Dynamic, {20.32, 5.5, 22, 7}, {}, {}, source_of(ComponentKind::Dynamic, 0, 1));
    place(scene);

    const SkylinePlacementSettings settings;
    EXPECT_NEAR(box_of(scene, near).min_y, 6.0 + settings.dynamic_clearance, 1e-6)
        << "nearer sideways than the side clearance: cleared as if under the stem";
    EXPECT_DOUBLE_EQ(box_of(scene, apart).min_y, 5.5) << "beyond the side clearance it keeps its place";
}

// Under the staff words stand below every dot and head of their width, even where they touch none, and a dynamic
// below the low notes just beside it.
TEST(SkylinePlacement, MarksUnderTheStaffStandBelowTheNotesAroundThem) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    scene.add(ObjectClass::Articulation, {12, 4.5, 12.3, 4.8});
    const auto words = scene.add(ObjectClass::Text, {10, 4.9, 20, 6}, {}, {}, source_of(ComponentKind::Expression));
    scene.builder.set_annotation_above(words, false);
    scene.add(ObjectClass::Notehead, {25.8, 5.5, 26.8, 6.5});
    const auto dynamic = scene.add(ObjectClass::Dynamic, {28, 5, 30, 6}, {}, {}, source_of(ComponentKind::Dynamic));
    place(scene);

    const SkylinePlacementSettings settings;
    EXPECT_NEAR(box_of(scene, words).min_y, 4.8 + settings.word_clearance, 1e-6);
    EXPECT_NEAR(box_of(scene, dynamic).min_y, 6.5 + settings.dynamic_clearance, 1e-6);
}

// A slanted beam under the staff falls away from the words: its box reaches five spaces below them, but the words
// need only clear its ink where they stand.
TEST(SkylinePlacement, WordsUnderTheStaffClearASlantedBeamByItsInk) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    const auto beam = prepare::stroke_shape({10, 5}, {30, 9}, 0.5);
    ASSERT_TRUE(beam);
    ASSERT_TRUE(scene.builder.insert_object(
        scene::ObjectKey::synthetic({std::nullopt, 0, 0, 99, scene::SyntheticKind::BaseSymbol}), ObjectClass::Beam, {},
        {*beam, *beam}, nullptr, {}));
    const auto words = scene.add(ObjectClass::Text, {10, 4.5, 14, 5.5}, {}, {}, source_of(ComponentKind::Expression));
    scene.builder.set_annotation_above(words, false);
    place(scene);

    // The beam's ink under the words ends near 6.06.
    EXPECT_GT(box_of(scene, words).min_y, 6.06 + SkylinePlacementSettings{}.word_clearance - 0.01);
    EXPECT_LT(box_of(scene, words).min_y, 6.06 + SkylinePlacementSettings{}.word_clearance + 0.01);
}

TEST(SkylinePlacement, AfterTheCurvesOnlyMarksThatMeetOneMove) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    const auto alone = scene.add(ObjectClass::Dynamic, {0, 3, 2, 5}, {}, {}, source_of(ComponentKind::Dynamic));
    scene.add(ObjectClass::Slur, {10, 5, 16, 6});
    const auto under_slur =
        scene.add(ObjectClass::Dynamic, {12, 5.5, 14, 6.5}, {}, {}, source_of(ComponentKind::Dynamic, 0, 1));
    place(scene, SkylinePhase::AfterCurves);

    EXPECT_DOUBLE_EQ(box_of(scene, alone).min_y, 3.0);
    EXPECT_NEAR(box_of(scene, under_slur).min_y, 6.5, 1e-6);
}

TEST(SkylinePlacement, ADynamicInsideAHairpinItIsNotLinkedToMovesClearOfIt) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    // Both marks clear the notehead below the staff, each by its own clearance, and the dynamic then stands inside
    // the hairpin.
    scene.add(ObjectClass::Notehead, {10, 5, 11, 6.2});
    const auto dynamic = scene.add(ObjectClass::Dynamic, {9, 5, 12, 6}, testing::movable(scene::Movement::VerticalOnly),
                                   {}, source_of(ComponentKind::Dynamic));
    const auto hairpin = scene.add(ObjectClass::Hairpin, {4, 5, 20, 6}, testing::movable(scene::Movement::VerticalOnly),
                                   {}, source_of(ComponentKind::Hairpin));
    place(scene);

    const SkylinePlacementSettings settings;
    const shape::Bounds& wedge = box_of(scene, hairpin);
    EXPECT_NEAR(wedge.min_y, 6.2 + settings.hairpin_clearance, 1e-6);
    EXPECT_NEAR(box_of(scene, dynamic).min_y, wedge.max_y + settings.dynamic_clearance, 1e-6);
}

TEST(SkylinePlacement, AHairpinStopsShortOfTheWordsItRunsInto) {
    struct Case {
        shape::Bounds words;
        double start;
        double end;
    };
    const std::vector<Case> cases{
        {{-1, 4.5, 3, 5.5}, 3.5, 10.0},  // words over its start: it starts the gap after them
        {{8, 4.5, 12, 5.5}, 0.0, 7.5},   // words over its end: it ends the gap before them
        {{-1, 4.5, 9, 5.5}, 0.0, 10.0},  // what would remain is shorter than the least length: unchanged
    };
    for (const Case& c : cases) {
        BoxScene scene;
        const std::vector<Point> outline{{0, 4.4}, {10, 4.4}, {10, 5.6}, {0, 5.6}};
        const auto hairpin = scene.add(ObjectClass::Hairpin, {0, 4.4, 10, 5.6});
        ASSERT_TRUE(scene.builder.replace_owned_paint(
            hairpin, std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>>{
                         {scene::PaintLayer::Rule, shape::share(std::vector<Point>(outline))}}));
        scene.add(ObjectClass::Text, c.words, {}, {}, source_of(ComponentKind::Expression));
        trim_hairpin_span(scene.builder, 0.5, 1.5);
        EXPECT_NEAR(box_of(scene, hairpin).min_x, c.start, 1e-9) << c.words.min_x;
        EXPECT_NEAR(box_of(scene, hairpin).max_x, c.end, 1e-9) << c.words.min_x;
    }
}

TEST(BarlineDynamics, ADownbeatDynamicLeavesTheBarlineOfThePreviousMeasure) {
    const auto score = stavel_layout::testing::score_of(
        std::vector<std::string>{"<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>" +
                                     stavel_layout::testing::note("C5", "whole", 16),
                                 "<direction><direction-type><dynamics><f/></dynamics></direction-type></direction>" +
                                     stavel_layout::testing::note("C5", "whole", 16)});
    BoxScene scene;
    const auto barline = [&](std::uint32_t measure, double x, double top, double bottom, scene::SyntheticKind kind) {
        const auto shape = *annotations::bounds_shape({x, top, x + 0.2, bottom});
        return *scene.builder.insert_object(scene::ObjectKey::synthetic({measure, 0, 0, measure, kind}),
                                            ObjectClass::Barline, {measure}, {shape, shape}, nullptr, {});
    };
    barline(0, 10.0, 0, 4, scene::SyntheticKind::Barline);
    // The barline drawn through the gap below the staff opens the measure there too.
    barline(0, 10.0, 4, 10, scene::SyntheticKind::GroupBarline);
    const auto first = scene.add(ObjectClass::Dynamic, {-0.5, 3, 1, 5}, {}, {0}, source_of(ComponentKind::Dynamic));
    const auto second = scene.add(ObjectClass::Dynamic, {9.5, 3, 11, 5}, {}, {1}, source_of(ComponentKind::Dynamic, 1));
    const std::vector<SystemStaffPlacement> placements{{}};
    EXPECT_TRUE(clear_onset_dynamics(scene.builder, nullptr, score, placements, stavel_layout::testing::leland()));
    EXPECT_DOUBLE_EQ(box_of(scene, first).min_x, -0.5);  // the first measure is never moved
    EXPECT_DOUBLE_EQ(box_of(scene, second).min_x, 10.7);
    const auto between =
        scene.add(ObjectClass::Dynamic, {9.5, 6, 11, 7}, {}, {1}, source_of(ComponentKind::Dynamic, 1, 1));
    EXPECT_TRUE(clear_onset_dynamics(scene.builder, nullptr, score, placements, stavel_layout::testing::leland()));
    EXPECT_DOUBLE_EQ(box_of(scene, between).min_x, 10.7);
}

}  // namespace
}  // namespace stavel_layout::autoplace
