// Questions about the beams once they stand in the scene: how far a beam's ink reaches up and down at an x, and,
// for staff spacing, which primary beams join stems on several staves, and where a stem redrawn to a moved beam ends.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::beams {

using collision::ObjectId;
using scene::Point;

/// The top and bottom y of the object's polygon paint at x; absent for an id without paint, an object without
/// polygons and an x beside them.
[[nodiscard]] std::optional<std::pair<double, double>> beam_vertical_extent_at(
    const scene::EngravingSceneBuilder& scene, ObjectId beam, double x);

/// A primary beam whose stems stand on two or more staves, with those stems.
struct ReconnectionCandidate {
    ObjectId beam = 0;
    std::vector<const scene::PlacedObject*> stems;
};
/// The primary beams to which staff spacing redraws the stems after moving staves; secondary beams never are.
[[nodiscard]] std::vector<ReconnectionCandidate> reconnection_candidates(const scene::EngravingSceneBuilder& scene);

/// Where a stem from `start` to `end` meets the beam now: the beam's lower edge for a stem rising to it, its upper
/// edge for one falling to it; absent when the beam has no ink at the stem's x.
[[nodiscard]] std::optional<Point> reconnected_stem_end(const scene::EngravingSceneBuilder& scene, ObjectId beam,
                                                        Point start, Point end);

/// The stem's attachments with its end moved: the stem-end anchor takes the new end, the others stay.
[[nodiscard]] std::vector<scene::Attachment> rebuilt_stem_attachments(std::span<const scene::Attachment> attachments,
                                                                      Point new_end);

}  // namespace stavel_layout::beams
