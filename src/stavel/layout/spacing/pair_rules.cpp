/*
 * Prices the gap between neighbouring ink and merges a column's ink into the shapes those gaps
 * apply to. The rule table is built once without clearances, then copied and priced for a given
 * style, and lookups search it by binary search, which relies on its sorting by left and right
 * class. On the shape side, prepared objects are first united into envelopes per class, and a
 * selection of these envelopes can then be united per staff lane, both through the same grouping
 * helper.
 */
#include "stavel/layout/spacing/pair_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "base/invariant.h"

namespace stavel_layout::spacing {

namespace {

using C = ObjectClass;

// Ties a class to the spelling used in rule names, so changing a spelling renames every rule that
// contains it.
struct SpacedClass {
    ObjectClass object_class;
    std::string_view name;  ///< as rule names spell it
};

// Every ordered pair of these 20 classes gets a rule, 400 in all. The order of the rows is free,
// because the rules are sorted by enum value afterwards; a class left out of the table is answered
// with the fallback.
constexpr std::array<SpacedClass, 20> kSpacedClasses{{
    {C::Staff, "staff"},
    {C::Notehead, "notehead"},
    {C::Rest, "rest"},
    {C::Stem, "stem"},
    {C::Beam, "beam"},
    {C::Barline, "barline"},
    {C::Accidental, "accidental"},
    {C::Dot, "dot"},
    {C::LedgerLine, "ledger-line"},
    {C::Articulation, "articulation"},
    {C::Tie, "tie"},
    {C::Slur, "slur"},
    {C::Tuplet, "tuplet"},
    {C::Arpeggio, "arpeggio"},
    {C::Dynamic, "dynamic"},
    {C::Hairpin, "hairpin"},
    {C::Pedal, "pedal"},
    {C::Lyric, "lyric"},
    {C::Text, "text"},
    {C::Other, "other"},
}};

// An arpeggio keeps this much room from any neighbour, whatever the style.
constexpr double kArpeggioClearance = 0.5;

// The shortest tie that still reads as one where it ends before a sign, in staff spaces: the sign keeps this much
// and the tie's own clearance from the head the tie leaves.
constexpr double kTieBeforeAccidental = 1.0;

bool is_one_of(ObjectClass c, std::initializer_list<ObjectClass> classes) {
    return std::ranges::find(classes, c) != classes.end();
}

// The first matching test decides, so the order of the tests is part of the result: the special
// pairs come before the broad ones that would also match them. Most tests ignore which side a
// class is on, but accidentals do not: a notehead followed by an accidental and an accidental
// followed by a notehead are priced differently.
double pair_clearance(ObjectClass left, ObjectClass right, const style::LayoutStyle& style) {
    const double padding = style.segment_padding;
    const auto either = [&](std::initializer_list<ObjectClass> classes) {
        return is_one_of(left, classes) || is_one_of(right, classes);
    };
    const auto both = [&](std::initializer_list<ObjectClass> classes) {
        return is_one_of(left, classes) && is_one_of(right, classes);
    };
    const auto pair = [&](ObjectClass a, std::initializer_list<ObjectClass> others) {
        return (left == a && is_one_of(right, others)) || (right == a && is_one_of(left, others));
    };
    // Staff and barline ink asks for no clearance here, even beside an arpeggio, since this test
    // comes first.
    if (either({C::Staff, C::Barline})) {
        return 0.0;
    }
    if (either({C::Arpeggio})) {
        return kArpeggioClearance;
    }
    // Must precede the next test, which also accepts two ledger lines and would give them the
    // notehead clearance.
    if (left == C::LedgerLine && right == C::LedgerLine) {
        return style.ledger_ledger;
    }
    if (both({C::Notehead, C::Stem, C::LedgerLine})) {
        return style.notehead_notehead;
    }
    // Takes the pairs where the accidental stands on the right, as before the next note. The
    // symmetric accidental tests below are therefore reached only with the accidental on the left,
    // in front of its neighbour.
    if (right == C::Accidental && is_one_of(left, {C::Notehead, C::Stem, C::LedgerLine})) {
        return style.notehead_notehead;
    }
    if (pair(C::Accidental, {C::Notehead, C::Stem})) {
        return style.accidental_notehead;
    }
    if (left == C::Accidental && right == C::Accidental) {
        return style.accidental_accidental;
    }
    if (pair(C::Accidental, {C::LedgerLine})) {
        return style.accidental_ledger;
    }
    if (pair(C::Dot, {C::Notehead})) {
        return style.notehead_dot;
    }
    if (left == C::Dot && right == C::Dot) {
        return style.dot_dot;
    }
    // Beam, tie and slur are tried in this order, so a beam beside a tie takes the beam's
    // clearance and a tie beside a slur takes the tie's.
    if (either({C::Beam})) {
        return style.beam_obstacle;
    }
    if (either({C::Tie})) {
        return style.tie_obstacle;
    }
    if (either({C::Slur})) {
        return style.slur_obstacle;
    }
    // What remains is a share of the segment padding. With a padding of 0.6, a lyric beside a text
    // keeps 0.6, a lyric beside a notehead 0.3, a pedal beside a rest 0.2, and two rests 0.15.
    if (both({C::Dynamic, C::Lyric, C::Text})) {
        return padding;
    }
    if (either({C::Dynamic, C::Lyric, C::Text})) {
        return padding / 2.0;
    }
    if (either({C::Articulation, C::Tuplet, C::Hairpin, C::Pedal})) {
        return padding / 3.0;
    }
    return padding / 4.0;
}

// Infinity and NaN are refused along with negative values; zero is a valid clearance.
bool valid_clearance(double value) {
    return std::isfinite(value) && value >= 0.0;
}

/// Calls `visit(key, members)` for the items of each key, in ascending key order, with each key's members in their
/// order among the items: one list of references sorted stably by key serves every group.
template <typename Key, typename Item, typename KeyOf, typename Visit>
void visit_groups(std::span<const Item> items, KeyOf key_of, Visit visit) {
    // Holds pointers to the items rather than copies, so the items must stay in place until the
    // last visit returns.
    std::vector<std::pair<Key, const Item*>> keyed;
    keyed.reserve(items.size());
    for (const Item& item : items) {
        keyed.emplace_back(key_of(item), &item);
    }
    // Stability keeps the members of a key in input order: items a, b, c with keys 2, 1, 2 are
    // visited as key 1 with b, then key 2 with a and c.
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    // One buffer is refilled for every group, so the span handed to `visit` holds good only during
    // that call. A group has at least one member, and empty input makes no call.
    std::vector<const Item*> members;
    for (std::size_t begin = 0; begin < keyed.size();) {
        members.clear();
        std::size_t end = begin;
        for (; end < keyed.size() && keyed[end].first == keyed[begin].first; ++end) {
            members.push_back(keyed[end].second);
        }
        visit(keyed[begin].first, std::span<const Item* const>(members));
        begin = end;
    }
}

}  // namespace

namespace {

/// The rules of every style with their clearances still 0, in their order: names and order do not depend on the
/// style, so they are made once and shared by every spacing of every measure.
const HorizontalPairRules& unpriced_rules() {
    // A function-local static is initialised once, even when several threads arrive together. The
    // names sit behind shared pointers, so copying the table for a style copies pointers and not
    // 400 strings.
    static const HorizontalPairRules made = [] {
        HorizontalPairRules rules;
        rules.rules.reserve(kSpacedClasses.size() * kSpacedClasses.size());
        for (const SpacedClass& left : kSpacedClasses) {
            for (const SpacedClass& right : kSpacedClasses) {
                rules.rules.push_back(
                    HorizontalPairRule{std::make_shared<const std::string>("horizontal-" + std::string(left.name) +
                                                                           "-" + std::string(right.name)),
                                       left.object_class, right.object_class, 0.0});
            }
        }
        // The binary search in `lookup` needs ascending (left, right) order by enum value, which
        // the order of the class table does not promise.
        std::ranges::stable_sort(rules.rules, [](const HorizontalPairRule& a, const HorizontalPairRule& b) {
            if (a.left != b.left) {
                return a.left < b.left;
            }
            if (a.right != b.right) {
                return a.right < b.right;
            }
            return *a.name < *b.name;
        });
        // The rules from here on stand outside the sorted list, so a lookup by class pair does not
        // find them; `find_pair_rule` returns only the fallback among them. They have fields of
        // their own because their class pairs, such as notehead and notehead, already have an
        // ordinary rule in the list.
        rules.fallback = HorizontalPairRule{std::make_shared<const std::string>("unreachable-horizontal-fallback"),
                                            C::Other, C::Other, 0.0};
        rules.tied_noteheads = HorizontalPairRule{
            std::make_shared<const std::string>("horizontal-tied-notehead-notehead"), C::Notehead, C::Notehead, 0.0};
        rules.tied_notehead_accidental =
            HorizontalPairRule{std::make_shared<const std::string>("horizontal-tied-notehead-accidental"), C::Notehead,
                               C::Accidental, 0.0};
        rules.grace_note_ink = HorizontalPairRule{std::make_shared<const std::string>("horizontal-grace-note-ink"),
                                                  C::Notehead, C::Notehead, 0.0};
        rules.flag_note_ink = HorizontalPairRule{std::make_shared<const std::string>("horizontal-flag-note-ink"),
                                                 C::Stem, C::Notehead, 0.0};
        rules.flag_rest =
            HorizontalPairRule{std::make_shared<const std::string>("horizontal-flag-rest"), C::Stem, C::Rest, 0.0};
        return rules;
    }();
    return made;
}

}  // namespace

HorizontalPairRules engraving_horizontal_pair_rules(const style::LayoutStyle& style) {
    base::invariant(valid_clearance(style.segment_padding), "layout style horizontal fallback is valid");
    // Works on a copy, so the shared table keeps its zero clearances for the next style.
    HorizontalPairRules rules = unpriced_rules();
    for (HorizontalPairRule& rule : rules.rules) {
        rule.clearance = pair_clearance(rule.left, rule.right, style);
        base::invariant(valid_clearance(rule.clearance), "layout style horizontal clearances are valid");
    }
    rules.fallback.clearance = style.segment_padding;
    rules.tied_noteheads.clearance = style.segment_padding;
    // Room for the shortest readable tie plus the tie's own clearance: a `tie_obstacle` of 0.25
    // gives 1.25. That style value has already been checked in the loop, through the pairs that
    // contain a tie.
    rules.tied_notehead_accidental.clearance = kTieBeforeAccidental + style.tie_obstacle;
    rules.grace_note_ink.clearance = style.segment_padding;
    // Checked separately because `pair_clearance` does not read this value, so the loop above
    // cannot have tested it.
    base::invariant(valid_clearance(style.flag_notehead), "layout style horizontal clearances are valid");
    rules.flag_note_ink.clearance = style.flag_notehead;
    rules.flag_rest.clearance = style.flag_notehead;
    return rules;
}

namespace {
const HorizontalPairRule* lookup(const HorizontalPairRules& rules, ObjectClass left, ObjectClass right) {
    const auto found = std::ranges::lower_bound(rules.rules, std::pair{left, right}, std::less<>{},
                                                [](const HorizontalPairRule& rule) {
                                                    return std::pair{rule.left, rule.right};
                                                });
    // The search yields the first rule not below the pair, which for an absent pair is its
    // successor or the end, so both classes must be compared before the rule is accepted.
    if (found == rules.rules.end() || found->left != left || found->right != right) {
        return nullptr;
    }
    return &*found;
}
}  // namespace

// The reference points into `rules`, which must outlive its use.
const HorizontalPairRule& find_pair_rule(const HorizontalPairRules& rules, ObjectClass left, ObjectClass right) {
    const HorizontalPairRule* rule = lookup(rules, left, right);
    return rule != nullptr ? *rule : rules.fallback;
}

bool has_pair_rule(const HorizontalPairRules& rules, ObjectClass left, ObjectClass right) {
    return lookup(rules, left, right) != nullptr;
}

// Envelopes come out in key order, and a group whose shapes cannot be combined yields none, so
// there may be fewer envelopes than distinct keys.
std::vector<HorizontalClassEnvelope> resolve_class_envelopes(std::span<const PreparedHorizontalObject> objects) {
    std::vector<HorizontalClassEnvelope> envelopes;
    envelopes.reserve(objects.size());
    std::vector<const shape::EngravingShape*> shapes;
    visit_groups<HorizontalEnvelopeKey>(
        objects,
        [](const PreparedHorizontalObject& object) {
            // Grace and flag belong to the key as well, so flag ink is not merged with other ink
            // of its class and can be given a clearance of its own.
            return HorizontalEnvelopeKey{object.segment,      object.part,   object.staff, object.lane,
                                         object.object_class, object.anchor, object.grace, object.flag};
        },
        [&](const HorizontalEnvelopeKey& key, std::span<const PreparedHorizontalObject* const> members) {
            shapes.clear();
            // The envelope takes the lowest sequence among its members, whatever order they arrive
            // in.
            std::uint64_t sequence = members.front()->sequence;
            for (const PreparedHorizontalObject* member : members) {
                shapes.push_back(&member->shape);
                sequence = std::min(sequence, member->sequence);
            }
            if (auto combined = shape::EngravingShape::combined_shapes(shapes)) {
                envelopes.push_back(HorizontalClassEnvelope{key, sequence, std::move(*combined)});
            }
        });
    return envelopes;
}

// The key leaves out class, anchor, grace and flag, so envelopes that differ only in these are
// united. The items are pointers themselves, which is why the members arrive as pointers to
// pointers.
std::vector<SimultaneousHorizontalResult> resolve_simultaneous(
    std::span<const HorizontalClassEnvelope* const> envelopes) {
    std::vector<SimultaneousHorizontalResult> results;
    results.reserve(envelopes.size());
    std::vector<const shape::EngravingShape*> shapes;
    visit_groups<SimultaneousKey>(
        envelopes,
        [](const HorizontalClassEnvelope* envelope) {
            return SimultaneousKey{envelope->key.segment, envelope->key.part, envelope->key.staff, envelope->key.lane};
        },
        [&](const SimultaneousKey& key, std::span<const HorizontalClassEnvelope* const* const> members) {
            shapes.clear();
            for (const HorizontalClassEnvelope* const* member : members) {
                shapes.push_back(&(*member)->shape);
            }
            if (auto combined = shape::EngravingShape::combined_shapes(shapes)) {
                results.push_back(SimultaneousHorizontalResult{key, std::move(*combined)});
            }
        });
    return results;
}

}  // namespace stavel_layout::spacing
