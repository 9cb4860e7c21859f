// Whole chains of dynamics and hairpins after placement: levelled to the member farthest from the staff unless a
// member cannot follow, and colliding parallel hairpins moved apart away from the staff.
#include "stavel/layout/autoplace/chain_levelling.h"

#include <gtest/gtest.h>

#include <vector>

#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::AnchorRole;
using scene::Movement;
using scene::RelationshipKind;

/// A staff whose lines run from y 0 to y 4, and chains of box marks beside it.
struct ChainScene {
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    // Y grows downwards: a mark above the staff has a negative y, one below it a y greater than 4.
    StaffBands bands{{StaffKey{0, 0, 0}, Bounds{0.0, 0.0, 40.0, 4.0}}};
    // Numbers the synthetic keys, so that no two marks of a scene share one.
    std::uint32_t next = 0;

    /// A mark one space tall whose chain anchor (a dynamic's optical centre, a hairpin's start) is at (x, y).
    ObjectId add(ObjectClass object_class, double x, double y,
                 scene::PlacementValues placement = {0.0, 12.0, Movement::VerticalOnly, false}) {
        // The anchor is the middle of the left edge: a mark added at (4, -2.5) covers x 4 to 7 and
        // y -3 to -2.
        const Bounds box{x, y - 0.5, x + 3.0, y + 0.5};
        const auto shape = *annotations::bounds_shape(box);
        const AnchorRole role = object_class == ObjectClass::Dynamic ? AnchorRole::Placement : AnchorRole::Start;
        const auto key = scene::ObjectKey::synthetic({std::nullopt, 0, 0, next++, scene::SyntheticKind::BaseSymbol});
        // The returned id doubles as the index into the builder's objects, which anchor_y relies
        // on.
        return *builder.insert_object(key, object_class, {}, {shape, shape},
                                      shape::share<scene::Attachment>({{{x, y}, role}}), placement);
    }
    // Links each member to the one before it, so {p, crescendo, f} gives the links p to crescendo
    // and crescendo to f. The method returns void because ASSERT_TRUE needs it; a failed link ends
    // this method but not the test that called it.
    void chain(const std::vector<ObjectId>& members) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            ASSERT_TRUE(builder.push_relationship(RelationshipKind::ChainLink, members[i - 1], members[i]));
        }
    }
    // Reads the anchor from the builder each time, so a call after a pass gives the moved
    // position. The front attachment is the only one that add gives a mark.
    [[nodiscard]] double anchor_y(ObjectId id) const { return builder.objects()[id].attachments->front().point.y; }
};

// The farthest member is the one with the smallest y above the staff and the largest y below it.
// In the first case the hairpin at -2.5 stays, while p rises by 0.5 and f by 0.7.
TEST(ChainLevelling, AChainMovesToItsMemberFarthestFromTheStaff) {
    struct Case {
        std::vector<double> anchors;
        double level;
    };
    for (const Case& c : {Case{{-2.0, -2.5, -1.8}, -2.5}, Case{{6.0, 6.5, 5.8}, 6.5}}) {
        ChainScene scene;
        const ObjectId p = scene.add(ObjectClass::Dynamic, 0.0, c.anchors[0]);
        const ObjectId crescendo = scene.add(ObjectClass::Hairpin, 4.0, c.anchors[1]);
        const ObjectId f = scene.add(ObjectClass::Dynamic, 8.0, c.anchors[2]);
        scene.chain({p, crescendo, f});
        EXPECT_TRUE(level_chains(scene.builder, scene.bands));
        for (const ObjectId id : {p, crescendo, f}) {
            EXPECT_DOUBLE_EQ(scene.anchor_y(id), c.level);
        }
        // The return value tells whether anything moved, so a second pass over the levelled chain
        // must give false.
        EXPECT_FALSE(level_chains(scene.builder, scene.bands)) << "a level chain stays";
    }
}

