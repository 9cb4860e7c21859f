// The beam stages around the scene: entries made from prepared onsets, the obstacles of a group before and inside
// the scene, the groups of one key solved in order with hook groups following their phrase, the pre-pass boxes,
// and the selections staff spacing makes among the beams.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "measure_fixture.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/beams/beam_prepass_memory.h"
#include "stavel/layout/beams/beam_selections.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::beams {
namespace {

using chords::StemDirection;
using prepare::PreparedOnset;
using stavel_model::notation::Beam;
using stavel_model::notation::BeamFan;
using stavel_model::notation::BeamMark;

constexpr double kHeadWidth = 1.18;
constexpr double kStem = 3.5;

shape::EngravingShape box_shape(const shape::Bounds& bounds) {
    return shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds(bounds)));
}

prepare::PreparedGlyph head_glyph() {
    prepare::PreparedGlyph glyph;
    glyph.name = std::make_shared<const std::string>("noteheadBlack");
    glyph.geometry =
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({0.0, -0.5, kHeadWidth, 0.5}));
    glyph.metrics = {{0.0, -0.5}, {kHeadWidth, 0.5}, kHeadWidth};
    glyph.stem_up_se = Point{kHeadWidth, -0.2};
    return glyph;
}

std::vector<Beam> marks(std::string_view letters) {
    std::vector<Beam> result;
    std::uint8_t level = 1;
    for (const char letter : letters) {
        const BeamMark value = letter == 'b'   ? BeamMark::Begin
                               : letter == 'c' ? BeamMark::Continue
                               : letter == 'e' ? BeamMark::End
                               : letter == 'f' ? BeamMark::ForwardHook
                                               : BeamMark::BackwardHook;
        result.push_back({.number = level++, .value = value});
    }
    return result;
}

struct NoteSpec {
    std::uint32_t event = 0;
    Ratio position;
    int staff_position = 4;
    bool down = false;
    std::string_view beams;
    std::uint8_t staff = 0;
    std::uint8_t voice = 1;
    std::size_t measure = 0;
};

// One onset holding one note with its notehead and a stem 3.5 long, in chord coordinates.
PreparedOnset onset(const NoteSpec& spec) {
    const SourceId source{.measure = static_cast<std::uint32_t>(spec.measure),
                          .event = spec.event,
                          .component = stavel_model::identity::ComponentKind::Notehead};
    chords::SimultaneousNoteInput input;
    input.note.beams = marks(spec.beams);
    input.notehead = head_glyph();
    input.source = source;
    input.staff = spec.staff;
    input.voice = spec.voice;
    input.staff_position = spec.staff_position;
    chords::ResolvedNotehead head;
    head.glyph = input.notehead;
    head.source = source;
    head.y = (8.0 - spec.staff_position) / 2.0;
    head.staff = spec.staff;
    head.voice = spec.voice;
    head.stem_down = spec.down;
    const double stem_x = spec.down ? 0.0 : kHeadWidth;
    chords::ResolvedStem stem{.source = source,
                              .start = {stem_x, head.y},
                              .end = {stem_x, head.y + (spec.down ? kStem : -kStem)},
                              .thickness = 0.12,
                              .staff = spec.staff,
                              .voice = spec.voice,
                              .direction = spec.down ? StemDirection::Down : StemDirection::Up};
    chords::PreparedSimultaneous solved;
    solved.noteheads = shape::share(std::vector{head});
    solved.stems = shape::share(std::vector{stem});
    return {.inputs = shape::share(std::vector{input}),
            .solved = std::make_shared<const chords::PreparedSimultaneous>(std::move(solved)),
            .measure = spec.measure,
            .position = spec.position,
            .staff = spec.staff};
}

// One measure 16 staff spaces wide at x 10, a quarter every 4; two staves whose top lines lie 4 and 14 below the
// top of the lane.
std::vector<LayoutMeasure> measures() {
    LayoutMeasure measure;
    measure.x = 10.0;
    measure.width = 16.0;
    measure.anchors = {{Ratio(0, 1), 0.0}, {Ratio(1, 1), 16.0}};
    return {measure};
}

std::vector<lanes::LayoutLane> piano_lane() {
    lanes::LayoutLane lane;
    lane.staff_offsets = {0.0, 10.0};
    lane.top = -4.0;
    return {lane};
}

