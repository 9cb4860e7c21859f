// The ink a measure's events carry beyond their notes, as horizontal spacing measures it, each piece relative to the
// tick of its event: lyrics, with room for the hyphen after a syllable that its word continues and around syllables
// joined by an undertie, and the marks with ink of their own (dynamics and other direction marks but for words and
// metronome marks, chord symbols, figures and sound tempos).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/spacing/measure_events.h"
#include "stavel/layout/spacing/measure_preparation.h"

namespace stavel_layout::spacing {

/// Ink found in the events themselves: lyrics and marks, relative to their tick.
struct SupplementalGridShape {
    Ratio time;
    std::size_t part = 0;
    shape::EngravingShape shape;
    std::int16_t lane = 0;
    std::uint8_t staff = 0;
    ObjectClass object_class = ObjectClass::Other;
    bool manual = false;
};

/// The lyrics and the marks with ink of their own (sound tempos and dynamics) of every part.
[[nodiscard]] std::vector<SupplementalGridShape> supplemental_shapes(const MeasurePreparationInput& input,
                                                                     StaffScales& scales);

}  // namespace stavel_layout::spacing
