// One scene object made only of straight strokes, with an optional short label centred above them: a piece of a
// glissando or slide, a scoop, plop, doit or fall, a bend with its arrowhead, a hammer-on or pull-off arc, a
// figured-bass extension. The object is related to the notes it belongs to and, when it continues a line from an
// earlier system, to the piece before it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::lines {

using scene::LineSegment;
using scene::ObjectClass;
using scene::ObjectId;
using scene::ObjectKey;

/// The size of a gesture's label (a bend amount, a technique letter), and its baseline's height above the strokes.
inline constexpr double kGestureLabelSize = 1.35;
inline constexpr double kGestureLabelLift = 0.35;

struct GestureLine {
    ObjectKey key;
    ObjectClass object_class = ObjectClass::Other;
    collision::ObjectOwner owner;  ///< the builder fills in the system from the owner's measure
    std::vector<LineSegment> strokes;
    std::optional<std::string> label;
    std::optional<scene::Rgba> colour;  ///< of every primitive
    std::vector<ObjectId> related;      ///< the notes the line belongs to
    bool authored = false;              ///< the line carries an authored position or offset
    /// A relationship of this kind from that object (usually the line's previous piece) to the new one.
    std::optional<std::pair<scene::RelationshipKind, ObjectId>> anchor;
};

/// Inserts the line as one fixed object shaped by its strokes' bands and its label's box, painted on the attached
/// layer (the label on the text layer), with its left and right ends at its vertical middle as attachments. None
/// when nothing has a shape, a label has no strokes to stand on, or the scene refuses the key; no relationship of a
/// refused line is recorded.
std::optional<ObjectId> insert_gesture_lines_keyed(scene::EngravingSceneBuilder& builder, GestureLine line,
                                                   const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::lines
