// The scene's skylines: the ink of each staff seen from above and from below, rebuilt from the objects in the scene
// for vertical staff spacing and for the finished scene.
#pragma once

#include <set>
#include <span>

#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// Replaces the builder's skylines by those of its keyed objects, barlines and group symbols left out. Beams, ties,
/// slurs, tuplets and arpeggios also count for the staves of their related objects and of the bands they cross.
void rebuild_scene_skylines(scene::EngravingSceneBuilder& builder);

/// The same in score space, leaving out the excluded objects: each object's ink moved down by its system's offset;
/// objects of systems beyond the offsets contribute nothing. A text's ink is widened by `text_side_clearance` on
/// either side, so that staff spacing keeps it clear of the ink of another staff that stands beside it as well as
/// of the ink above or below it.
void rebuild_score_space_spacing_skylines_excluding(scene::EngravingSceneBuilder& builder,
                                                    const std::set<collision::ObjectId>& excluded,
                                                    std::span<const double> system_offsets, double text_side_clearance);

}  // namespace stavel_layout::autoplace
