// Ties given room by further layout passes: which notes a tie joins, which ties were left without a clear place,
// and that a layout without such ties is kept as it is.
#include <gtest/gtest.h>

#include "stavel/layout/driver/tie_spacing.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/placement/placed_element.h"

namespace stavel_layout::tie_spacing {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

// A unit square with its left edge at x and its lower y at 0, given as both halves of the pair.
// Every object of tie_scene lies on this one row, so only x tells their places apart.
scene::ShapePair box(double x) {
    const auto geometry =
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({x, 0.0, x + 1.0, 1.0}));
    const auto shape = shape::EngravingShape::local(geometry);
    return {shape, shape};
}

// Only the event and the component are set and all other fields keep their defaults, so a notehead
// and a tie made for the same event differ by component alone. That shared event is what links a
// tie to its starting note.
SourceId note_id(std::uint32_t event, ComponentKind component) {
    SourceId id;
    id.event = event;
    id.component = component;
    return id;
}

/// A tie starting on event 0, related to the notes of events 1 and 0 in that order.
scene::EngravingScene tie_scene(bool exhausted) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    collision::ObjectOwner owner;
    owner.measure = 0;
    // Ids follow the order of insertion, so the note of event 1 becomes object 0, the note of
    // event 0 object 1 and the tie object 2. The tests write these ids as plain numbers, so
    // reordering the insertions breaks them.
    const auto second = builder.insert_object(scene::ObjectKey::source(note_id(1, ComponentKind::Notehead)),
                                              collision::ObjectClass::Notehead, owner, box(4.0),
                                              shape::share<scene::Attachment>({}), {});
    const auto first = builder.insert_object(scene::ObjectKey::source(note_id(0, ComponentKind::Notehead)),
                                             collision::ObjectClass::Notehead, owner, box(0.0),
                                             shape::share<scene::Attachment>({}), {});
    const auto tie =
        builder.insert_object(scene::ObjectKey::source(note_id(0, ComponentKind::Tied)), collision::ObjectClass::Tie,
                              owner, box(1.5), shape::share<scene::Attachment>({}), {});
    // EXPECT rather than ASSERT, because ASSERT leaves the function by a bare return, which one
    // that returns a scene cannot do.
    EXPECT_TRUE(first && second && tie);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *second);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *first);
    if (exhausted) {
        // The diagnostic names the tie by its object id. It is the only difference between the two
        // scenes this function can make.
        builder.push_diagnostic(scene::finding::PlacementExhausted{*tie, 128});
    }
    return std::move(builder).finish(std::make_shared<const std::vector<placed::PlacedElement>>(),
                                     shape::share<collision::CollisionRecord>({}));
}

// The scene supplies its objects, relationships and diagnostics; the other three inputs stay
// empty, so a verdict drawn from this evidence rests on the scene alone.
pipeline::PassEvidence evidence(const scene::EngravingScene& scene) {
    return {*scene.objects, *scene.relationships, *scene.diagnostics, {}, {}, {}};
}

// The index lists the notes as 0, 1, the order in which they were related to the tie, yet the tie
// carries event 0, and object 1 is the note of that event. The expected pair is therefore (1, 0),
// which taking the notes in listed order would get wrong. A tie related to a single note yields no
// pair.
TEST(TieSpacing, TieJoinsTheNoteItsIdentityNamesFirst) {
    const auto scene = tie_scene(true);
    std::map<ObjectId, std::vector<ObjectId>> index{{2, {0, 1}}};
    const auto ends = endpoints(*scene.objects, index, 2);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->first, 1u);
    EXPECT_EQ(ends->second, 0u);
    EXPECT_EQ(exhausted_keys(evidence(scene)).size(), 1u);
    EXPECT_FALSE(endpoints(*scene.objects, {{2, {0}}}, 2));
}

// The callback stands for a further layout pass. It raises a flag and fails, so the test sees both
// that no pass was asked for and that the objects handed in come back.
TEST(TieSpacing, LayoutWithoutExhaustedTiesIsKept) {
    pipeline::PipelineOutput output;
    output.scene = tie_scene(false);
    bool relaid = false;
    const auto kept = resolve(
        output, stavel_model::score::Score{}, style::LayoutStyle{},
        [&](const std::vector<spacing::TieSpacingRequirement>&) -> base::Result<pipeline::DraftPass, LayoutError> {
            relaid = true;
            return base::fail(LayoutError{LayoutError::NoMeasures{}});
        });
    EXPECT_FALSE(relaid);
    EXPECT_EQ(kept.scene.objects, output.scene.objects);
    // A later layout in which a tie clear before is exhausted is never certified.
    const auto worse = tie_scene(true);
    // The baseline is empty, since this scene has no exhausted tie. The worse scene adds one key
    // to it and is refused, while the same scene measured against its own baseline adds none and
    // passes.
    const auto baseline = exhausted_keys(evidence(output.scene));
    EXPECT_FALSE(certified(evidence(worse), {}, baseline, 0.2));
    EXPECT_TRUE(certified(evidence(output.scene), {}, baseline, 0.2));
}

