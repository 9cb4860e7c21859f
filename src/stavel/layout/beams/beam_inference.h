// Automatic beams for the lanes of a measure that the score leaves unbeamed. A lane is one voice on one staff; a
// lane in which any note of the measure carries a beam mark keeps the score's beaming throughout the measure.
#pragma once

#include "stavel/layout/prepare/onset_groups.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::beams {

/// Beams every unbeamed lane by the time signature's beat groups. At each onset the lane's lowest non-grace note
/// (smallest staff position, then identity) stands for its chord and alone receives the marks; grace notes and
/// notes written without a stem take no part.
void infer_automatic_beams(prepare::OnsetGroups& groups, const stavel_model::music::TimeSignature& time);

}  // namespace stavel_layout::beams
