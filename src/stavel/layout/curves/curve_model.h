// What the slur and tie solver is given and what it answers: one curve's two ends with their candidate attachment
// points, the scene objects it must clear, and the solved ribbon with its collision shape. Lengths are staff spaces
// of score space, y grows downward, and a curve runs from left to right.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/scene/endpoint_witness.h"
#include "stavel/layout/scene/object_key.h"
#include "stavel/layout/scene/paint.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::curves {

using collision::ObjectId;
using scene::CubicRibbon;
using shape::EngravingShape;
using shape::Point;
using shape::SharedList;
using stavel_model::identity::SourceId;

/// A shape whose approximation error reaches this is a flattened curve: the search keeps more room from it.
inline constexpr double kCurvePrecision = 1.0 / 256.0;

enum class CurveLineKind : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2, Wavy = 3 };

/// A length counts only when present, finite and greater than zero.
struct CurveLineStyle {
    std::optional<double> dash_length;
    std::optional<double> space_length;
    CurveLineKind kind = CurveLineKind::Solid;
};

struct CurveEndpoint {
    /// The candidate that is this end's special anchor (a note-side port); a pair joins two anchors or two others.
    std::optional<std::size_t> anchor;
    SourceId reference;  ///< the end's note
    /// Best first; candidate 0 is the reference position from which endpoint movement is measured.
    SharedList<Point> candidates;
    /// The scene object each candidate is attached to, parallel to `candidates`.
    SharedList<std::optional<ObjectId>> owners;
    /// The y of the top line of the staff this end sits on; an end without one is never moved off staff lines.
    std::optional<double> staff_top;

    [[nodiscard]] std::size_t size() const { return candidates ? candidates->size() : 0; }
    [[nodiscard]] const Point& candidate(std::size_t i) const { return (*candidates)[i]; }
    [[nodiscard]] std::optional<ObjectId> owner(std::size_t i) const {
        return owners && i < owners->size() ? (*owners)[i] : std::nullopt;
    }
};

struct CurveLinkedPair {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const CurveLinkedPair&, const CurveLinkedPair&) = default;
};

/// A pair the caller prefers, with one alternative start owned by `alternative_owner`.
struct CurvePreferredPair {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t alternative_start = 0;
    ObjectId alternative_owner = 0;
    friend bool operator==(const CurvePreferredPair&, const CurvePreferredPair&) = default;
};

/// A pair that must pass one particular obstacle, routed as `CurveObstacleRouting::Routed`.
struct CurveRoutedPair {
    std::size_t start = 0;
    std::size_t end = 0;
    ObjectId obstacle = 0;
    friend bool operator==(const CurveRoutedPair&, const CurveRoutedPair&) = default;
};

struct CurveInput {
    /// When the start candidate `start` is chosen, the end candidate must be `end`.
    std::optional<CurveLinkedPair> linked_pair;
    std::optional<CurvePreferredPair> preferred_pair;
    std::optional<CurveRoutedPair> routed_pair;
    CurveEndpoint start;
    CurveEndpoint end;
    CurveLineStyle line_style;
    scene::ObjectKey identity;
    double staff_scale = 1.0;   ///< every clearance and thickness is multiplied by it; finite and positive
    double extra_height = 0.0;  ///< its absolute value is added to every nominal arc height
    bool is_slur = false;
    bool is_segment = false;  ///< one system's piece of a curve cut at system breaks
    bool above = false;       ///< bends upward
    bool endpoints_locked = false;
    bool start_locked = false;
    bool end_locked = false;

    [[nodiscard]] bool start_unlocked() const { return !endpoints_locked && !start_locked; }
    [[nodiscard]] bool end_unlocked() const { return !endpoints_locked && !end_locked; }
};

