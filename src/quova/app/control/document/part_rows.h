// The shell's part rows from the studio timeline of a compiled score: one row a part track, its staff lanes, the
// instrument and voice list the lanes were given, its colour and summed lane height.
#pragma once

#include <vector>

#include "quova/app/shell/state.h"
#include "quova/score/projection.h"

namespace quova_app_control::document {

[[nodiscard]] std::vector<quova_app_shell::PartRow> part_rows_from_studio_projection(
    const std::vector<quova_score::projection::StudioPartTrack>& tracks);

}  // namespace quova_app_control::document
