// Records of placed-element placement rewritten to name scene objects, and the primary scene's findings.
#include "stavel/layout/autoplace/collision_records.h"

#include <gtest/gtest.h>

#include "base/invariant.h"
#include "scene_fixture.h"
#include "stavel/layout/autoplace/clearance_table.h"

namespace stavel_layout::autoplace {
namespace {

using collision::CollisionParticipant;
using collision::CollisionRecord;
using collision::ObjectClass;
using stavel_model::ratio::Ratio;
using testing::BoxScene;

// Names a column by measure and segment on one staff; the other owner fields keep their defaults.
collision::ObjectOwner at(std::uint32_t measure, std::uint32_t segment, std::uint8_t staff = 0) {
    collision::ObjectOwner owner;
    owner.measure = measure;
    owner.segment = segment;
    owner.staff = staff;
    return owner;
}

// The participants carry ids of the earlier placement, such as 100 or 200, which are not scene
// ids. Only their owner, class and order can lead to a scene object.
CollisionRecord legacy(CollisionParticipant first, CollisionParticipant second) {
    CollisionRecord record;
    record.first = first;
    record.second = second;
    record.cause = collision::Moved{};
    return record;
}

// The measures have no segments, so a test that needs the time offset of a column has to fill them
// in.
std::vector<LayoutMeasure> two_measures() {
    std::vector<LayoutMeasure> measures(2);
    measures[1].index = 1;
    return measures;
}

// Ids are matched by rank within their column and class: 200 is the first notehead seen and
// becomes head_a, 201 becomes head_b. The scene has no third head for 202, so it takes the last
// one, head_b.
TEST(CollisionRecords, LegacyParticipantsNameTheSceneObjectsOfTheirColumn) {
    BoxScene scene;
    const auto head_a = scene.add(ObjectClass::Notehead, {0, 0, 1, 1}, {}, at(0, 0));
    const auto head_b = scene.add(ObjectClass::Notehead, {0, 1, 1, 2}, {}, at(0, 0));
    const auto dot = scene.add(ObjectClass::Dot, {1, 0, 1.3, 0.3}, {}, at(0, 0));
    const std::vector<CollisionRecord> records{
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 200, ObjectClass::Notehead}),
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 201, ObjectClass::Notehead}),
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 202, ObjectClass::Notehead}),
        // A ledger line without an object of its own stands for the noteheads of its column.
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 300, ObjectClass::LedgerLine}),
        // Dropped: an accidental beside a notehead.
        legacy({at(0, 0), 400, ObjectClass::Accidental}, {at(0, 0), 200, ObjectClass::Notehead}),
    };
    const auto out = canonicalize_legacy_collisions(records, scene.builder, two_measures(), {}, {});
    // An assertion rather than an expectation, because the indexing below would run past the end
    // of a shorter result.
    ASSERT_EQ(out.size(), 4u);
    for (const auto& record : out) {
        EXPECT_EQ(record.first.id, dot);
    }
    EXPECT_EQ(out[0].second.id, head_a);
    EXPECT_EQ(out[1].second.id, head_b);
    EXPECT_EQ(out[2].second.id, head_b);
    // The ledger line takes the first head of the column, whatever heads the earlier records
    // named.
    EXPECT_EQ(out[3].second.id, head_a);
}

TEST(CollisionRecords, AnAccidentalDrawnOnAnotherStaffOfItsColumnTakesTheLegacyOneAsItsProjection) {
    BoxScene scene;
    const auto dot = scene.add(ObjectClass::Dot, {1, 0, 1.3, 0.3}, {}, at(0, 0));
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1}, {}, at(0, 0));
    scene.add(ObjectClass::Accidental, {-1, 3, -0.2, 4}, {}, at(0, 0, 1));
    const std::vector<CollisionRecord> records{
        // The accidental of staff 0 has no object of its own: the one on staff 1 stands for it.
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 300, ObjectClass::Accidental}),
        legacy({at(0, 0), 100, ObjectClass::Dot}, {at(0, 0), 200, ObjectClass::Notehead}),
    };
    const auto out = canonicalize_legacy_collisions(records, scene.builder, two_measures(), {}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first.id, dot);
    EXPECT_EQ(out[0].second.object_class, ObjectClass::Notehead);
    // Without it, the legacy accidental names no ink at all.
    BoxScene alone;
    alone.add(ObjectClass::Dot, {1, 0, 1.3, 0.3}, {}, at(0, 0));
    alone.add(ObjectClass::Notehead, {0, 0, 1, 1}, {}, at(0, 0));
    EXPECT_THROW((void)canonicalize_legacy_collisions(records, alone.builder, two_measures(), {}, {}),
                 base::InvariantViolation);
}

