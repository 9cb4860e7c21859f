// The collision vocabulary that the stages placing ink and the stages clearing collisions share: object identities
// and classes, where an object belongs, the clearance rules between classes and the findings of a clearance check.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::collision {

using shape::Point;
using shape::Vector;

/// A scene object's index in its scene's object list, assigned in insertion order from 0.
using ObjectId = std::uint64_t;
/// A relationship's index in its scene's relationship list, assigned in insertion order from 0.
using RelationshipId = std::uint64_t;

enum class ObjectClass : std::uint8_t {
    Staff,
    Notehead,
    Rest,
    Stem,
    Beam,
    Tremolo,
    Barline,
    Accidental,
    Dot,
    LedgerLine,
    Articulation,
    Tie,
    Slur,
    Tuplet,
    Arpeggio,
    Dynamic,
    Hairpin,
    Pedal,
    Lyric,
    Text,
    Other,
};
inline constexpr std::size_t kObjectClassCount = 21;
[[nodiscard]] std::string_view debug_text(ObjectClass object_class);
/// The class's name in clearance rule ids: "staff", "notehead", ..., "ledger", ..., "other".
[[nodiscard]] std::string_view rule_name(ObjectClass object_class);

/// Where the first object of a pair stands relative to the second.
enum class RelativePlacement : std::uint8_t { Left, Right, Above, Below };

/// A rule's name, compared and ordered as bytes.
using ClearanceRuleId = std::shared_ptr<const std::string>;

struct ClearanceRule {
    ClearanceRuleId id;
    double distance = 0.0;  ///< staff spaces, finite and not negative
    ObjectClass first = ObjectClass::Other;
    ObjectClass second = ObjectClass::Other;
    RelativePlacement placement = RelativePlacement::Above;
};

/// The rule table automatic placement consults, sorted by (first, second, placement, id).
class ClearanceRules {
  public:
    ClearanceRules(std::vector<ClearanceRule> rules, ClearanceRule default_rule);

    struct Found {
        const ClearanceRule& rule;
        bool is_default;  ///< no rule had the key, so the table's default answered
    };
    /// The first rule in table order with exactly this key, or the default.
    [[nodiscard]] Found find(ObjectClass first, ObjectClass second, RelativePlacement placement) const;

    [[nodiscard]] const std::vector<ClearanceRule>& rules() const { return rules_; }
    [[nodiscard]] const ClearanceRule& default_rule() const { return default_rule_; }

  private:
    static constexpr std::uint32_t kNoRule = std::numeric_limits<std::uint32_t>::max();

    std::vector<ClearanceRule> rules_;
    ClearanceRule default_rule_;
    /// For each (first, second) pair of classes, the index of its first rule in the table, or `kNoRule`: placement
    /// and the audit ask for a rule for every pair they measure.
    std::array<std::uint32_t, kObjectClassCount * kObjectClassCount> first_of_pair_{};
};

/// Where an object belongs in the layout.
struct ObjectOwner {
    std::optional<std::uint32_t> measure;  ///< a measure of the layout
    std::optional<std::uint32_t> segment;  ///< the time column within that measure the object stands on exactly
    std::uint32_t system = 0;              ///< filled from the measure when the object is inserted
    std::uint32_t lane = 0;
    std::optional<std::uint8_t> voice;
    std::uint8_t staff = 0;  ///< the staff within the lane
    friend bool operator==(const ObjectOwner&, const ObjectOwner&) = default;
};

/// One object as a finding names it.
struct CollisionParticipant {
    ObjectOwner owner;
    ObjectId id = 0;
    ObjectClass object_class = ObjectClass::Other;
    friend bool operator==(const CollisionParticipant&, const CollisionParticipant&) = default;
};

/// Why two objects were found close: placement moved the first by a displacement, a relationship lets them touch,
/// or nothing cleared them. A `Moved` cause sorts before an `AllowedContact` one, which sorts before `Unresolved`.
struct Moved {
    Vector displacement;
    friend bool operator==(const Moved&, const Moved&) = default;
};
struct AllowedContact {
    RelationshipId relationship = 0;
    friend bool operator==(const AllowedContact&, const AllowedContact&) = default;
};
struct Unresolved {
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
};
using CollisionCause = std::variant<Moved, AllowedContact, Unresolved>;

/// One clearance finding between two scene objects.
struct CollisionRecord {
    CollisionParticipant first;
    CollisionParticipant second;
    CollisionCause cause;
    ClearanceRuleId rule;
    double required = 0.0;    ///< the rule's distance
    double separation = 0.0;  ///< the clearance found: required minus the displacement still needed
    double shortfall = 0.0;   ///< the displacement still needed, never below 0
    Point at;                 ///< where the separation was measured
    bool default_rule = false;
};

/// Orders records by (first id, second id, rule, cause kind).
[[nodiscard]] bool collision_record_less(const CollisionRecord& a, const CollisionRecord& b);

/// The keys records are sorted by: the participants' ids and the rule, and for a pass's final order the kind of
/// cause as well.
enum class RecordOrder : std::uint8_t { ParticipantsAndRule, ParticipantsRuleAndCause };

/// Sorts the records stably, moving each once: a pass gathers tens of thousands of them.
void sort_collision_records(std::vector<CollisionRecord>& records, RecordOrder order);

}  // namespace stavel_layout::collision
