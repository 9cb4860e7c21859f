/*
 * Gives object classes their names, answers clearance lookups from a sorted rule table and puts
 * collision findings in order. The table's constructor sorts the rules and then records where the
 * run of each class pair begins; lookups depend on both steps, so the table must not change
 * afterwards. Rule ids are compared by their text here, both among rules and among findings.
 */
#include "stavel/layout/collision/collision.h"

#include <algorithm>
#include <compare>
#include <tuple>
#include <utility>

#include "base/invariant.h"

namespace stavel_layout::collision {
namespace {

// Indexed by the enumerator's value, so the order must follow `ObjectClass`. A list left too short
// still compiles and gives the last classes empty names.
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

// A null id reads as empty text, so it sorts before named rules. The view points into the id's
// string and must not outlive it.
std::string_view id_text(const ClearanceRuleId& id) {
    return id ? std::string_view(*id) : std::string_view();
}

// The id is left out, so rules that differ only by id share a key and a lookup can match any of
// them by key alone.
auto rule_key(const ClearanceRule& r) {
    return std::tuple(r.first, r.second, r.placement);
}

/// Where a pair of classes stands in a table of every pair; none for a value outside the classes.
std::optional<std::size_t> class_pair_index(ObjectClass first, ObjectClass second) {
    const auto a = static_cast<std::size_t>(first);
    const auto b = static_cast<std::size_t>(second);
    if (a >= kObjectClassCount || b >= kObjectClassCount) {
        return std::nullopt;
    }
    // Row by row: Notehead (1) with Rest (2) gives 1 * 21 + 2 = 23, and the last pair gives 440.
    // The order of the two classes matters.
    return a * kObjectClassCount + b;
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
    // Among rules with one key the smallest id comes first and is the one `find` returns; rules
    // equal in id too keep the order they were given in.
    std::ranges::stable_sort(rules_, [](const ClearanceRule& a, const ClearanceRule& b) {
        if (rule_key(a) != rule_key(b)) {
            return rule_key(a) < rule_key(b);
        }
        return id_text(a.id) < id_text(b.id);
    });
    // Zero would name the first rule, so pairs without a rule need a mark of their own.
    first_of_pair_.fill(kNoRule);
    // Running backwards makes the lowest index the last one written: for a pair at 3, 4 and 5 the
    // entry ends as 3.
    for (std::size_t k = rules_.size(); k-- > 0;) {
        if (const auto pair = class_pair_index(rules_[k].first, rules_[k].second)) {
            first_of_pair_[*pair] = static_cast<std::uint32_t>(k);
        }
    }
}

// The result refers to a rule inside this table, so it must not outlive the table.
ClearanceRules::Found ClearanceRules::find(ObjectClass first, ObjectClass second, RelativePlacement placement) const {
    if (const auto pair = class_pair_index(first, second)) {
        // The rules of one pair stand together in the order of their placements.
        for (std::size_t k = first_of_pair_[*pair]; k < rules_.size(); ++k) {
            const ClearanceRule& rule = rules_[k];
            // Asking for Right where the pair has Left and Above passes Left, stops at Above and
            // yields the default.
            if (rule.first != first || rule.second != second || rule.placement > placement) {
                break;
            }
            if (rule.placement == placement) {
                return {rule, false};
            }
        }
        return {default_rule_, true};
    }
    // Class values outside the enumeration have no index entry, yet rules may carry them, so they
    // are searched for by key.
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

void sort_collision_records(std::vector<CollisionRecord>& records, RecordOrder order) {
    const bool by_cause = order == RecordOrder::ParticipantsRuleAndCause;
    struct Key {
        ObjectId first = 0;
        ObjectId second = 0;
        std::string_view rule;
        std::size_t cause = 0;     ///< the kind of cause, or 0 where the order leaves it out
        std::size_t position = 0;  ///< where the record stood, which keeps equal records in their order
        // Compares the members in the order they are declared, so moving a member changes the sort
        // order.
        auto operator<=>(const Key&) const = default;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    bool sorted = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CollisionRecord& record = records[i];
        keys.push_back(
            {record.first.id, record.second.id, id_text(record.rule), by_cause ? record.cause.index() : 0, i});
        // Positions rise, so neighbours with equal keys still count as sorted.
        sorted = sorted && (i == 0 || keys[i - 1] < keys[i]);
    }
    if (sorted) {
        return;
    }
    std::ranges::sort(keys);
    std::vector<CollisionRecord> ordered;
    ordered.reserve(records.size());
    for (const Key& key : keys) {
        // Moving a record moves its pointer to the rule text, not the text, so the views in the
        // keys stay valid.
        ordered.push_back(std::move(records[key.position]));
    }
    records = std::move(ordered);
}

}  // namespace stavel_layout::collision
