// The final place of each annotation object copied back into the placed element it came from, with further elements
// for the pieces of hairpins and curves that the scene cut at system breaks.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// Moves each indexed element to its object's anchor; the later pieces of a cut hairpin or curve are appended.
void sync_annotation_geometry(std::vector<placed::PlacedElement>& elements,
                              const std::map<scene::ObjectKey, std::size_t>& element_index,
                              const scene::EngravingSceneBuilder& builder,
                              std::span<const SystemStaffPlacement> placements);

}  // namespace stavel_layout::autoplace
