/*
 * Turns the layout style into a flat list of clearance rules, each with an id, a distance, two
 * object classes and a side. A few pairs are written out singly, then the obstacle families are
 * multiplied out against a shared list of classes, above and below, and arpeggios against the same
 * list on the left. Distances are checked before the list is moved into the result, together with
 * a fallback rule built from the style's general clearance.
 */
#include "stavel/layout/autoplace/clearance_table.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/invariant.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ClearanceRule;
using collision::ObjectClass;
using collision::RelativePlacement;

ClearanceRule rule(std::string id, double clearance, ObjectClass subject, ObjectClass other,
                   RelativePlacement placement) {
    return {std::make_shared<const std::string>(std::move(id)), clearance, subject, other, placement};
}

// NaN and infinity fail the finiteness test; zero passes, which the notehead pairs rely on.
void check(double clearance) {
    base::invariant(std::isfinite(clearance) && clearance >= 0.0, "style clearances are finite and non-negative");
}

// One row stands for two rules per other class, above and below, at the same distance.
struct ObstacleFamily {
    std::string_view prefix;
    ObjectClass subject;
    double clearance;
};

// Every class but tremolos, in class order: the other side of the obstacle and arpeggio families.
std::vector<ObjectClass> family_classes() {
    std::vector<ObjectClass> classes;
    // Codes are cast straight to classes, so the enumerators must run from zero without gaps and
    // the count must keep step with them.
    for (std::size_t code = 0; code < collision::kObjectClassCount; ++code) {
        if (static_cast<ObjectClass>(code) != ObjectClass::Tremolo) {
            classes.push_back(static_cast<ObjectClass>(code));
        }
    }
    return classes;
}

}  // namespace

collision::ClearanceRules premium_clearance_rules(const style::LayoutStyle& style) {
    std::vector<ClearanceRule> rules;
    const auto fixed = [&](std::string id, double clearance, ObjectClass subject, ObjectClass other,
                           RelativePlacement placement) {
        check(clearance);
        rules.push_back(rule(std::move(id), clearance, subject, other, placement));
    };
    fixed("accidental-notehead-left", style.accidental_notehead, ObjectClass::Accidental, ObjectClass::Notehead,
          RelativePlacement::Left);
    fixed("accidental-accidental-left", style.accidental_accidental, ObjectClass::Accidental, ObjectClass::Accidental,
          RelativePlacement::Left);
    fixed("accidental-ledger-left", style.accidental_ledger, ObjectClass::Accidental, ObjectClass::LedgerLine,
          RelativePlacement::Left);
    fixed("dot-notehead-right", style.notehead_dot, ObjectClass::Dot, ObjectClass::Notehead, RelativePlacement::Right);
    // A zero entry differs from no entry: without it the pair would fall back to the general
    // clearance.
    fixed("notehead-notehead-left", 0.0, ObjectClass::Notehead, ObjectClass::Notehead, RelativePlacement::Left);
    fixed("notehead-notehead-right", 0.0, ObjectClass::Notehead, ObjectClass::Notehead, RelativePlacement::Right);
    // Stems borrow the notehead distance, so a change to that style value moves both rules.
    fixed("accidental-stem-left", style.accidental_notehead, ObjectClass::Accidental, ObjectClass::Stem,
          RelativePlacement::Left);

    // Families without a style value of their own take a share of the segment padding: at a
    // padding of 0.6, articulations, tuplets and pedals get 0.2, and dynamics and texts get 0.3.
    const double padding = style.segment_padding;
    const std::array<ObstacleFamily, 9> families{{
        {"beam-obstacle", ObjectClass::Beam, style.beam_obstacle},
        {"tie-obstacle", ObjectClass::Tie, style.tie_obstacle},
        {"slur-obstacle", ObjectClass::Slur, style.slur_obstacle},
        {"articulation-obstacle", ObjectClass::Articulation, padding / 3.0},
        {"tuplet-obstacle", ObjectClass::Tuplet, padding / 3.0},
        {"dynamic-obstacle", ObjectClass::Dynamic, padding * 0.5},
        {"hairpin-obstacle", ObjectClass::Hairpin, style.hairpin_clearance},
        {"pedal-obstacle", ObjectClass::Pedal, padding / 3.0},
        {"text-obstacle", ObjectClass::Text, padding * 0.5},
    }};
    const std::vector<ObjectClass> others = family_classes();
    for (const ObstacleFamily& family : families) {
        for (const ObjectClass other : others) {
            check(family.clearance);
            // The id is built from prefix, class name and side, so two families sharing a prefix
            // would produce equal ids.
            const std::string stem = std::string(family.prefix) + "-" + std::string(collision::rule_name(other));
            rules.push_back(rule(stem + "-above", family.clearance, family.subject, other, RelativePlacement::Above));
            rules.push_back(rule(stem + "-below", family.clearance, family.subject, other, RelativePlacement::Below));
        }
    }
    const double arpeggio = padding / 3.0;
    check(arpeggio);
    for (const ObjectClass other : others) {
        rules.push_back(rule("arpeggio-" + std::string(collision::rule_name(other)) + "-left", arpeggio,
                             ObjectClass::Arpeggio, other, RelativePlacement::Left));
    }

    // The fallback is passed beside the list, not as a row of it.
    const double general = style::general_engraving_clearance(style);
    base::invariant(std::isfinite(general) && general >= 0.0, "default general clearance is valid");
    return collision::ClearanceRules(std::move(rules), rule("general-engraving-clearance", general, ObjectClass::Other,
                                                            ObjectClass::Other, RelativePlacement::Below));
}

}  // namespace stavel_layout::autoplace
