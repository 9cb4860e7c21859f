#include "stavel/model/note.h"

namespace stavel_model::score {

namespace {

/// An unpitched note written without display data is drawn at G4.
constexpr music::Step kUnpitchedDefaultStep = music::Step::G;
constexpr std::int8_t kUnpitchedDefaultOctave = 4;

}  // namespace

std::optional<music::Pitch> Note::display_pitch() const {
    if (pitch) {
        return pitch;
    }
    if (unpitched) {
        return music::Pitch{unpitched->display_step.value_or(kUnpitchedDefaultStep), Ratio{},
                            unpitched->display_octave.value_or(kUnpitchedDefaultOctave)};
    }
    return std::nullopt;
}

}  // namespace stavel_model::score
