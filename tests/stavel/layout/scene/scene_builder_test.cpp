/*
 * Builds an engraving scene step by step and checks what the builder accepts, refuses and hands
 * over. Objects go in first and get consecutive ids; relationships, contact allowances, paint and
 * transforms then refer to those ids, and finishing consumes the builder to give the scene.
 * Refused calls return an empty or false result and leave the recorded data as it was. Copies are
 * independent, with their own lookup indexes, so a trial layout can extend one without changing
 * the other.
 */
#include "stavel/layout/scene/scene_builder.h"

#include <gtest/gtest.h>

#include "stavel/layout/geometry/shape_fixtures.h"

namespace stavel_layout::scene {
namespace {

using shape::testing::box;

ShapePair unit_pair() {
    return {box(0, 0, 1, 1), box(0, 0, 1, 1)};
}

// Equal events give equal keys, so tests can rebuild a key for a lookup or provoke a duplicate on
// purpose.
ObjectKey note_key(std::uint32_t event) {
    SourceId id;
    id.event = event;
    id.component = stavel_model::identity::ComponentKind::Notehead;
    return ObjectKey::source(id);
}

TEST(SceneBuilder, KeysAreUniqueAndSyntheticKeysTakeTheirMeasuresSystem) {
    // The list gives the system for each measure: measures 0 and 1 belong to system 0, measure 2
    // to system 5.
    auto builder = EngravingSceneBuilder::with_measure_systems({0, 0, 5});
    EXPECT_EQ(builder.insert_object(note_key(1), ObjectClass::Notehead, {}, unit_pair(), {}, {}), 0u);
    EXPECT_FALSE(builder.insert_object(note_key(1), ObjectClass::Notehead, {}, unit_pair(), {}, {}));
    EXPECT_EQ(builder.objects().size(), 1u);

    // The key is written without a system. On insertion the owner's measure 2 supplies system 5,
    // both for the owner and for the stored key. A lookup therefore needs the completed key, and
    // the one passed in is not found.
    const ObjectKey bracket = ObjectKey::synthetic({.kind = SyntheticKind::Ending});
    const auto id = builder.insert_object(bracket, ObjectClass::Other, {.measure = 2}, unit_pair(), {}, {});
    ASSERT_TRUE(id);
    EXPECT_EQ(builder.objects()[*id].owner.system, 5u);
    EXPECT_EQ(builder.object_id(ObjectKey::synthetic({.system = 5, .kind = SyntheticKind::Ending})), id);
    EXPECT_FALSE(builder.object_id(bracket));

    // Travel limits must be finite and not negative. The refused attempts leave the key unused,
    // which is why note 2 can be inserted afterwards. Negative zero compares equal to zero and is
    // accepted.
    EXPECT_FALSE(
        builder.insert_object(note_key(2), ObjectClass::Notehead, {}, unit_pair(), {}, {.max_horizontal_travel = -1}));
    EXPECT_FALSE(builder.insert_object(note_key(2), ObjectClass::Notehead, {}, unit_pair(), {},
                                       {.max_vertical_travel = std::numeric_limits<double>::infinity()}));
    EXPECT_TRUE(builder.insert_object(note_key(2), ObjectClass::Notehead, {}, unit_pair(), {},
                                      {.max_horizontal_travel = -0.0}));
    EXPECT_EQ(builder.first_object_for_source(*note_key(1).source_id(), ObjectClass::Notehead), 0u);
    EXPECT_LT(note_key(9), ObjectKey::synthetic({}));  // source keys order first
}

TEST(SceneBuilder, RelationshipsAndAllowancesAreRecordedOnce) {
    auto builder = EngravingSceneBuilder::with_measure_systems({});
    for (std::uint32_t i = 0; i < 4; ++i) {
        (void)builder.insert_object(note_key(i), ObjectClass::Notehead, {}, unit_pair(), {}, {});
    }
    const auto kind = RelationshipKind{4};
    const auto first = builder.push_relationship(kind, 1, 3);
    ASSERT_EQ(first, 0u);
    // The pair has no direction: the reversed call below is a duplicate, while the same two
    // objects under another kind form a new relationship with the next index.
    EXPECT_EQ(builder.relationships()[0].first, 1u);
    EXPECT_FALSE(builder.push_relationship(kind, 3, 1));
    EXPECT_EQ(builder.push_relationship(RelationshipKind{5}, 3, 1), 1u);
    // An object cannot be related to itself, and both ids must exist; with four objects, 9 is out
    // of range.
    EXPECT_FALSE(builder.push_relationship(kind, 2, 2));
    EXPECT_FALSE(builder.push_relationship(kind, 2, 9));
    EXPECT_TRUE(builder.push_contact_allowance(0, ContactReason::AdjacentNoteheads));
    // A relationship holds at most one allowance, so a different reason is refused as well. The
    // index must belong to a recorded relationship, which 7 does not.
    EXPECT_FALSE(builder.push_contact_allowance(0, ContactReason::StemOwnNotehead));
    EXPECT_FALSE(builder.push_contact_allowance(7, ContactReason::AdjacentNoteheads));
    EXPECT_EQ(builder.contact_allowances().size(), 1u);
}

TEST(SceneBuilder, ManyObjectsAreFoundByTheirKeysInTheBuilderAndEachCopy) {
    // Enough objects that the index of their keys grows several times, source and synthetic keys alike.
    constexpr std::uint32_t kObjects = 3000;
    auto builder = EngravingSceneBuilder::with_measure_systems({0, 1});
    for (std::uint32_t i = 0; i < kObjects; ++i) {
        EXPECT_EQ(builder.insert_object(note_key(i), ObjectClass::Notehead, {}, unit_pair(), {}, {}), 2 * i);
        // The system is left out here and taken from the owner's measure. With measures 0 and 1 in
        // systems 0 and 1, it equals i % 2, and the lookups further down have to spell it out.
        const ObjectKey ledger =
            ObjectKey::synthetic({.measure = i % 2, .ordinal = i, .kind = SyntheticKind::LedgerLine});
        EXPECT_EQ(builder.insert_object(ledger, ObjectClass::LedgerLine, {.measure = i % 2}, unit_pair(), {}, {}),
                  2 * i + 1);
    }
    auto copy = builder;
    for (std::uint32_t i = 0; i < kObjects; ++i) {
        EXPECT_EQ(builder.object_id(note_key(i)), 2 * i);
        EXPECT_EQ(copy.object_id(ObjectKey::synthetic(
                      {.measure = i % 2, .system = i % 2, .ordinal = i, .kind = SyntheticKind::LedgerLine})),
                  2 * i + 1);
        EXPECT_FALSE(copy.insert_object(note_key(i), ObjectClass::Notehead, {}, unit_pair(), {}, {}));
    }
    EXPECT_FALSE(builder.object_id(note_key(kObjects)));
    // The copy continues numbering at 6000, and the builder still does not know the new key: the
    // copied index is not shared.
    EXPECT_EQ(copy.insert_object(note_key(kObjects), ObjectClass::Notehead, {}, unit_pair(), {}, {}), 2 * kObjects);
    EXPECT_FALSE(builder.object_id(note_key(kObjects)));
}

TEST(SceneBuilder, ManyRelationshipsAreRecordedOnceInTheBuilderAndEachCopy) {
    // Enough relationships that the index of them grows several times, each pair in two kinds, asked again after.
    constexpr std::uint32_t kObjects = 60;
    auto builder = EngravingSceneBuilder::with_measure_systems({});
    for (std::uint32_t i = 0; i < kObjects; ++i) {
        (void)builder.insert_object(note_key(i), ObjectClass::Notehead, {}, unit_pair(), {}, {});
    }
    std::size_t recorded = 0;
    for (ObjectId a = 0; a < kObjects; ++a) {
        for (ObjectId b = a + 1; b < kObjects; ++b) {
            for (const auto kind : {RelationshipKind{4}, RelationshipKind{5}}) {
                // The larger id is passed first on purpose, so the later repeats in both argument
                // orders test that a pair is recognised either way. 60 objects give 1770 pairs,
                // and two kinds make 3540 relationships.
                EXPECT_EQ(builder.push_relationship(kind, b, a), recorded);
                ++recorded;
            }
        }
    }
    auto copy = builder;
    for (ObjectId a = 0; a < kObjects; ++a) {
        for (ObjectId b = a + 1; b < kObjects; ++b) {
            EXPECT_FALSE(builder.push_relationship(RelationshipKind{4}, a, b));
            EXPECT_FALSE(copy.push_relationship(RelationshipKind{5}, b, a));
        }
    }
    // The copy and the builder each add the same new relationship and both get index 3540, because
    // neither sees what the other recorded after the copy was made.
    EXPECT_EQ(copy.push_relationship(RelationshipKind{6}, 0, 1), recorded);
    EXPECT_FALSE(copy.push_relationship(RelationshipKind{6}, 1, 0));
    EXPECT_EQ(builder.push_relationship(RelationshipKind{6}, 1, 0), recorded);
    EXPECT_EQ(builder.relationships().size(), recorded + 1);
    // Allowances are separate too: the copy's entry does not block the builder's, but a second one
    // in the copy is refused.
    EXPECT_TRUE(copy.push_contact_allowance(recorded - 1, ContactReason::AdjacentNoteheads));
    EXPECT_TRUE(builder.push_contact_allowance(recorded - 1, ContactReason::AdjacentNoteheads));
    EXPECT_FALSE(copy.push_contact_allowance(recorded - 1, ContactReason::AdjacentNoteheads));
    // This index exists in the copy only because its own extra relationship was added above.
    EXPECT_TRUE(copy.push_contact_allowance(recorded, ContactReason::AdjacentNoteheads));
}

TEST(SceneBuilder, TransformsTurnGlyphsAndBoxesIntoTheirScaledForms) {
    auto builder = EngravingSceneBuilder::with_measure_systems({});
    const ObjectId id = *builder.insert_object(note_key(0), ObjectClass::Other, {}, unit_pair(),
                                               shape::share<Attachment>({{{1, 1}, AnchorRole::Placement}}), {});
    const auto name = std::make_shared<const std::string>("noteheadBlack");
    // One item of each kind that changes under uneven scaling: a glyph, a box and a line. The
    // object starts without paint, so this replacement also serves as the first filling.
    const std::array<std::pair<PaintLayer, PaintGeometry>, 3> items{
        std::pair{PaintLayer{0}, PaintGeometry(Glyph{{1, 1}, 1.0, name})},
        std::pair{PaintLayer{0}, PaintGeometry(Bounds{0, 0, 1, 1})},
        std::pair{PaintLayer{0}, PaintGeometry(LineSegment{{0, 0}, {1, 0}, 0.1})}};
    ASSERT_TRUE(builder.replace_owned_paint(id, items));
    // The matrix and the two scale factors are separate arguments and have to describe the same
    // change; here both double y and leave x alone.
    ASSERT_TRUE(builder.transform_object(id, {1, 0, 0, 2, 0, 0}, 1, 2));
    const auto& paint = builder.paint(id);
    // A plain glyph has a single size and cannot hold scales 1 and 2, so it turns into the form
    // with two factors. Its origin (1, 1) moves to (1, 2).
    const auto* scaled = std::get_if<ScaledGlyph>(&paint[0].geometry);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->scale_x, 1.0);
    EXPECT_EQ(scaled->scale_y, 2.0);
    EXPECT_EQ(scaled->origin, (Point{1, 2}));
    // A box becomes a polygon of its four transformed corners, so code that reads paint after a
    // transform cannot expect the original kind.
    const auto* polygon = std::get_if<SharedList<Point>>(&paint[1].geometry);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(**polygon, (std::vector<Point>{{0, 0}, {1, 0}, {1, 2}, {0, 2}}));
    EXPECT_EQ(std::get<LineSegment>(paint[2].geometry).thickness, 0.2);
    // Attachments and shapes move along with the paint; if one of them stayed behind, anchors or
    // collision outlines would no longer fit the ink.
    EXPECT_EQ(builder.objects()[id].attachments->front().point, (Point{1, 2}));
    EXPECT_EQ(builder.objects()[id].shapes.shape.bounds(), (Bounds{0, 0, 1, 2}));