// Like box, but with a free y, so that an object can stand in a column and still be far from the
// tie.
scene::ShapePair box_at(double x, double y) {
    const auto geometry =
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({x, y, x + 1.0, y + 1.0}));
    const auto shape = shape::EngravingShape::local(geometry);
    return {shape, shape};
}

/// An exhausted tie from event 0 to event 1 of voice 1, with a notehead of voice 2 in the first note's column
/// that stands well clear of the tie, and optionally the curve stage's witness naming that notehead.
pipeline::PipelineOutput witnessed_output(bool with_witness) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    // The segment is the index of the object's column in the measure's segments below, and the
    // voice tells the neighbour from the tied notes.
    const auto owner = [](std::uint32_t segment, std::uint8_t voice) {
        collision::ObjectOwner o;
        o.measure = 0;
        o.segment = segment;
        o.voice = voice;
        return o;
    };
    const auto first = builder.insert_object(scene::ObjectKey::source(note_id(0, ComponentKind::Notehead)),
                                             collision::ObjectClass::Notehead, owner(0, 1), box_at(0.0, 0.0),
                                             shape::share<scene::Attachment>({}), {});
    const auto second = builder.insert_object(scene::ObjectKey::source(note_id(1, ComponentKind::Notehead)),
                                              collision::ObjectClass::Notehead, owner(1, 1), box_at(4.0, 0.0),
                                              shape::share<scene::Attachment>({}), {});
    const auto neighbour_key = scene::ObjectKey::source(note_id(2, ComponentKind::Notehead));
    // The neighbour spans y 10 to 11 and the tie y 0 to 1, leaving a gap of 9. Its own shape thus
    // gives no reason to ask for room, and only the witness can.
    const auto neighbour = builder.insert_object(neighbour_key, collision::ObjectClass::Notehead, owner(0, 2),
                                                 box_at(0.0, 10.0), shape::share<scene::Attachment>({}), {});
    const auto tie_key = scene::ObjectKey::source(note_id(0, ComponentKind::Tied));
    const auto tie = builder.insert_object(tie_key, collision::ObjectClass::Tie, owner(0, 1), box_at(1.5, 0.0),
                                           shape::share<scene::Attachment>({}), {});
    EXPECT_TRUE(first && second && neighbour && tie);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *first);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *second);
    builder.push_diagnostic(scene::finding::PlacementExhausted{*tie, 128});

    pipeline::PipelineOutput output;
    if (with_witness) {
        // The witness is filed under the tie's key and names the neighbour by its key, not by
        // object id. Its points (1.5, 0.5) and (2.5, 0.5) are the middles of the left and right
        // edges of the tie's box.
        output.endpoint_witnesses.emplace(
            tie_key,
            scene::EndpointNeighborWitness{{{1.5, 0.5}, 0.3}, {1.5, 0.5}, {2.5, 0.5}, 0, 0, 0.25, 1.0, neighbour_key});
    }
    output.scene = std::move(builder).finish(std::make_shared<const std::vector<placed::PlacedElement>>(),
                                             shape::share<collision::CollisionRecord>({}));
    LayoutMeasure measure;
    // The columns stand at x 0 and x 4, where the boxes of the two tied notes begin. The distance
    // of 4 between them is what the requested room is measured against.
    measure.segments = {{stavel_model::ratio::Ratio(0, 1), 0.0}, {stavel_model::ratio::Ratio(1, 4), 4.0}};
    output.measures = {measure};
    output.staff_placements = {SystemStaffPlacement{}};
    return output;
}

// The score must agree with the scene: the event numbers in the identities are positions in this
// list. Event 1 starts a quarter later, in the second column, while event 2 keeps the default
// offset of event 0 and so shares its column in voice 2.
stavel_model::score::Score three_events() {
    stavel_model::score::Score score;
    score.parts.resize(1);
    score.parts[0].measures.resize(1);
    auto& events = score.parts[0].measures[0].events;
    events.resize(3);
    events[1].offset = stavel_model::ratio::Ratio(1, 4);
    events[2].voice = 2;
    return score;
}

TEST(TieSpacing, ATieIsGivenRoomWhenTheCurveStageWitnessedANeighbourInTheWay) {
    for (const bool with_witness : {false, true}) {
        std::vector<spacing::TieSpacingRequirement> asked;
        (void)resolve(witnessed_output(with_witness), three_events(), style::LayoutStyle{},
                      [&](const std::vector<spacing::TieSpacingRequirement>& requirements)
                          -> base::Result<pipeline::DraftPass, LayoutError> {
                          // The requirements are copied out before the pass fails. The failure
                          // spares the test from building a laid-out draft, and what resolve
                          // returns is of no interest here.
                          asked = requirements;
                          return base::fail(LayoutError{LayoutError::NoMeasures{}});
                      });
        if (!with_witness) {
            // The neighbour stands clear of the tie, so without a witness nothing asks for room.
            EXPECT_TRUE(asked.empty());
            // With nothing asked for, reading asked[0] below would be out of bounds.
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].tie, scene::ObjectKey::source(note_id(0, ComponentKind::Tied)));
        // The columns stand 4 apart, so the tie asks for 2 * 4 = 8.
        EXPECT_EQ(asked[0].distance, 8.0);  // twice the columns' distance
    }
}

}  // namespace
}  // namespace stavel_layout::tie_spacing
