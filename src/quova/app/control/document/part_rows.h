// The shell's part rows from the studio timeline of a compiled score: one row a part track, its staff lanes, the
// instrument and voice list the lanes were given, its colour and summed lane height; from a session, also the
// instrument, program and MIDI channel the compiled score names for each part.
#pragma once

#include <vector>

#include "quova/app/control/document/score_session.h"
#include "quova/app/shell/state.h"
#include "quova/score/projection.h"

namespace quova_app_control::document {

[[nodiscard]] std::vector<quova_app_shell::PartRow> part_rows_from_studio_projection(
    const std::vector<quova_score::projection::StudioPartTrack>& tracks);

/// The rows of the session's studio projection. The compiled score's lanes follow the parts in order, so a part
/// takes its lane's instrument, program and channel; when the two lists differ in length no part takes any.
[[nodiscard]] std::vector<quova_app_shell::PartRow> part_rows_from_session(const ScoreSession& session);

}  // namespace quova_app_control::document
