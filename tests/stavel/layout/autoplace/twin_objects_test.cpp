// Identical objects piled on one spot: told apart from look-alikes, asked about once, and audited exactly as each pair
// on its own would be.
#include "stavel/layout/autoplace/twin_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/audit.h"
#include "stavel/layout/autoplace/clearance_table.h"
#include "stavel/layout/autoplace/pair_measure.h"
#include "stavel/layout/autoplace/scene_placement.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using scene::Movement;
using testing::BoxScene;
using testing::movable;

const collision::ClearanceRules& rules() {
    static const collision::ClearanceRules table = premium_clearance_rules(style::LayoutStyle{});
    return table;
}

/// An object of the scene that uses `shape` itself, so that it shares the shape's geometry.
collision::ObjectId add_shared(BoxScene& scene, ObjectClass object_class, const shape::EngravingShape& shape,
                               scene::PlacementValues placement = {}) {
    const auto key = scene::ObjectKey::synthetic({std::nullopt, 0, 0, scene.next++, scene::SyntheticKind::BaseSymbol});
    return *scene.builder.insert_object(key, object_class, {}, {shape, shape}, nullptr, placement);
}

/// A triangle with the unit box, which a box of the same size is not.
shape::EngravingShape triangle() {
    const auto polygon = shape::ConvexPolygon::make({0, 0}, {1, 0}, {0, 1});
    const auto component =
        shape::ShapeComponent::make(std::make_shared<shape::ShapePrimitive>(*polygon), shape::ShapeTransform{});
    return shape::EngravingShape::local(
        std::make_shared<shape::ShapeGeometry>(*shape::ShapeGeometry::make({*component})));
}

TEST(TwinObjects, TwinsShareClassPlacementAndTheComponentsOfTheirGeometry) {
    const auto mark = *annotations::bounds_shape({0, 0, 1, 1});
    BoxScene scene;
    add_shared(scene, ObjectClass::Articulation, mark);
    add_shared(scene, ObjectClass::Articulation, mark);
    scene.add(ObjectClass::Articulation, {0, 0, 1, 1});                        // its own geometry, the same box
    add_shared(scene, ObjectClass::Text, mark);                                // another class
    add_shared(scene, ObjectClass::Articulation, *mark.translated(0, 1e-12));  // barely elsewhere
    add_shared(scene, ObjectClass::Articulation, triangle());                  // the same box, other ink
    const Twins twins(scene.builder.objects());
    std::vector<bool> found;
    for (const scene::PlacedObject& object : scene.builder.objects()) {
        found.push_back(twins.has_twin(object.id));
    }
    EXPECT_EQ(found, (std::vector<bool>{true, true, true, false, false, false}));
    const auto& objects = scene.builder.objects();
    EXPECT_EQ(twins.key(objects[0]), twins.key(objects[2]));
    EXPECT_NE(twins.key(objects[0]), twins.key(objects[5]));
}

TEST(TwinObjects, AnAnswerIsGivenOnceForEveryTwinAndQuestion) {
    const auto mark = *annotations::bounds_shape({0, 0, 1, 1});
    BoxScene scene;
    for (int i = 0; i < 20; ++i) {
        add_shared(scene, ObjectClass::Articulation, mark);
    }
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1});
    const Twins twins(scene.builder.objects());
    TwinAnswers<int, int> answers(twins);
    int asked = 0;
    for (int question : {1, 2, 1}) {
        for (const scene::PlacedObject& object : scene.builder.objects()) {
            EXPECT_EQ(answers.answer(object, question, [&] { return ++asked, question; }), question);
        }
    }
    // The pile once for each of its two questions, the notehead every time.
    EXPECT_EQ(asked, 2 + 3);
    // A twin that has moved since is asked anew.
    ASSERT_TRUE(scene.builder.translate_object(0, 0, -2));
    (void)answers.answer(scene.builder.objects()[0], 1, [&] { return ++asked; });
    EXPECT_EQ(asked, 6);
}

TEST(TwinObjects, APileOfTwinsOnANoteIsStackedAndEveryCollisionLeftIsAuditedAsAlone) {
    BoxScene scene;
    scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1});
    scene.add(ObjectClass::Stem, {1.1, -3, 1.2, 0.5});
    const auto mark = *annotations::bounds_shape({0.1, 0, 1.1, 1});
    for (int i = 0; i < 24; ++i) {
        add_shared(scene, ObjectClass::Articulation, mark, movable(Movement::VerticalOnly, 4.0));
    }
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    std::vector<collision::CollisionRecord> records;
    audit_scene_without_skyline_rebuild(scene.builder, rules(), records);

    // Each pair asked on its own, as if no other object were its twin, in the audit's order: from left to right;
    // but of marks that lie exactly on one another only the first eight are paired with every other.
    std::vector<const scene::PlacedObject*> objects;
    for (const scene::PlacedObject& object : scene.builder.objects()) {
        objects.push_back(&object);
    }
    std::ranges::sort(objects, {}, [](const scene::PlacedObject* object) {
        return std::pair(object->shapes.clearance_shape.bounds().min_x, object->id);
    });
    const auto place = [](const scene::PlacedObject* object) {
        const shape::Bounds box = object->shapes.clearance_shape.bounds();
        return std::tuple(object->object_class, box.min_x, box.min_y, box.max_x, box.max_y);
    };
    std::map<decltype(place(nullptr)), std::vector<collision::ObjectId>> piles;
    for (const scene::PlacedObject* object : objects) {
        piles[place(object)].push_back(object->id);
    }
    std::vector<collision::CollisionRecord> expected;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        for (std::size_t j = i + 1; j < objects.size(); ++j) {
            const auto& pile = piles[place(objects[i])];
            if (place(objects[i]) == place(objects[j]) && std::ranges::find(pile, objects[i]->id) - pile.begin() >= 8) {
                continue;
            }
            if (const auto violation = pair_clearance_violation(*objects[i], *objects[j], rules())) {
                expected.push_back(collision_record(*violation->first, *violation->second, rules(), violation->found,
                                                    collision::Unresolved{}));
            }
        }
    }
    const auto order = [](const collision::CollisionRecord& a, const collision::CollisionRecord& b) {
        return std::pair(a.first.id, a.second.id) < std::pair(b.first.id, b.second.id);
    };
    std::ranges::sort(expected, order);
    std::ranges::stable_sort(records, order);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].first, expected[i].first);
        EXPECT_EQ(records[i].second, expected[i].second);
        EXPECT_EQ(*records[i].rule, *expected[i].rule);
        EXPECT_EQ(records[i].separation, expected[i].separation);
        EXPECT_EQ(records[i].at, expected[i].at);
    }
    // The budget stops the stack, so the marks beyond it lie on one another: a pile larger than the fully paired.
    const auto& pile =
        std::ranges::max_element(piles, {}, [](const auto& entry) { return entry.second.size(); })->second;
    EXPECT_GT(pile.size(), 8u);
}

}  // namespace
}  // namespace stavel_layout::autoplace