    ASSERT_TRUE(builder.transform_object(id, {2, 0, 0, 2, 0, 0}, 2, 2));
    // Factors multiply across transforms: 2 from before times 2 gives 4. Even scaling does not
    // turn the glyph back into the simple form.
    EXPECT_EQ(std::get<ScaledGlyph>(builder.paint(id)[0].geometry).scale_y, 4.0);
    // Replacement drops the three earlier items. The new glyph has not been scaled yet, so the
    // even factor of 2 only doubles its size and it stays a plain glyph.
    ASSERT_TRUE(
        builder.replace_owned_paint(id, std::array{std::pair{PaintLayer{0}, PaintGeometry(Glyph{{0, 0}, 1.0, name})}}));
    ASSERT_TRUE(builder.transform_object(id, {2, 0, 0, 2, 0, 0}, 2, 2));
    EXPECT_EQ(std::get<Glyph>(builder.paint(id)[0].geometry).size, 2.0);

    // A zero factor and an infinite shift are refused before anything moves, as the unchanged
    // origin shows.
    EXPECT_FALSE(builder.transform_object(id, {}, 0, 1));
    EXPECT_FALSE(builder.translate_object(id, std::numeric_limits<double>::infinity(), 0));
    EXPECT_EQ(std::get<Glyph>(builder.paint(id)[0].geometry).origin, (Point{0, 0}));
    ASSERT_TRUE(builder.translate_object(id, 1, -1));
    EXPECT_EQ(std::get<Glyph>(builder.paint(id)[0].geometry).origin, (Point{1, -1}));
    // An empty list is a valid replacement and clears the object's paint.
    EXPECT_TRUE(builder.replace_owned_paint(id, std::vector<std::pair<PaintLayer, PaintGeometry>>{}));
    EXPECT_TRUE(builder.paint(id).empty());
}

TEST(SceneBuilder, FinishSortsPaintByLayerThenOwner) {
    auto builder = EngravingSceneBuilder::with_measure_systems({});
    for (std::uint32_t i = 0; i < 2; ++i) {
        (void)builder.insert_object(note_key(i), ObjectClass::Other, {}, unit_pair(), {}, {});
    }
    (void)builder.push_paint(1, PaintLayer{0}, Bounds{1, 0, 1, 0});
    (void)builder.push_paint(0, PaintLayer{1}, Bounds{2, 0, 2, 0});
    (void)builder.push_paint(0, PaintLayer{0}, Bounds{3, 0, 3, 0});
    (void)builder.push_paint(0, PaintLayer{0}, Bounds{4, 0, 4, 0});
    // Paint needs an existing owner, and only ids 0 and 1 were inserted.
    EXPECT_FALSE(builder.push_paint(5, PaintLayer{0}, Bounds{}));
    const EngravingSceneBuilder probe = builder;  // a probe pass works on a copy
    // Moving from the builder ends its use, so the copy made before is what remains for later
    // queries.
    const EngravingScene scene = std::move(builder).finish(nullptr, nullptr);
    std::vector<double> order;
    for (const PaintPrimitive& p : *scene.paint) {
        order.push_back(std::get<Bounds>(p.geometry).min_x);
    }
    // The min_x values serve as labels. Layer 0 comes first, with owner 0's items 3 and 4 before
    // owner 1's item 1; item 2 is last because of its layer, although owner 0 has it. Items 3 and
    // 4 tie on both and keep the order in which they were pushed.
    EXPECT_EQ(order, (std::vector<double>{3, 4, 1, 2}));
    EXPECT_EQ(probe.objects().size(), 2u);
    const auto debug = scene.debug_scene();
    ASSERT_EQ(debug.objects->size(), 2u);
    EXPECT_EQ(debug.objects->front().regions->size(), 1u);
}

}  // namespace
}  // namespace stavel_layout::scene
