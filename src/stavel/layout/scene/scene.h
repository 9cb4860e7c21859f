// The engraving scene: the objects every layout stage placed, with their collision shapes, paint, relationships,
// skylines and findings, frozen into shared immutable lists at the end of a layout pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/collision/skyline.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/scene/anchor.h"
#include "stavel/layout/scene/contact_reason.h"
#include "stavel/layout/scene/layout_diagnostic.h"
#include "stavel/layout/scene/movement.h"
#include "stavel/layout/scene/object_key.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/layout/scene/relationship_kind.h"

namespace stavel_layout::placed {
struct PlacedElement;
}

namespace stavel_layout::scene {

using collision::ObjectClass;
using collision::ObjectId;
using collision::ObjectOwner;
using collision::RelationshipId;

/// A point of an object that others attach to, with what it is and where its position came from.
struct Attachment {
    Point point;
    AnchorRole role = AnchorRole::Reference;
    AnchorSource source = AnchorSource::Automatic;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

/// The two shapes of an object, moved together: `shape` gives the object's bounds and is drawn by the collision
/// overlay; `clearance_shape` is what the pairwise clearance test of automatic placement uses.
struct ShapePair {
    shape::EngravingShape shape;
    shape::EngravingShape clearance_shape;

    /// Both shapes moved; absent when either cannot be built.
    [[nodiscard]] std::optional<ShapePair> translated(double dx, double dy) const;
    /// Both shapes with the transform applied after their own.
    [[nodiscard]] std::optional<ShapePair> transformed(const ShapeTransform& transform) const;
};

/// What automatic placement may do with an object, given at insertion.
struct PlacementValues {
    double max_horizontal_travel = 0.0;  ///< finite, not negative: the largest total horizontal displacement
    double max_vertical_travel = 0.0;    ///< finite, not negative: the largest total vertical displacement
    Movement movement = Movement::Fixed;
    bool authored = false;  ///< the object's position was given in the score
};

struct PlacedObject {
    ObjectOwner owner;
    PlacementValues placement_values;
    ObjectKey key;
    ShapePair shapes;
    SharedList<Attachment> attachments;
    ObjectId id = 0;
    ObjectClass object_class = ObjectClass::Other;
};

struct Relationship {
    RelationshipId id = 0;
    ObjectId first = 0;   ///< the smaller id
    ObjectId second = 0;  ///< the larger id
    RelationshipKind kind{};
    friend bool operator==(const Relationship&, const Relationship&) = default;
};

struct ContactAllowance {
    RelationshipId relationship = 0;
    ObjectId first = 0;
    ObjectId second = 0;
    ContactReason reason = ContactReason::CoincidentNoteheads;
};

/// One object of the collision overlay.
struct DebugObject {
    SharedList<shape::ShapeDebugRegion> regions;
    SharedList<Attachment> attachments;
    ObjectId id = 0;
    Bounds bounds;
    ObjectClass object_class = ObjectClass::Other;
};

struct EngravingDebugScene {
    SharedList<DebugObject> objects;
    SharedList<collision::CollisionRecord> collisions;
    SharedList<LayoutDiagnostic> diagnostics;
};

struct EngravingScene {
    SharedList<PlacedObject> objects;  ///< in id order
    SharedList<PaintPrimitive> paint;  ///< by layer, then owner, each owner's paint in the order it was added
    SharedList<Relationship> relationships;
    SharedList<collision::Skyline> skylines;
    std::shared_ptr<const std::vector<placed::PlacedElement>> placed_elements;
    SharedList<collision::CollisionRecord> collisions;
    SharedList<LayoutDiagnostic> diagnostics;

    /// Builds the debug regions of every object's shape.
    [[nodiscard]] EngravingDebugScene debug_scene() const;
};

}  // namespace stavel_layout::scene
