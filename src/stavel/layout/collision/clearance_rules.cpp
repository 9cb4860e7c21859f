/*
 * Extends a set of clearance rules with explicit distances between notation objects and the staff.
 * The style overload picks the distances from a layout style and passes them to the main one,
 * which asks `staff_distance` for each object class and appends the rules to a copy of those
 * given. The existing rules keep their order and the default rule is carried over unchanged.
 */
#include "stavel/layout/collision/clearance_rules.h"

#include <cmath>

#include "base/invariant.h"

namespace stavel_layout::clearance {

using collision::ClearanceRule;
using collision::ObjectClass;
using collision::RelativePlacement;

namespace {

double staff_distance(ObjectClass c, const StaffNotationClearances& style) {
    switch (c) {
        case ObjectClass::Notehead:
        case ObjectClass::Rest:
        case ObjectClass::Stem:
        case ObjectClass::Beam:
        case ObjectClass::Tremolo:
        case ObjectClass::Barline:
        case ObjectClass::Accidental:
        case ObjectClass::Dot:
        case ObjectClass::LedgerLine:
            return 0.0;
        case ObjectClass::Articulation:
        case ObjectClass::Tuplet:
        case ObjectClass::Arpeggio:
        case ObjectClass::Pedal:
        case ObjectClass::Other:
            return style.general / 3;
        case ObjectClass::Dynamic:
        case ObjectClass::Lyric:
        case ObjectClass::Text:
            return style.general * 0.5;
        case ObjectClass::Tie:
            return style.tie;
        case ObjectClass::Slur:
            return style.slur;
        case ObjectClass::Hairpin:
            return style.hairpin;
        case ObjectClass::Staff:
            break;
    }
    return 0.0;
}

}  // namespace

collision::ClearanceRules with_explicit_staff_notation_rules(const collision::ClearanceRules& rules,
                                                             const StaffNotationClearances& style) {
    std::vector<ClearanceRule> all = rules.rules();
    // Counting starts at 1, so the class with code 0 gets no rules of its own here.
    for (std::size_t code = 1; code < collision::kObjectClassCount; ++code) {
        const auto c = static_cast<ObjectClass>(code);
        const double d = staff_distance(c, style);
        base::invariant(std::isfinite(d) && d >= 0.0, "layout style clearances are valid");
        const std::string name(collision::rule_name(c));
        for (const auto& [side, placement] :
             {std::pair{"above", RelativePlacement::Above}, std::pair{"below", RelativePlacement::Below}}) {
            // Each class gets four rules, above and below for either order of the pair, so the
            // distance is the same whichever object is named first.
            all.push_back(
                {std::make_shared<const std::string>(name + "-staff-" + side), d, c, ObjectClass::Staff, placement});
            all.push_back({std::make_shared<const std::string>("staff-" + name + "-" + side), d, ObjectClass::Staff, c,
                           placement});
        }
    }
    return collision::ClearanceRules(std::move(all), rules.default_rule());
}

collision::ClearanceRules with_explicit_staff_notation_rules(const collision::ClearanceRules& rules,
                                                             const style::LayoutStyle& style) {
    // The values are matched by position: general, tie, slur, hairpin.
    return with_explicit_staff_notation_rules(
        rules, StaffNotationClearances{style::general_engraving_clearance(style), style.tie_obstacle,
                                       style.slur_obstacle, style.hairpin_clearance});
}

}  // namespace stavel_layout::clearance