const style::LayoutStyle kStyle{};
constexpr BeamStroke kStroke{0.5, 0.25};

TEST(BeamSceneEntries, AreMadeForBeamedStemsAtTheirPlaceInTheLane) {
    const std::vector onsets{onset({.event = 0, .position = Ratio(0, 1), .beams = "b"}),
                             onset({.event = 1, .position = Ratio(1, 8), .beams = ""}),
                             onset({.event = 2, .position = Ratio(1, 4), .beams = "e", .voice = 2})};
    const auto lists = prepass_beam_entries(onsets, measures(), piano_lane());
    ASSERT_EQ(lists.size(), 2u);  // voice 1 and voice 2; the unbeamed note makes none
    const BeamSceneEntry& first = lists.at({0, 0, 1}).front();
    EXPECT_EQ(first.stem_object, kNoStemObject);
    EXPECT_EQ(first.stem_join, StemJoin::Estimated);
    EXPECT_DOUBLE_EQ(first.stem_x, 10.0 + kHeadWidth);
    EXPECT_DOUBLE_EQ(first.head_bounds.min_y, 4.0 + 2.0 - 0.5);  // the middle line, 4 below the lane top
    const BeamSceneEntry& second = lists.at({0, 0, 2}).front();
    EXPECT_DOUBLE_EQ(second.stem_x, 10.0 + 4.0 + kHeadWidth);
    // In the scene only stems with an object count, with the join their notehead's anchor gives.
    const auto scene = scene_beam_entries(onsets, measures(), piano_lane(), {{onsets[0].inputs->at(0).source, 7}});
    ASSERT_EQ(scene.size(), 1u);
    EXPECT_EQ(scene.begin()->second.front().stem_object, 7u);
    EXPECT_EQ(scene.begin()->second.front().stem_join, StemJoin::FontAnchor);
}

TEST(BeamPrepassObstacles, AGroupClearsItsNeighboursAndItsOwnNoteheadsButNotItsOwnStems) {
    std::vector onsets{onset({.event = 0, .position = Ratio(0, 1), .beams = "b"}),
                       onset({.event = 1, .position = Ratio(1, 8), .beams = "e"}),
                       onset({.event = 2, .position = Ratio(1, 8), .staff_position = 6, .staff = 1})};
    // A zero-length stem adds nothing.
    auto flat = *onsets[2].solved;
    auto stems = *flat.stems;
    stems[0].end = stems[0].start;
    flat.stems = shape::share(std::move(stems));
    onsets[2].solved = std::make_shared<const chords::PreparedSimultaneous>(std::move(flat));
    const auto obstacles = prepass_obstacles(onsets, measures(), piano_lane(), {});
    EXPECT_EQ(obstacles.at({0, 0, 0}).size(), 4u);  // two heads, two stems
    EXPECT_EQ(obstacles.at({0, 0, 1}).size(), 1u);
    auto lists = prepass_beam_entries(onsets, measures(), piano_lane());
    auto& group = lists.at({0, 0, 1});
    EXPECT_EQ(beam_prepass_group_obstacles(obstacles, group).size(), 2u);
    // A group over both staves gathers both staves' ink.
    group[1].staff = 1;
    EXPECT_EQ(beam_prepass_group_obstacles(obstacles, group).size(), 3u);
}

scene::ObjectKey key(std::uint32_t event, stavel_model::identity::SourceComponent component) {
    return scene::ObjectKey::source({.event = event, .component = component});
}

collision::ObjectOwner owner(std::uint8_t staff, std::optional<std::uint32_t> measure = 0) {
    return {.measure = measure, .staff = staff};
}

ObjectId insert(scene::EngravingSceneBuilder& scene, scene::ObjectKey object_key, collision::ObjectClass object_class,
                collision::ObjectOwner object_owner, const shape::Bounds& bounds) {
    const auto shape = box_shape(bounds);
    return *scene.insert_object(object_key, object_class, object_owner, {shape, shape}, nullptr, {});
}

