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
#include "quova/performer/reference.h"

namespace quova_performer {

/// Bytes in, bytes out, the same for the same inputs. `measure_lengths` is how long the performance that made `smf`
/// plays each written measure of the score, in quarter notes, so that the bars the humaniser shapes by (pedal
/// changes, beat accents, the written notes it articulates) fall where the notes are; measures past its end take
/// the length their meter gives them, or their content when marked implicit. Input that cannot be read (or a result
/// that cannot be written) comes back unchanged, as does a file at intensity 0 without swing. `reference` may be
/// null.
[[nodiscard]] std::vector<std::uint8_t> humanize_with_reference(std::span<const std::uint8_t> smf,
                                                                std::string_view musicxml,
                                                                std::span<const double> measure_lengths,
                                                                const HumanizeOptions& options,
                                                                const reference::ReferencePerformance* reference);

}  // namespace quova_performer
