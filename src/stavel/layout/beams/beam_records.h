// A beam group as the beam solver sees it: the beam marks of its notes, its stems and the line its primary beam
// follows, and the beams it draws, one quadrilateral per beam line or hook. Staff spaces, y downward.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/model/color.h"
#include "stavel/model/note_presentation.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::beams {

using shape::Point;
using shape::SharedList;
using stavel_model::identity::SourceId;

/// One beam mark of a beamed note, one per beam level.
struct BeamConnection {
    bool repeater = false;  ///< a tremolo-style repeat of the beam
    std::optional<stavel_model::notation::Rgba> color;
    stavel_model::notation::BeamFan fan = stavel_model::notation::BeamFan::None;
    stavel_model::notation::BeamMark mark = stavel_model::notation::BeamMark::Begin;
    std::uint8_t number = 1;  ///< the beam level, 1 for the primary beam
};

/// One stem of a beam group, in the group's onset order.
struct BeamMember {
    SourceId source;  ///< the note carrying the stem
    SharedList<BeamConnection> connections;
    double stem_x = 0.0;        ///< where the stem meets the beam; the first member's is the plane's reference
    shape::Bounds head_bounds;  ///< the box of the stem's noteheads
    bool stem_down = false;
    std::uint8_t staff = 0;  ///< of the part, counted from the top: a kneed beam may join stems of two staves
};

/// The centre line of the primary beam.
struct BeamPlane {
    double origin_x = 0.0;
    double origin_y = 0.0;
    double slope = 0.0;

    [[nodiscard]] double y_at(double x) const { return origin_y + slope * (x - origin_x); }
    [[nodiscard]] bool is_finite() const {
        return std::isfinite(origin_x) && std::isfinite(origin_y) && std::isfinite(slope);
    }
};

/// One beam line at one level, or one hook.
struct ResolvedBeam {
    SharedList<Point> polygon;     ///< start top, end top, end bottom, start bottom
    SharedList<SourceId> sources;  ///< every member it spans, in member order; one for a hook
    SourceId source;               ///< its first member
    std::uint8_t level = 1;
};

}  // namespace stavel_layout::beams