TEST(BeamSceneObstacleIndex, GathersTheGroupsStavesInSceneOrder) {
    using collision::ObjectClass;
    using stavel_model::identity::ComponentKind;
    auto scene = scene::EngravingSceneBuilder::with_measure_systems({0});
    insert(scene, key(0, ComponentKind::Other), ObjectClass::Staff, owner(0), {0, 0, 20, 4});
    const ObjectId lower =
        insert(scene, key(1, ComponentKind::Notehead), ObjectClass::Notehead, owner(1), {0, 0, 1, 1});
    const ObjectId stem = insert(scene, key(2, ComponentKind::Stem), ObjectClass::Stem, owner(0), {1, -3, 1.1, 0});
    const ObjectId head = insert(scene, key(3, ComponentKind::Notehead), ObjectClass::Notehead, owner(0), {0, 0, 1, 1});
    insert(scene, key(4, ComponentKind::Other), ObjectClass::Other, owner(0, std::nullopt), {0, 0, 1, 1});
    BeamSceneObstacleIndex index;
    index.refresh(scene.objects());
    index.refresh(scene.objects());
    const BeamSceneEntry upper{.stem_object = stem, .staff = 0};
    const BeamSceneEntry below{.stem_object = kNoStemObject, .staff = 1};
    const std::vector group{upper, below};
    const auto obstacles = index.obstacles(scene, group);
    // The lower staff's head, then the group's own head: the staff lines, the own stem and the object without a
    // measure are no obstacles.
    ASSERT_EQ(obstacles.size(), 2u);
    EXPECT_EQ(obstacles[0].bounds(), scene.objects()[lower].shapes.shape.bounds());
    EXPECT_EQ(obstacles[1].bounds(), scene.objects()[head].shapes.shape.bounds());
    // Objects added later are indexed by the next call.
    insert(scene, key(5, stavel_model::identity::SourceComponent::beam(1)), ObjectClass::Beam, owner(0),
           {0, -4, 3, -3});
    EXPECT_EQ(index.obstacles(scene, group).size(), 3u);
}

struct Settled {
    std::vector<std::vector<BeamSceneEntry>> groups;
    std::vector<BeamGroupOutcome> outcomes;
};

Settled solve(const std::vector<PreparedOnset>& onsets, const std::vector<shape::EngravingShape>& obstacles = {},
              const stavel_model::music::TimeSignature& time = stavel_model::music::TimeSignature::simple(4, 4)) {
    auto lists = prepass_beam_entries(onsets, measures(), piano_lane());
    Settled settled;
    solve_key_beam_groups(
        lists.begin()->second, time, kStyle, kStroke, [&](auto) { return obstacles; },
        [&](std::span<const BeamSceneEntry> group, const BeamGroupOutcome& outcome) {
            settled.groups.emplace_back(group.begin(), group.end());
            settled.outcomes.push_back(outcome);
        });
    return settled;
}

TEST(BeamKeyGroups, AHookGroupFollowsThePlaneOfItsPhrase) {
    // An eighth pair rising from E4 to G4, then a lone 16th with a forward hook on F4.
    const auto settled = solve({onset({.event = 0, .position = Ratio(0, 1), .staff_position = 0, .beams = "b"}),
                                onset({.event = 1, .position = Ratio(1, 8), .staff_position = 2, .beams = "e"}),
                                onset({.event = 2, .position = Ratio(1, 4), .staff_position = 1, .beams = "f"})});
    ASSERT_EQ(settled.outcomes.size(), 2u);
    ASSERT_TRUE(settled.outcomes[0].solution && settled.outcomes[1].solution);
    EXPECT_FALSE(settled.outcomes[1].refusal);
    const BeamPlane phrase = settled.outcomes[0].solution->plane;
    const BeamPlane hook = settled.outcomes[1].solution->plane;
    EXPECT_EQ(hook.slope, phrase.slope);
    EXPECT_EQ(hook.origin_y, phrase.origin_y);
    EXPECT_NE(phrase.slope, 0.0);
}

