// The clearance rules made from the layout style.
#include "stavel/layout/autoplace/clearance_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/invariant.h"
#include "stavel/layout/collision/clearance_rules.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using collision::RelativePlacement;

// A rule is found by subject, other class and placement together, and the order of the classes
// matters. The first list checks keys that have a rule of their own, the second keys that fall
// back to the general one.
TEST(ClearanceTable, TheStyleGivesEachPairItsClearance) {
    const auto rules = premium_clearance_rules(style::LayoutStyle{});
    // Pins the size of the whole table, so a rule added or removed shows up here even if no case
    // below names it.
    EXPECT_EQ(rules.rules().size(), 387u);
    struct Case {
        ObjectClass subject;
        ObjectClass other;
        RelativePlacement placement;
        std::string id;
        double clearance;
    };
    // The noteheads' 0.0 is a rule in its own right: it must be found as such and not be taken for
    // a missing one, which would give 0.2.
    const std::vector<Case> cases{
        {ObjectClass::Accidental, ObjectClass::Notehead, RelativePlacement::Left, "accidental-notehead-left", 0.15},
        {ObjectClass::Dot, ObjectClass::Notehead, RelativePlacement::Right, "dot-notehead-right", 0.3},
        {ObjectClass::Notehead, ObjectClass::Notehead, RelativePlacement::Left, "notehead-notehead-left", 0.0},
        {ObjectClass::Accidental, ObjectClass::Stem, RelativePlacement::Left, "accidental-stem-left", 0.15},
        {ObjectClass::Articulation, ObjectClass::Beam, RelativePlacement::Above, "articulation-obstacle-beam-above",
         0.8 / 3},
        {ObjectClass::Beam, ObjectClass::LedgerLine, RelativePlacement::Above, "beam-obstacle-ledger-above", 0.25},
        {ObjectClass::Text, ObjectClass::Other, RelativePlacement::Below, "text-obstacle-other-below", 0.4},
        {ObjectClass::Arpeggio, ObjectClass::Arpeggio, RelativePlacement::Left, "arpeggio-arpeggio-left", 0.8 / 3},
        {ObjectClass::Hairpin, ObjectClass::Dynamic, RelativePlacement::Below, "hairpin-obstacle-dynamic-below", 0.7},
    };
    for (const Case& c : cases) {
        const auto found = rules.find(c.subject, c.other, c.placement);
        EXPECT_FALSE(found.is_default) << c.id;
        EXPECT_EQ(*found.rule.id, c.id);
        EXPECT_DOUBLE_EQ(found.rule.distance, c.clearance) << c.id;
    }
    // A class with rules for some keys still gets the default for the rest: a beam has one above a
    // ledger line but none to the left of a notehead.
    for (const auto& [subject, other, placement] :
         {std::tuple{ObjectClass::Dynamic, ObjectClass::Tremolo, RelativePlacement::Above},
          std::tuple{ObjectClass::Rest, ObjectClass::Notehead, RelativePlacement::Left},
          std::tuple{ObjectClass::Beam, ObjectClass::Notehead, RelativePlacement::Left}}) {
        const auto found = rules.find(subject, other, placement);
        EXPECT_TRUE(found.is_default);
        EXPECT_EQ(*found.rule.id, "general-engraving-clearance");
        EXPECT_DOUBLE_EQ(found.rule.distance, 0.2);
    }
}

// Both sources have a rule for a beam above the staff. The id shows which of them answered, which
// the distance alone could not prove.
TEST(ClearanceTable, TheObstacleFamilyAnswersBeforeTheStaffRuleOfTheSameKey) {
    const style::LayoutStyle style;
    const auto rules = clearance::with_explicit_staff_notation_rules(premium_clearance_rules(style), style);
    const auto beam = rules.find(ObjectClass::Beam, ObjectClass::Staff, RelativePlacement::Above);
    EXPECT_EQ(*beam.rule.id, "beam-obstacle-staff-above");
    EXPECT_DOUBLE_EQ(beam.rule.distance, 0.25);
}

// NaN is tried beside a negative number because every ordered comparison with it is false, so a
// bare test for less than zero would let it through.
TEST(ClearanceTable, ABadStyleClearanceBreaksTheInvariant) {
    for (const double padding : {-1.0, double(NAN)}) {
        style::LayoutStyle style;
        style.segment_padding = padding;
        // Building the table is what throws; no lookup is needed to bring the bad value to light.
        EXPECT_THROW((void)premium_clearance_rules(style), base::InvariantViolation);
    }
}

}  // namespace
}  // namespace stavel_layout::autoplace
