// Identical objects piled on one spot: told apart from look-alikes, asked about once, and placed and audited exactly
// as the same pile of separate shapes would be.
#include "stavel/layout/autoplace/twin_objects.h"

#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/audit.h"
#include "stavel/layout/autoplace/clearance_table.h"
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

TEST(TwinObjects, TwinsShareClassGeometryAndPlacementToTheBit) {
    const auto mark = *annotations::bounds_shape({0, 0, 1, 1});
    BoxScene scene;
    add_shared(scene, ObjectClass::Articulation, mark);
    add_shared(scene, ObjectClass::Articulation, mark);
    add_shared(scene, ObjectClass::Text, mark);                                // another class
    add_shared(scene, ObjectClass::Articulation, *mark.translated(0, 1e-12));  // barely elsewhere
    scene.add(ObjectClass::Articulation, {0, 0, 1, 1});                        // the same box, its own geometry
    EXPECT_EQ(objects_with_twins(scene.builder.objects()), (std::vector<bool>{true, true, false, false, false}));
}

TEST(TwinObjects, AnAnswerIsGivenOnceForEveryTwinAndQuestion) {
    const auto mark = *annotations::bounds_shape({0, 0, 1, 1});
    BoxScene scene;
    for (int i = 0; i < 20; ++i) {
        add_shared(scene, ObjectClass::Articulation, mark);
    }
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1});
    const auto& objects = scene.builder.objects();
    const auto twins = objects_with_twins(objects);
    TwinAnswers<int, int> answers;
    int asked = 0;
    for (int question : {1, 2, 1}) {
        for (const scene::PlacedObject& object : objects) {
            EXPECT_EQ(answers.answer(object, twins[object.id], question, [&] { return ++asked, question; }), question);
        }
    }
    // The pile once for each of its two questions, the notehead every time.
    EXPECT_EQ(asked, 2 + 3);
    answers.clear();
    (void)answers.answer(objects[0], true, 1, [&] { return ++asked; });
    EXPECT_EQ(asked, 6);
}

/// A note with a pile of marks on it, the marks sharing one shape or each with its own; placed, then audited.
std::vector<collision::CollisionRecord> pile_on_a_note(bool shared, std::vector<shape::Bounds>& boxes) {
    BoxScene scene;
    scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1});
    scene.add(ObjectClass::Stem, {1.1, -3, 1.2, 0.5});
    const auto mark = *annotations::bounds_shape({0.1, 0, 1.1, 1});
    for (int i = 0; i < 14; ++i) {
        if (shared) {
            add_shared(scene, ObjectClass::Articulation, mark, movable(Movement::VerticalOnly, 4.0));
        } else {
            scene.add(ObjectClass::Articulation, {0.1, 0, 1.1, 1}, movable(Movement::VerticalOnly, 4.0));
        }
    }
    auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    audit_scene_without_skyline_rebuild(scene.builder, rules(), records);
    for (const scene::PlacedObject& object : scene.builder.objects()) {
        boxes.push_back(object.shapes.clearance_shape.bounds());
    }
    return records;
}

TEST(TwinObjects, APileOfTwinsIsPlacedAndAuditedAsSeparateShapesWouldBe) {
    std::vector<shape::Bounds> twin_boxes;
    std::vector<shape::Bounds> separate_boxes;
    const auto twins = pile_on_a_note(true, twin_boxes);
    const auto separate = pile_on_a_note(false, separate_boxes);
    EXPECT_EQ(twin_boxes, separate_boxes);
    ASSERT_EQ(twins.size(), separate.size());
    std::size_t unresolved = 0;
    for (std::size_t i = 0; i < twins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(twins[i].first, separate[i].first);
        EXPECT_EQ(twins[i].second, separate[i].second);
        EXPECT_EQ(twins[i].cause, separate[i].cause);
        EXPECT_EQ(*twins[i].rule, *separate[i].rule);
        EXPECT_EQ(twins[i].separation, separate[i].separation);
        EXPECT_EQ(twins[i].at, separate[i].at);
        unresolved += std::holds_alternative<collision::Unresolved>(twins[i].cause) ? 1 : 0;
    }
    // The budget stops the stack, so the marks beyond it lie on one another and each pair of them is reported.
    EXPECT_GT(unresolved, 14u * 3u);
}

}  // namespace
}  // namespace stavel_layout::autoplace
