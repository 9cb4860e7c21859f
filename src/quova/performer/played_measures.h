// How long each written measure of a score lasts when it is played: the bar lengths of the performance that the
// MIDI being humanised was compiled from, so that the humaniser's bars fall where the notes it shapes do.
#pragma once

#include <string_view>
#include <vector>

namespace quova_performer::played_measures {

/// The length in quarter notes of every measure of the MusicXML text, in written order, as the performance lays it
/// out: a bar as long as what is written in it when that is short in every part, a pickup as long as its content,
/// a whole-bar rest as long as the bar the other parts make. Empty when the text gives no score.
[[nodiscard]] std::vector<double> played_measure_lengths(std::string_view musicxml);

}  // namespace quova_performer::played_measures
