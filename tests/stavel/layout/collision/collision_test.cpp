/*
 * Checks the parts that keep engraved objects apart: the lookup of clearance rules, the ordering
 * of collision records, and the skylines that tell how far one row of objects must move down to
 * clear another. Rules are found by an ordered pair of classes plus a side, with a default when
 * nothing matches. Skylines compare the shapes of an upper and a lower list pair by pair and
 * return the largest shift, or nothing when no pair meets. The expected numbers are written as
 * sums, bottom of the upper shape minus top of the lower one plus clearance, with y growing
 * downward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "base/invariant.h"
#include "stavel/layout/collision/clearance_rules.h"
#include "stavel/layout/collision/collision.h"
#include "stavel/layout/collision/skyline.h"
#include "stavel/layout/geometry/shape_fixtures.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::collision {
namespace {

// The braces fill the rule by position, so the order id, distance, first class, second class, side
// has to match the fields of ClearanceRule. The id is held by pointer, which is why the tests
// dereference it before comparing.
ClearanceRule rule(std::string id, double distance, ObjectClass a, ObjectClass b, RelativePlacement p) {
    return {std::make_shared<const std::string>(std::move(id)), distance, a, b, p};
}

TEST(ClearanceRules, FindTheFirstRuleOfAKeyOrTheDefault) {
    const ClearanceRule fallback =
        rule("default", 0.2, ObjectClass::Other, ObjectClass::Other, RelativePlacement::Above);
    // With no rules at all the lookup still answers, and is_default tells the caller that the
    // answer is the fallback.
    const ClearanceRules empty({}, fallback);
    EXPECT_TRUE(empty.find(ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Left).is_default);

    // The first two rules share a key and are given with zeta ahead of alpha, so finding alpha
    // shows that the order of the ids counts and not the order in the list.
    const ClearanceRules rules({rule("zeta", 1, ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Left),
                                rule("alpha", 2, ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Left),
                                rule("other", 3, ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Right)},
                               fallback);
    const auto found = rules.find(ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Left);
    EXPECT_FALSE(found.is_default);
    EXPECT_EQ(*found.rule.id, "alpha");
    // The same two classes the other way round do not match: the pair is ordered, and a rule meant
    // for both orders has to be entered twice.
    const auto absent = rules.find(ObjectClass::Stem, ObjectClass::Dot, RelativePlacement::Left);
    EXPECT_TRUE(absent.is_default);
    EXPECT_EQ(*absent.rule.id, "default");
    // The pair has rules, but none on this side.
    EXPECT_TRUE(rules.find(ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Above).is_default);
    // The one rule here has the right pair, so only its side can rule it out. A lookup that
    // compared the classes alone would wrongly return it.
    const ClearanceRules right_only({rule("right", 1, ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Right)},
                                    fallback);
    EXPECT_TRUE(right_only.find(ObjectClass::Dot, ObjectClass::Stem, RelativePlacement::Left).is_default);
}

// Each record names its place in the list it was given by its separation.
TEST(CollisionRecords, SortByParticipantsAndRuleThenCauseKeepingEqualRecordsInOrder) {
    const auto record = [](ObjectId first, ObjectId second, const char* rule, CollisionCause cause, double given) {
        CollisionRecord r;
        r.first.id = first;
        r.second.id = second;
        // A null name gives a record without a rule, which is a case of its own and not the same
        // as an empty name.
        r.rule = rule != nullptr ? std::make_shared<const std::string>(rule) : nullptr;
        r.cause = cause;
        r.separation = given;
        return r;
    };
    // Ids are compared as given, first then second, without swapping: (1, 2) leads, and (2, 1)
    // comes last because its first id is larger. Among the (1, 5) records the one without a rule
    // comes first, then "a", then "ab". Records 1, 2 and 6 tie on all of that and differ at most
    // in their cause.
    const std::vector<CollisionRecord> given{
        record(2, 1, "b", Unresolved{}, 0),     record(1, 5, "ab", Unresolved{}, 1),
        record(1, 5, "ab", Moved{}, 2),         record(1, 5, "a", Unresolved{}, 3),
        record(1, 5, nullptr, Unresolved{}, 4), record(1, 2, "z", AllowedContact{}, 5),
        record(1, 5, "ab", Unresolved{}, 6),
    };
    const auto order_of = [](const std::vector<CollisionRecord>& records) {
        std::vector<double> order;
        order.reserve(records.size());
        for (const CollisionRecord& r : records) {
            order.push_back(r.separation);
        }
        return order;
    };
    auto by_rule = given;
    sort_collision_records(by_rule, RecordOrder::ParticipantsAndRule);
    // The cause is ignored here, so 1, 2 and 6 keep their given order, although 2 has another
    // cause.
    EXPECT_EQ(order_of(by_rule), (std::vector<double>{5, 4, 3, 1, 2, 6, 0}));
    auto by_cause = given;
    sort_collision_records(by_cause, RecordOrder::ParticipantsRuleAndCause);
    // Now Moved sorts ahead of Unresolved, which puts 2 before 1. Records 1 and 6 are still equal
    // and must not change places, so the sort has to be stable.
    EXPECT_EQ(order_of(by_cause), (std::vector<double>{5, 4, 3, 2, 1, 6, 0}));
    EXPECT_TRUE(std::ranges::is_sorted(by_cause, collision_record_less));
    // A sorted list stays as it is.
    auto again = by_cause;
    sort_collision_records(again, RecordOrder::ParticipantsRuleAndCause);
    EXPECT_EQ(order_of(again), order_of(by_cause));
}

TEST(ClearanceRules, StaffNotationRulesCoverEveryClassButTheStaff) {
    const ClearanceRule fallback =
        rule("default", 0.2, ObjectClass::Other, ObjectClass::Other, RelativePlacement::Above);
    const ClearanceRules base(
        {rule("articulation-staff-above", 9, ObjectClass::Articulation, ObjectClass::Staff, RelativePlacement::Above)},
        fallback);
    const auto rules =
        clearance::with_explicit_staff_notation_rules(base, {.general = 0.6, .tie = 0.2, .slur = 0.3, .hairpin = 0.4});
    // The base rule is kept beside the 80 added ones, making 81. Nothing is replaced, even where a
    // key is already taken.
    EXPECT_EQ(rules.rules().size(), 81u);
    const auto beam = rules.find(ObjectClass::Beam, ObjectClass::Staff, RelativePlacement::Below);
    // A beam may touch or cross the staff, so its distance is 0. It still needs a rule of its own,
    // since the lookup would otherwise fall back to 0.2.
    EXPECT_EQ(beam.rule.distance, 0.0);
    EXPECT_EQ(*beam.rule.id, "beam-staff-below");
    EXPECT_EQ(*rules.find(ObjectClass::Staff, ObjectClass::Slur, RelativePlacement::Above).rule.id, "staff-slur-above");
    EXPECT_DOUBLE_EQ(rules.find(ObjectClass::Dynamic, ObjectClass::Staff, RelativePlacement::Above).rule.distance, 0.3);
    EXPECT_DOUBLE_EQ(rules.find(ObjectClass::Pedal, ObjectClass::Staff, RelativePlacement::Above).rule.distance, 0.2);
    EXPECT_EQ(rules.find(ObjectClass::Hairpin, ObjectClass::Staff, RelativePlacement::Above).rule.distance, 0.4);
    // Staff against staff is the pair left out, so it still gets the default.
    EXPECT_TRUE(rules.find(ObjectClass::Staff, ObjectClass::Staff, RelativePlacement::Above).is_default);
    // Two rules share a key; the one whose id sorts first by bytes answers.
    EXPECT_EQ(rules.find(ObjectClass::Articulation, ObjectClass::Staff, RelativePlacement::Above).rule.distance, 9.0);
    // A negative distance is refused by throwing, not clamped to zero. The cast discards the
    // result, as only the exception matters.
    EXPECT_THROW((void)clearance::with_explicit_staff_notation_rules(base, {.general = -1}), base::InvariantViolation);
}

// The two staff numbers are separate: owner_staff goes into the participant's owner, staff into
// the entry itself. The id identifies the object, so entries with the same id count as one object
// even in different skylines.
SkylineEntry entry(ObjectId id, const shape::EngravingShape& shape, std::uint8_t staff = 0,
                   std::uint8_t owner_staff = 0) {
    return {{ObjectOwner{.staff = owner_staff}, id, ObjectClass::Other}, shape, staff};
}

// A right triangle with its right angle at (x, y), legs `leg` long along +x and +y.
shape::EngravingShape corner(double x, double y, double leg) {
    // The slanted side runs from (x + leg, y) to (x, y + leg), so at a distance d from the left
    // edge the ink ends at y + leg - d, while the bounding box is a full square. For corner(0, 0,
    // 4) at x 3.5 that is 4 - 3.5 = 0.5.
    const auto polygon = shape::ConvexPolygon::make({x, y}, {x + leg, y}, {x, y + leg});
    const auto component =
        shape::ShapeComponent::make(std::make_shared<shape::ShapePrimitive>(*polygon), shape::ShapeTransform{});
    return shape::EngravingShape::local(
        std::make_shared<shape::ShapeGeometry>(*shape::ShapeGeometry::make({*component})));
}

TEST(Skylines, ShiftBelowIsTheLargestExactShiftThoughAnotherPairsBoxesPromiseMore) {
    using shape::testing::box;
    Skyline upper;
    // The corner's box reaches down to 4, its ink above x 3.5 only to 0.5; the box beside it reaches to 2.
    upper.entries = shape::share(std::vector<SkylineEntry>{entry(1, corner(0, 0, 4)), entry(2, box(5, 0, 6, 2))});
    Skyline lower;
    lower.entries = shape::share(std::vector<SkylineEntry>{entry(3, box(3.5, 0, 6, 0.5))});
    // Going by boxes, the corner would ask for 4 + 0.25, but its exact shift is about 0.75. The
    // plain box needs 2 + 0.25 and wins. A search that tries the most promising box first must
    // therefore go on until no remaining pair can beat the best exact shift.
    EXPECT_DOUBLE_EQ(*lower.required_score_space_shift_below(upper, 0.25), 2 + 0.25);
    // Without the box, the corner's own ink decides.
    upper.entries = shape::share(std::vector<SkylineEntry>{entry(1, corner(0, 0, 4))});
    EXPECT_NEAR(*lower.required_score_space_shift_below(upper, 0.25), 0.5 + 0.25, 1e-6);
}

TEST(Skylines, ShiftBelowTakesTheLargestPairShift) {
    using shape::testing::box;
    Skyline upper;
    upper.entries = shape::share(std::vector<SkylineEntry>{entry(1, box(0, 0, 1, 2)), entry(2, box(2, 0, 3, 5))});
    Skyline lower;
    lower.entries =
        shape::share(std::vector<SkylineEntry>{entry(3, box(0.5, 1, 2.5, 1.5)), entry(4, box(9, 0, 10, 1))});
    // lower must move below upper: entry 3 overlaps both upper entries in x; the deeper one (y to 5) decides.
    EXPECT_EQ(lower.required_score_space_shift_below(upper, 0.5), 5 - 1 + 0.5);
    // A clearance that is negative or not a number counts as zero, so it can neither pull the
    // lower skyline into the upper one nor spoil the result.
    EXPECT_EQ(lower.required_score_space_shift_below(upper, -1), 5 - 1 + 0.0);
    EXPECT_EQ(lower.required_score_space_shift_below(upper, std::nan("")), 5 - 1 + 0.0);

    Skyline far;
    far.entries = shape::share(std::vector<SkylineEntry>{entry(5, box(20, 0, 21, 1))});
    // No overlap in x gives an empty result, which is different from a shift of 0.
    EXPECT_FALSE(far.required_score_space_shift_below(upper, 0.5));
    Skyline touching;
    touching.entries = shape::share(std::vector<SkylineEntry>{entry(6, box(3, 0, 4, 1))});  // starts where entry 2 ends
    EXPECT_FALSE(touching.required_score_space_shift_below(upper, 0.5));
    // This box equals entry 2 and has its id. Without the check for the same object it would be
    // told to move 5 + 0.5 to clear itself.
    Skyline same_object;
    same_object.entries = shape::share(std::vector<SkylineEntry>{entry(2, box(2, 0, 3, 5))});
    EXPECT_FALSE(same_object.required_score_space_shift_below(upper, 0.5));
    Skyline other_staff;
    // The box lies under entry 1 in x and differs in its owner's staff, which is enough to keep
    // the pair from being compared.
    other_staff.entries = shape::share(std::vector<SkylineEntry>{entry(7, box(0, 0, 1, 1), 0, 1)});
    EXPECT_FALSE(other_staff.required_score_space_shift_below(upper, 0.5));
}

// A mark meets the other staff's marks and notes beside it, box to box, within the sideways reach; two notes never
// pair here.
TEST(Skylines, MarkShiftBelowPairsAMarkWithTheMarksAndNotesItMeetsBesideIt) {
    using shape::testing::box;
    const auto classed = [](ObjectId id, ObjectClass object_class, const shape::EngravingShape& shape) {
        return SkylineEntry{{ObjectOwner{}, id, object_class}, shape, 0};
    };
    // Sideways widens the reach in x, so boxes can pair without overlapping, while vertical is the
    // gap added to the shift.
    const MarkClearance clearance{.vertical = 0.5, .sideways = 1.0};
    struct Case {
        ObjectClass upper;
        ObjectClass lower;
        double lower_left;  // the lower box spans x lower_left .. lower_left + 1, y 1 .. 2
        std::optional<double> shift;
    };
    // The upper box spans x 0 to 2. A lower box at 2.5 is 0.5 away, within the reach of 1.0, and
    // must move 2 + 0.5 - 1 = 1.5. At 3.5 the gap is 1.5 and there is no pair. The last two rows
    // overlap in x and are refused for their classes alone: a notehead with an accidental, and a
    // dynamic with a stem.
    for (const Case& c : {Case{ObjectClass::Dynamic, ObjectClass::Articulation, 2.5, 2 + 0.5 - 1},
                          Case{ObjectClass::Notehead, ObjectClass::Text, 2.5, 2 + 0.5 - 1},
                          Case{ObjectClass::Dynamic, ObjectClass::LedgerLine, 1.5, 2 + 0.5 - 1},
                          Case{ObjectClass::Dynamic, ObjectClass::Notehead, 3.5, std::nullopt},
                          Case{ObjectClass::Notehead, ObjectClass::Accidental, 1.5, std::nullopt},
                          Case{ObjectClass::Dynamic, ObjectClass::Stem, 1.5, std::nullopt}}) {
        Skyline upper;
        upper.entries = shape::share(std::vector<SkylineEntry>{classed(1, c.upper, box(0, 0, 2, 2))});
        Skyline lower;
        lower.entries =
            shape::share(std::vector<SkylineEntry>{classed(2, c.lower, box(c.lower_left, 1, c.lower_left + 1, 2))});
        EXPECT_EQ(lower.required_mark_shift_below(upper, clearance), c.shift)
            << debug_text(c.upper) << " over " << debug_text(c.lower) << " at " << c.lower_left;
    }
}

TEST(Skylines, EntriesOrderByLeftEdgeThenId) {
    using shape::testing::box;
    Skyline s;
    // Entries 9 and 4 share the left edge 1, so the id decides. Entry 4 is the wider one and still
    // comes first, so the right edge plays no part.
    s.entries = shape::share(
        std::vector<SkylineEntry>{entry(9, box(1, 0, 2, 1)), entry(4, box(1, 0, 3, 1)), entry(2, box(-1, 0, 0, 1))});
    s.sort_entries();
    EXPECT_EQ((*s.entries)[0].participant.id, 2u);
    EXPECT_EQ((*s.entries)[1].participant.id, 4u);
    EXPECT_EQ((*s.entries)[2].participant.id, 9u);
}

}  // namespace
}  // namespace stavel_layout::collision

namespace stavel_layout::collision {
namespace {

TEST(ClearanceRules, StaffRulesReadTheLayoutStyle) {
    const style::LayoutStyle style;
    const ClearanceRules base({},
                              rule("default", 0.2, ObjectClass::Other, ObjectClass::Other, RelativePlacement::Above));
    // This form takes the distances from the style instead of a list of numbers. Ties and hairpins
    // each have a value of their own there.
    const auto rules = clearance::with_explicit_staff_notation_rules(base, style);
    EXPECT_EQ(rules.find(ObjectClass::Tie, ObjectClass::Staff, RelativePlacement::Above).rule.distance,
              style.tie_obstacle);
    EXPECT_EQ(rules.find(ObjectClass::Hairpin, ObjectClass::Staff, RelativePlacement::Below).rule.distance,
              style.hairpin_clearance);
    // Text has no distance of its own and gets half of the general clearance worked out from the
    // style.
    EXPECT_DOUBLE_EQ(rules.find(ObjectClass::Text, ObjectClass::Staff, RelativePlacement::Below).rule.distance,
                     style::general_engraving_clearance(style) * 0.5);
}

}  // namespace
}  // namespace stavel_layout::collision
