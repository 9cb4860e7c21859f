#include "stavel/layout/collision/collision.h"

#include <algorithm>
#include <tuple>

#include "base/invariant.h"

namespace stavel_layout::collision {
namespace {

constexpr std::array<std::string_view, kObjectClassCount> kClassNames{
    "Staff",      "Notehead", "Rest",       "Stem",         "Beam",  "Tremolo", "Barline",
    "Accidental", "Dot",      "LedgerLine", "Articulation", "Tie",   "Slur",    "Tuplet",
    "Arpeggio",   "Dynamic",  "Hairpin",    "Pedal",        "Lyric", "Text",    "Other",
};

constexpr std::array<std::string_view, kObjectClassCount> kRuleNames{
    "staff",      "notehead", "rest",    "stem",         "beam",  "tremolo", "barline",
    "accidental", "dot",      "ledger",  "articulation", "tie",   "slur",    "tuplet",
    "arpeggio",   "dynamic",  "hairpin", "pedal",        "lyric", "text",    "other",
};

std::string_view id_text(const ClearanceRuleId& id) {
    return id ? std::string_view(*id) : std::string_view();
}

auto rule_key(const ClearanceRule& r) {
    return std::tuple(r.first, r.second, r.placement);
}

}  // namespace

std::string_view debug_text(ObjectClass object_class) {
    return kClassNames.at(static_cast<std::size_t>(object_class));
}

std::string_view rule_name(ObjectClass object_class) {
    return kRuleNames.at(static_cast<std::size_t>(object_class));
}

ClearanceRules::ClearanceRules(std::vector<ClearanceRule> rules, ClearanceRule default_rule)
    : rules_(std::move(rules)), default_rule_(std::move(default_rule)) {
    std::ranges::stable_sort(rules_, [](const ClearanceRule& a, const ClearanceRule& b) {
        if (rule_key(a) != rule_key(b)) {
            return rule_key(a) < rule_key(b);
        }
        return id_text(a.id) < id_text(b.id);
    });
}

ClearanceRules::Found ClearanceRules::find(ObjectClass first, ObjectClass second, RelativePlacement placement) const {
    const auto key = std::tuple(first, second, placement);
    // The table is sorted by key, so the first match is the lower bound.
    const auto it = std::ranges::lower_bound(rules_, key, std::less<>{}, rule_key);
    if (it != rules_.end() && rule_key(*it) == key) {
        return {*it, false};
    }
    return {default_rule_, true};
}

bool collision_record_less(const CollisionRecord& a, const CollisionRecord& b) {
    return std::tuple(a.first.id, a.second.id, id_text(a.rule), a.cause.index()) <
           std::tuple(b.first.id, b.second.id, id_text(b.rule), b.cause.index());
}

AllowedRelationships::AllowedRelationships(std::vector<AllowedRelationship> pairs) : pairs_(std::move(pairs)) {
    std::ranges::stable_sort(pairs_, [](const AllowedRelationship& a, const AllowedRelationship& b) {
        return std::tuple(a.first, a.second, a.relationship) < std::tuple(b.first, b.second, b.relationship);
    });
}

}  // namespace stavel_layout::collision