/// How the search treats one obstacle.
enum class CurveObstacleRouting : std::uint8_t {
    Floor = 0,      ///< part of the combined floor shape
    Local = 1,      ///< its own compound, or its group's when the ends are locked
    Routed = 2,     ///< local for the routed pair only, floor for every other pair
    StartSide = 3,  ///< cleared by moving the start to the right
    EndSide = 4,    ///< cleared by moving the end to the left
    Corridor = 5,   ///< for ties checked only as a corridor
};

/// The key under which obstacles are cleared together: a rhythmic column of one voice on one staff, or one object.
/// Column groups sort before single-object groups.
struct CurveObstacleGroup {
    enum class Variant : std::uint8_t { Column = 0, MeasureColumn = 1, Single = 2 };
    Variant variant = Variant::Single;
    std::uint32_t measure = 0;  ///< `MeasureColumn` only
    ObjectId object = 0;        ///< `Single` only
    std::uint32_t segment = 0;  ///< column groups only
    std::optional<std::uint8_t> voice;
    std::uint8_t staff = 0;

    [[nodiscard]] static CurveObstacleGroup single(ObjectId object) {
        return {.variant = Variant::Single, .object = object};
    }
    [[nodiscard]] bool is_single() const { return variant == Variant::Single; }

    friend bool operator==(const CurveObstacleGroup& a, const CurveObstacleGroup& b);
    friend std::strong_ordering operator<=>(const CurveObstacleGroup& a, const CurveObstacleGroup& b);
};

struct CurveObstacle {
    CurveObstacleGroup group;
    EngravingShape shape;
    ObjectId owner = 0;
    CurveObstacleRouting routing = CurveObstacleRouting::Floor;
};

/// The obstacles of one group, or one individually routed obstacle, as one shape.
struct CurveObstacleCompound {
    CurveObstacleGroup group;
    EngravingShape shape;
    bool coarse = false;  ///< a single flattened curve, kept at the raised clearance
    CurveObstacleRouting routing = CurveObstacleRouting::Local;
};

/// The x range of one system in which curve pieces may lie, and the vertical origin its pieces are related to.
struct CurveSystemBounds {
    double y_origin = 0.0;
    std::uint32_t system_index = 0;
    double left = 0.0;
    double right = 0.0;
};

enum class CurvePieceKind : std::uint8_t { Whole = 0, First = 1, Middle = 2, Last = 3 };

struct CurveSegmentInput {
    CurveInput input;
    std::uint32_t system_index = 0;
    CurvePieceKind kind = CurvePieceKind::First;
};

struct CurveSolution {
    CubicRibbon ribbon;  ///< the centre cubic as one solid band; the centre line averages points i and 7 − i
    Point start_point;
    Point end_point;
    scene::ObjectKey identity;
    std::size_t start_index = 0;
    std::size_t end_index = 0;
    SharedList<CubicRibbon> ribbons;  ///< the paint: one band for a solid line, one per dash or wave otherwise
    EngravingShape shape;             ///< the collision shape of `ribbons`
    std::optional<scene::EndpointNeighborWitness> witness;
    std::uint16_t trials = 0;
    bool chord_aligned = false;  ///< thickness and controls follow the chord's normal
    bool uncertified = false;

    /// The centre cubic of `ribbon`.
    [[nodiscard]] std::array<Point, 4> centre() const;
};

/// The pieces of a curve that crosses system breaks, one per system from `first_system` to `last_system`; absent
/// when the bounds miss a system, the margin is negative or a piece would be empty.
[[nodiscard]] std::optional<std::vector<CurveSegmentInput>> segment_curve_input(
    const CurveInput& input, std::uint32_t first_system, std::uint32_t last_system,
    std::span<const CurveSystemBounds> bounds, double margin);

/// Whether the shape is another flattened curve: its approximation error reaches the collision precision.
[[nodiscard]] inline bool is_flattened_curve(const EngravingShape& shape) {
    return shape.approximation_error() >= kCurvePrecision;
}

}  // namespace stavel_layout::curves
