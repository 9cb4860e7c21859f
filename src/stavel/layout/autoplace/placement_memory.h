// What placing a pass's scene objects leaves for the next pass over the same score. A later pass draws most systems
// on the very same ink as the pass before it: words given room change the measures of one system, a tie given room
// the columns of one. Placement moves a group only against the ink of its own system, and reads another system only
// through a relationship, so a system whose objects, and every relationship, allowed contact and side that reaches
// them, are the same by value as when the pass before placed it is placed as it was: the same moves in the same
// order, the same records and findings. Any difference, or a relation to a system that differs, places the system
// afresh.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// A group moved by the same distance as a whole.
struct PlacementMove {
    double dx = 0.0;
    double dy = 0.0;
};

/// The group spent its moves, or was allowed none: the finding placement adds.
struct PlacementSpent {
    std::uint16_t moves = 0;
};

/// One thing placing a group did, in the order it did them.
using PlacementStep = std::variant<PlacementMove, collision::CollisionRecord, PlacementSpent>;

class PlacementMemory {
  public:
    /// Opens a pass's placement of the builder as it stands before anything moves, and finds the systems that are
    /// the same as when the pass before was placed under the same rules and move limit.
    void open(const scene::EngravingSceneBuilder& builder, const collision::ClearanceRules& rules,
              std::uint16_t move_limit);
    /// Whether the system is placed as the pass before placed it.
    [[nodiscard]] bool repeats(std::uint32_t system) const { return system < repeated_.size() && repeated_[system]; }
    /// What the pass before did for the group that the object leads, in order.
    [[nodiscard]] std::span<const PlacementStep> steps_before(collision::ObjectId leader) const;
    /// Notes what this pass did for the group that the object leads, in the order it did it.
    void note(collision::ObjectId leader, const PlacementStep& step);
    /// Ends the pass's placement: what it noted is what the next pass repeats.
    void close();

  private:
    /// An object as placement reads it.
    struct ObjectValue {
        collision::ObjectOwner owner;
        scene::PlacementValues placement;
        scene::ObjectKey key;
        shape::ShapeValue shape;
        shape::ShapeValue clearance_shape;
        shape::SharedList<scene::Attachment> attachments;
        collision::ObjectClass object_class = collision::ObjectClass::Other;
    };
    /// A pass's scene as placement found it, and what placing it did.
    struct Placed {
        std::vector<collision::ClearanceRule> rules;
        collision::ClearanceRule default_rule;
        std::uint16_t move_limit = 0;
        std::vector<ObjectValue> objects;
        std::vector<scene::Relationship> relationships;
        std::vector<scene::ContactAllowance> allowances;
        std::map<collision::ObjectId, bool> annotation_above;
        std::vector<PlacementStep> steps;
        std::vector<collision::ObjectId> step_leaders;  ///< the group each step was taken for, ascending
    };

    [[nodiscard]] static Placed as_found(const scene::EngravingSceneBuilder& builder,
                                         const collision::ClearanceRules& rules, std::uint16_t move_limit);
    [[nodiscard]] static std::vector<bool> repeated_systems(const Placed& before, const Placed& now,
                                                            const scene::EngravingSceneBuilder& builder);

    std::optional<Placed> before_;
    std::optional<Placed> now_;
    std::vector<bool> repeated_;  ///< by system
};

}  // namespace stavel_layout::autoplace
