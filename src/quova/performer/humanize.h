// The humaniser: a mechanically exact Standard MIDI File of a score becomes a performance that sounds played. It
// reshapes the conductor tempo, moves onsets and releases, rescales velocities, neutralises the expression
// controller and adds sustain pedalling, from the file itself, the score's MusicXML text and a parameter record;
// with a reference performance the AI pianist's timing, velocities and pedalling shape the piano parts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quova/performer/options.h"
#include "quova/performer/played_measure.h"
#include "quova/performer/reference.h"

namespace quova_performer {

/// Bytes in, bytes out, the same for the same inputs. `played` is the order in which the performance that made
/// `smf` plays the measures of the score, each pass where and as long as it sounds, so that what the humaniser
/// reads in a bar (its dynamics, pedal marks, beats and written notes) shapes that bar on every pass; without it the
/// score is read in written order, each measure as long as its meter says. Input that cannot be read (or a result
/// that cannot be written) comes back unchanged, as does a file at intensity 0 without swing. `reference` may be
/// null.
[[nodiscard]] std::vector<std::uint8_t> humanize_with_reference(std::span<const std::uint8_t> smf,
                                                                std::string_view musicxml,
                                                                std::span<const PlayedMeasure> played,
                                                                const HumanizeOptions& options,
                                                                const reference::ReferencePerformance* reference);

}  // namespace quova_performer