TEST(ChainLevelling, AChainThatCannotMoveWholeStaysWhereItIs) {
    enum class Obstacle { ShortTravel, SidesDisagree, AuthoredHairpin, AuthoredHairpinInContact };
    for (const Obstacle obstacle : {Obstacle::ShortTravel, Obstacle::SidesDisagree, Obstacle::AuthoredHairpin,
                                    Obstacle::AuthoredHairpinInContact}) {
        ChainScene scene;
        scene::PlacementValues placement{0.0, 12.0, Movement::VerticalOnly, false};
        if (obstacle == Obstacle::ShortTravel) {
            // Less than the 0.3 the hairpin would need; the chain must not go part of the way.
            placement.max_vertical_travel = 0.2;
        } else if (obstacle != Obstacle::SidesDisagree) {
            // Reached for both authored cases, which differ only in the contact set below.
            placement.authored = true;
        }
        const ObjectId p = scene.add(ObjectClass::Dynamic, 0.0, -2.3);
        const ObjectId crescendo = scene.add(ObjectClass::Hairpin, 4.0, -2.0, placement);
        scene.chain({p, crescendo});
        if (obstacle == Obstacle::SidesDisagree) {
            // The hairpin now counts as below the staff although its box lies above, level with
            // the dynamic's side.
            scene.builder.set_annotation_above(crescendo, false);
        }
        std::set<ObjectId> contacts;
        if (obstacle == Obstacle::AuthoredHairpinInContact) {
            // The set names the dynamic, not the authored hairpin: contact at one member is enough
            // to let the other follow.
            contacts.insert(p);
        }
        const bool moved = level_chains_after_contacts(scene.builder, scene.bands, contacts);
        EXPECT_EQ(moved, obstacle == Obstacle::AuthoredHairpinInContact) << static_cast<int>(obstacle);
        EXPECT_DOUBLE_EQ(scene.anchor_y(crescendo), moved ? -2.3 : -2.0) << static_cast<int>(obstacle);
        // The dynamic already stands at the level the chain would take, so it stays put in every
        // case.
        EXPECT_DOUBLE_EQ(scene.anchor_y(p), -2.3);
    }
}

// The moves build on each other. The last hairpin spans y -1.7 to -0.7 and stays; the second has
// to end at -2.2 and so spans -3.2 to -2.2; the first then has to end at -3.7. Clearing the first
// from the second's old place would leave them overlapping.
TEST(ChainLevelling, OfTwoParallelHairpinsAboveTheEarlierOneRisesClearOfTheOther) {
    ChainScene scene;
    const ObjectId first = scene.add(ObjectClass::Hairpin, 2.0, -2.0);
    const ObjectId second = scene.add(ObjectClass::Hairpin, 2.0, -1.6);
    const ObjectId later = scene.add(ObjectClass::Hairpin, 2.5, -1.2);
    for (const ObjectId id : {first, second, later}) {
        // The side decides the direction of the move: for marks above the staff, away from it is
        // towards smaller y.
        scene.builder.set_annotation_above(id, true);
    }
    scene.builder.parallel_hairpin_pairs().insert({first, second});
    scene.builder.parallel_hairpin_pairs().insert({second, later});
    EXPECT_TRUE(clear_parallel_hairpins(scene.builder, 0.5));
    // On equal starts the pair's first hairpin moves; the one that starts earlier moves otherwise.
    EXPECT_NEAR(scene.builder.objects()[first].shapes.shape.bounds().max_y,
                scene.builder.objects()[second].shapes.shape.bounds().min_y - 0.5, 1e-9);
    EXPECT_NEAR(scene.builder.objects()[second].shapes.shape.bounds().max_y,
                scene.builder.objects()[later].shapes.shape.bounds().min_y - 0.5, 1e-9);
    // It starts at 2.5, after its partner at 2.0, so it is the fixed one of its pair.
    EXPECT_DOUBLE_EQ(scene.anchor_y(later), -1.2);
}

// The two hairpins overlap, from -2.5 to -1.5 and from -2.1 to -1.1, and would be moved apart if
// they stood alone. The first is linked to the dynamic on its own level of -2.0, and lifting it by
// itself would break that line.
TEST(ChainLevelling, ParallelHairpinsChainedToADynamicAreNotMovedApart) {
    ChainScene scene;
    const ObjectId p = scene.add(ObjectClass::Dynamic, -3.0, -2.0);
    const ObjectId first = scene.add(ObjectClass::Hairpin, 2.0, -2.0);
    const ObjectId second = scene.add(ObjectClass::Hairpin, 2.0, -1.6);
    scene.chain({p, first});
    for (const ObjectId id : {first, second}) {
        scene.builder.set_annotation_above(id, true);
    }
    scene.builder.parallel_hairpin_pairs().insert({first, second});
    EXPECT_FALSE(clear_parallel_hairpins(scene.builder, 0.5));
    EXPECT_DOUBLE_EQ(scene.anchor_y(first), -2.0);
    EXPECT_DOUBLE_EQ(scene.anchor_y(second), -1.6);
}

}  // namespace
}  // namespace stavel_layout::autoplace