TEST(BeamKeyGroups, AHookGroupSaysWhyItWasBeamedOnItsOwn) {
    using scene::BeamPlaneRefusal;
    const auto refusal = [](const std::vector<PreparedOnset>& onsets) {
        const auto settled = solve(onsets);
        return settled.outcomes.back().refusal;
    };
    const auto pair = [](int position = 0) {
        return std::vector{onset({.event = 0, .position = Ratio(0, 1), .staff_position = position, .beams = "b"}),
                           onset({.event = 1, .position = Ratio(1, 8), .staff_position = position, .beams = "e"})};
    };
    auto far = pair();
    far.push_back(onset({.event = 2, .position = Ratio(3, 4), .beams = "f"}));
    EXPECT_EQ(refusal(far), BeamPlaneRefusal::NoPhraseWithinContextualBeat);
    // A note high above a low phrase's plane would get too short a stem on it.
    auto high = pair();
    high.push_back(onset({.event = 2, .position = Ratio(1, 4), .staff_position = 12, .beams = "f"}));
    EXPECT_EQ(refusal(high), BeamPlaneRefusal::InheritedPlaneTooShortForStems);
    auto fanned = pair();
    fanned.push_back(onset({.event = 2, .position = Ratio(1, 4), .beams = "f"}));
    auto input = fanned[2].inputs->front();
    input.note.beams[0].fan = BeamFan::Accel;
    fanned[2].inputs = shape::share(std::vector{input});
    EXPECT_EQ(refusal(fanned), BeamPlaneRefusal::FanPreventsInheritance);
}

TEST(BeamKeyGroups, AHookBeforeAPhraseWithoutAPlaneSaysSo) {
    // The phrase's two stems stand at one x: its beams have no length, so it is never solved.
    auto onsets = std::vector{onset({.event = 0, .position = Ratio(0, 1), .beams = "f"}),
                              onset({.event = 1, .position = Ratio(1, 8), .beams = "b"}),
                              onset({.event = 2, .position = Ratio(1, 8), .beams = "e"})};
    auto settled = solve(onsets);
    ASSERT_EQ(settled.outcomes.size(), 2u);
    EXPECT_EQ(settled.outcomes[0].refusal, scene::BeamPlaneRefusal::PhraseHadNoPlane);
    EXPECT_FALSE(settled.outcomes[1].solution);
}

TEST(BeamKeyGroups, AHookAfterAPhraseTakesThePlaneThePhraseWasDrawnWith) {
    // A lone 16th with a forward hook, then in the second half an eighth pair on E4 and another lone 16th. Once the
    // first hook is settled, ink appears just above the pair's beam (as that hook's beam might), so the pair is drawn
    // higher than it lay alone when it was solved for its plane; the hook after it follows the beam as drawn.
    const std::vector onsets{onset({.event = 0, .position = Ratio(0, 1), .staff_position = 0, .beams = "f"}),
                             onset({.event = 1, .position = Ratio(1, 2), .staff_position = 0, .beams = "b"}),
                             onset({.event = 2, .position = Ratio(5, 8), .staff_position = 0, .beams = "e"}),
                             onset({.event = 3, .position = Ratio(3, 4), .staff_position = 0, .beams = "f"})};
    auto lists = prepass_beam_entries(onsets, measures(), piano_lane());
    std::vector<BeamGroupOutcome> outcomes;
    solve_key_beam_groups(
        lists.begin()->second, stavel_model::music::TimeSignature::simple(4, 4), kStyle, kStroke,
        [&](auto) {
            return outcomes.empty() ? std::vector<shape::EngravingShape>{}
                                    : std::vector{box_shape({19.0, 3.0, 21.5, 3.6})};
        },
        [&](std::span<const BeamSceneEntry>, const BeamGroupOutcome& outcome) { outcomes.push_back(outcome); });
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[1].solution && outcomes.back().solution);
    EXPECT_FALSE(outcomes.back().refusal);
    const BeamPlane drawn = outcomes[1].solution->plane;
    EXPECT_LT(drawn.origin_y, 4.0 - 0.5) << "above the nominal tips of E4, where the phrase lay alone";
    EXPECT_EQ(outcomes.back().solution->plane.origin_y, drawn.origin_y);
}

