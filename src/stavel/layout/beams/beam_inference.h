// Automatic beams for the lanes of a measure that the score leaves unbeamed. A lane is one voice on one staff; a
// lane in which any note of the measure carries a beam mark keeps the score's beaming throughout the measure, and
// so does a voice that writes beams anywhere in its part: a measure of it without a mark is written unbeamed.
#pragma once

#include <cstdint>
#include <set>

#include "stavel/layout/prepare/onset_groups.h"
#include "stavel/model/part.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::beams {

/// The voices of a part whose notes (grace notes aside) carry a beam mark in some measure: the part writes their
/// beams itself.
[[nodiscard]] std::set<std::uint8_t> voices_writing_beams(const stavel_model::score::Part& part);

/// Beams every unbeamed lane of a voice outside `writing_beams` by the time signature's beat groups. At each onset
/// the lane's lowest non-grace note (smallest staff position, then identity) stands for its chord and alone
/// receives the marks; grace notes and notes written without a stem take no part.
void infer_automatic_beams(prepare::OnsetGroups& groups, const stavel_model::music::TimeSignature& time,
                           const std::set<std::uint8_t>& writing_beams);

}  // namespace stavel_layout::beams
