// A later pass places the systems that stand as they stood as the pass before placed them, and every other system,
// and every system related to one that changed, afresh: either way exactly as placing the scene alone would.
#include "stavel/layout/autoplace/placement_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "scene_fixture.h"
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

// The fixture's measures 0 and 1 stand in the first system, measure 2 in the second.
collision::ObjectOwner in_system(std::uint32_t system) {
    collision::ObjectOwner owner;
    owner.measure = system == 0 ? 0 : 2;
    return owner;
}

struct Placed {
    BoxScene scene;
    std::vector<collision::CollisionRecord> records;
};

Placed place(const std::function<void(BoxScene&)>& draw, const collision::ClearanceRules& table,
             PlacementMemory* memory) {
    Placed placed;
    draw(placed.scene);
    placed.records = place_scene_objects(placed.scene.builder, table, style::LayoutStyle{}, memory);
    return placed;
}

void expect_same(const Placed& remembered, const Placed& fresh) {
    const auto& objects = remembered.scene.builder.objects();
    ASSERT_EQ(objects.size(), fresh.scene.builder.objects().size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].shapes.clearance_shape.bounds(),
                  fresh.scene.builder.objects()[i].shapes.clearance_shape.bounds())
            << "object " << i;
    }
    ASSERT_EQ(remembered.records.size(), fresh.records.size());
    for (std::size_t i = 0; i < fresh.records.size(); ++i) {
        const auto& a = remembered.records[i];
        const auto& b = fresh.records[i];
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second, b.second);
        EXPECT_EQ(a.cause, b.cause);
        EXPECT_EQ(*a.rule, *b.rule);
        EXPECT_EQ(a.separation, b.separation);
        EXPECT_EQ(a.at, b.at);
    }
    EXPECT_EQ(remembered.scene.builder.diagnostics(), fresh.scene.builder.diagnostics());
}

/// A dot beside its notehead in the first system, a mark on a stem at `mark_y` in the second.
std::function<void(BoxScene&)> dot_and_mark(double mark_y) {
    return [mark_y](BoxScene& scene) {
        scene.add(ObjectClass::Notehead, {0, -0.5, 1.2, 0.5}, {}, in_system(0));
        scene.add(ObjectClass::Dot, {1.0, -0.2, 1.4, 0.2}, movable(Movement::HorizontalOnly), in_system(0));
        scene.add(ObjectClass::Stem, {100, 0, 100.2, 3}, {}, in_system(1));
        scene.add(ObjectClass::Articulation, {99.5, mark_y, 100.5, mark_y + 1}, movable(Movement::VerticalOnly),
                  in_system(1));
    };
}

TEST(PlacementMemory, TheSystemThatChangedIsPlacedAfreshAndTheOtherAsBefore) {
    PlacementMemory memory;
    const Placed first = place(dot_and_mark(0.0), rules(), &memory);
    ASSERT_EQ(first.records.size(), 2u);
    const Placed again = place(dot_and_mark(1.5), rules(), &memory);
    expect_same(again, place(dot_and_mark(1.5), rules(), nullptr));
    // The very same scene once more: both systems as the pass before placed them.
    expect_same(place(dot_and_mark(1.5), rules(), &memory), again);
}

TEST(PlacementMemory, OtherClearanceRulesPlaceEverySystemAfresh) {
    std::vector<collision::ClearanceRule> wider = rules().rules();
    for (collision::ClearanceRule& rule : wider) {
        rule.distance += 0.25;
    }
    const collision::ClearanceRules table(wider, rules().default_rule());
    PlacementMemory memory;
    (void)place(dot_and_mark(0.0), rules(), &memory);
    const Placed again = place(dot_and_mark(0.0), table, &memory);
    expect_same(again, place(dot_and_mark(0.0), table, nullptr));
}

/// A tuplet number in the first system on a notehead, its member in the second at `member_y`: the number moves
/// away from its member's side.
std::function<void(BoxScene&)> tuplet_with_member(double member_y) {
    return [member_y](BoxScene& scene) {
        scene.add(ObjectClass::Notehead, {0, 0, 1, 1}, {}, in_system(0));
        const auto tuplet =
            scene.add(ObjectClass::Tuplet, {0, 0.2, 1, 0.8}, movable(Movement::VerticalOnly), in_system(0));
        const auto member = scene.add(ObjectClass::Notehead, {100, member_y, 101, member_y + 1}, {}, in_system(1));
        ASSERT_TRUE(scene.builder.push_relationship(scene::RelationshipKind::TupletMember, tuplet, member));
    };
}

TEST(PlacementMemory, ASystemRelatedToOneThatChangedIsPlacedAfresh) {
    PlacementMemory memory;
    const Placed below = place(tuplet_with_member(10.0), rules(), &memory);
    const Placed above = place(tuplet_with_member(-10.0), rules(), &memory);
    expect_same(above, place(tuplet_with_member(-10.0), rules(), nullptr));
    // The number left its notehead upwards with its member below, downwards with it above.
    EXPECT_LT(below.scene.builder.objects()[1].shapes.clearance_shape.bounds().max_y, 0.0);
    EXPECT_GT(above.scene.builder.objects()[1].shapes.clearance_shape.bounds().min_y, 1.0);
}

/// Marks on stems in both systems, and, drawn last, a chord symbol over a stem of the first: chord symbols are
/// placed before everything else, so the pass notes its moves ahead of those of the objects drawn before it.
void marks_and_chord_symbol(BoxScene& scene) {
    for (const double x : {0.0, 10.0, 20.0, 100.0, 110.0}) {
        const auto system = in_system(x < 50.0 ? 0 : 1);
        scene.add(ObjectClass::Stem, {x, 0, x + 0.2, 3}, {}, system);
        scene.add(ObjectClass::Articulation, {x - 0.5, 0.0, x + 0.5, 1.0}, movable(Movement::VerticalOnly), system);
    }
    scene.add(ObjectClass::Stem, {30, -3, 30.2, 0}, {}, in_system(0));
    stavel_model::identity::SourceId harmony;
    harmony.component = stavel_model::identity::ComponentKind::Harmony;
    scene.add(ObjectClass::Text, {29, -3.5, 31, -1.5}, movable(Movement::VerticalOnly), in_system(0), harmony);
}

TEST(PlacementMemory, AScenePlacedAgainRepeatsEveryMoveAfterAChordSymbolWasPlacedFirst) {
    PlacementMemory memory;
    const Placed first = place(marks_and_chord_symbol, rules(), &memory);
    expect_same(first, place(marks_and_chord_symbol, rules(), nullptr));
    expect_same(place(marks_and_chord_symbol, rules(), &memory), first);
}

}  // namespace
}  // namespace stavel_layout::autoplace