// The records lie in measure 1, while the scene's only accidental is in measure 0, so neither
// participant can be mapped. Whether that is dropped or throws depends on the predicate alone.
TEST(CollisionRecords, InkOfNotesThatAreNotDrawnIsDroppedRatherThanStoppingTheLayout) {
    BoxScene scene;
    scene.add(ObjectClass::Accidental, {0, 0, 1, 1}, {}, at(0, 0));
    const std::vector<CollisionRecord> records{
        legacy({at(1, 0), 100, ObjectClass::Accidental}, {at(1, 0), 101, ObjectClass::Accidental}),
    };
    // A measure repeat stands in for measure 1.
    const HiddenNotes repeated = [](std::uint32_t, std::uint32_t measure, std::uint8_t, const Ratio&) {
        return measure == 1;
    };
    EXPECT_TRUE(canonicalize_legacy_collisions(records, scene.builder, two_measures(), {}, repeated).empty());
    // An empty predicate hides nothing, so the unmapped ink breaks the invariant.
    EXPECT_THROW((void)canonicalize_legacy_collisions(records, scene.builder, two_measures(), {}, {}),
                 base::InvariantViolation);

    // Records on a staff drawn smaller are dropped before any mapping.
    SystemStaffPlacement small;
    small.scale = 0.75;
    // The predicate is left empty here, so only the scale of staff 0 can explain why nothing is
    // thrown.
    EXPECT_TRUE(canonicalize_legacy_collisions(records, scene.builder, two_measures(), {&small, 1}, {}).empty());
}

// The predicate takes a time offset, while a record knows only its segment index; the measure's
// segments translate one into the other. Segment 1 lies at 1/4 and is hidden, segment 0 lies at 0
// and is not.
TEST(CollisionRecords, SlashesThatBeginWithinAMeasureHideTheInkOfTheColumnsUnderThem) {
    BoxScene scene;
    // Placed in measure 1 so that measure 0 has no accidental to map the records to.
    scene.add(ObjectClass::Accidental, {0, 0, 1, 1}, {}, at(1, 0));
    auto measures = two_measures();
    measures[0].segments = {Segment{Ratio(0, 1)}, Segment{Ratio(1, 4)}};
    // Slashes stand in for the notes of measure 0 from its second quarter on.
    const HiddenNotes slashed = [](std::uint32_t, std::uint32_t measure, std::uint8_t, const Ratio& offset) {
        // The bound is inclusive: the column at exactly 1/4 is already under the slashes.
        return measure == 0 && offset >= Ratio(1, 4);
    };
    const auto accidentals_at = [](std::uint32_t segment) {
        return std::vector<CollisionRecord>{
            legacy({at(0, segment), 100, ObjectClass::Accidental}, {at(0, segment), 101, ObjectClass::Accidental})};
    };
    EXPECT_TRUE(canonicalize_legacy_collisions(accidentals_at(1), scene.builder, measures, {}, slashed).empty());
    // A hidden stretch later in the measure must not excuse missing ink before it.
    EXPECT_THROW((void)canonicalize_legacy_collisions(accidentals_at(0), scene.builder, measures, {}, slashed),
                 base::InvariantViolation);
}

// The scene holds the accidental where it ended up, with its right edge at -0.1. Measured there,
// it would be only 0.05 short of the 0.15 the rule asks; the move of -0.5 has to be taken back
// first.
TEST(CollisionRecords, AFindingIsMeasuredWhereTheSubjectStoodBeforeItsMove) {
    BoxScene scene;
    const auto head = scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1});
    const auto accidental = scene.add(ObjectClass::Accidental, {-1.0, 0, -0.1, 1});
    const auto rules = premium_clearance_rules(style::LayoutStyle{});
    // The second move shifts nothing and names an object 99 that this scene does not have; it must
    // leave no record.
    const std::vector<ProvenanceMove> moves{{accidental, head, -0.5, 0.0, collision::RelativePlacement::Left},
                                            {accidental, 99, 0, 0, collision::RelativePlacement::Left}};
    const auto records = provenance_records(scene.builder, moves, rules, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].rule, "accidental-notehead-left");
    EXPECT_DOUBLE_EQ(std::get<collision::Moved>(records[0].cause).displacement.dx, -0.5);
    // Before the move its right edge stood at 0.4, 0.55 short of where the rule wants it.
    EXPECT_NEAR(records[0].shortfall, 0.55, 1e-9);
}

}  // namespace
}  // namespace stavel_layout::autoplace