TEST(BeamObstacleBoxes, GiveOneBoxPerBeamMeasuredFromItsStaff) {
    prepare::PreparedScore prepared;
    prepared.onsets = {onset({.event = 0, .position = Ratio(0, 1), .beams = "bb"}),
                       onset({.event = 1, .position = Ratio(1, 8), .beams = "ee"}),
                       onset({.event = 2, .position = Ratio(1, 4), .beams = "b", .voice = 2}),
                       onset({.event = 3, .position = Ratio(3, 8), .beams = "e", .voice = 2})};
    prepared.time_signatures = {stavel_model::music::TimeSignature::simple(4, 4)};
    const auto measures_list = measures();
    const auto lanes_list = piano_lane();
    // A bar across the second pair's path, in lane coordinates, as a clef change would stand.
    const std::vector<BaseSymbolObstacle> symbols{{{0, 0, 0}, box_shape({14.5, 2.0, 18.0, 3.0})}};
    const auto& font = beam_testing::leland();
    const auto boxes = beam_obstacle_boxes({prepared, measures_list, lanes_list, symbols, kStyle, font});
    ASSERT_EQ(boxes.size(), 3u);
    const double half = font.engraving_defaults().beam_thickness / 2.0;
    // Stems up 3.5 from the top of noteheads on the middle line end 2 above the staff's top line.
    EXPECT_NEAR(boxes[0].top, -2.0 - half, 1e-9);
    EXPECT_NEAR(boxes[0].bottom, -2.0 + half, 1e-9);
    EXPECT_DOUBLE_EQ(boxes[0].left, 10.0 + kHeadWidth);
    EXPECT_DOUBLE_EQ(boxes[0].right, 12.0 + kHeadWidth);
    EXPECT_GT(boxes[1].top, boxes[0].top);  // the secondary beam, below the primary
    // The second pair climbs clear of the bar by the beam-obstacle clearance.
    EXPECT_NEAR(boxes[2].bottom, 2.0 - 0.25 - 4.0, 1e-6);
    EXPECT_EQ(boxes[2].staff, 0);
}

void expect_same_boxes(const std::vector<BeamObstacleBox>& taken, const std::vector<BeamObstacleBox>& solved) {
    ASSERT_EQ(taken.size(), solved.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].part, solved[i].part) << i;
        EXPECT_EQ(taken[i].staff, solved[i].staff) << i;
        EXPECT_EQ(taken[i].left, solved[i].left) << i;
        EXPECT_EQ(taken[i].right, solved[i].right) << i;
        EXPECT_EQ(taken[i].top, solved[i].top) << i;
        EXPECT_EQ(taken[i].bottom, solved[i].bottom) << i;
    }
}

TEST(BeamObstacleBoxes, PassesAfterTheFirstTakeOnlyTheMeasuresThatReadTheSame) {
    prepare::PreparedScore prepared;
    prepared.onsets = {onset({.event = 0, .position = Ratio(0, 1), .beams = "b"}),
                       onset({.event = 1, .position = Ratio(1, 8), .beams = "e"}),
                       onset({.event = 0, .position = Ratio(0, 1), .beams = "b", .measure = 1}),
                       onset({.event = 1, .position = Ratio(1, 8), .beams = "e", .measure = 1})};
    prepared.time_signatures = {stavel_model::music::TimeSignature::simple(4, 4),
                                stavel_model::music::TimeSignature::simple(4, 4)};
    std::vector<LayoutMeasure> bars = measures();
    bars.push_back(bars.front());
    bars[1].x = 26.0;
    const auto lanes_list = piano_lane();
    std::vector<BaseSymbolObstacle> symbols{{{0, 1, 0}, box_shape({26.5, -1.0, 29.0, 0.0})}};
    const auto& font = beam_testing::leland();
    BeamPrepassMemory memory;
    const auto with_memory = [&] {
        return beam_obstacle_boxes({prepared, bars, lanes_list, symbols, kStyle, font, &memory});
    };
    const auto solved = [&] { return beam_obstacle_boxes({prepared, bars, lanes_list, symbols, kStyle, font}); };
    const auto first = with_memory();
    ASSERT_EQ(first.size(), 2u);
    expect_same_boxes(first, solved());
    expect_same_boxes(with_memory(), first);
    // The second measure moves along the line under its bar, then the bar moves down: each time its beam is solved
    // where it now stands, clear of the bar by the beam-obstacle clearance, and the first measure's is taken as it was.
    bars[1].x = 27.0;
    const auto moved = with_memory();
    expect_same_boxes(moved, solved());
    EXPECT_EQ(moved[0].left, first[0].left);
    EXPECT_NE(moved[1].left, first[1].left);
    EXPECT_NEAR(moved[1].bottom, -1.0 - 0.25 - 4.0, 1e-6);
    symbols.front().shape = box_shape({27.5, 1.0, 31.0, 2.0});
    const auto lowered = with_memory();
    expect_same_boxes(lowered, solved());
    EXPECT_NEAR(lowered[1].bottom, 1.0 - 0.25 - 4.0, 1e-6);
}

}  // namespace
}  // namespace stavel_layout::beams
