// Which events change what a staff's opening shows, so that a multimeasure rest ends before them and a start
// repeat keeps the barline before them.
#pragma once

#include <variant>

#include "stavel/model/event.h"

namespace stavel_layout::prepare {

/// The event changes what the staff's opening shows: its clef, key or time signature.
inline bool changes_opening(const stavel_model::score::Event& event) {
    namespace music = stavel_model::music;
    return std::holds_alternative<music::Clef>(event.kind) || std::holds_alternative<music::KeySignature>(event.kind) ||
           std::holds_alternative<music::TimeSignature>(event.kind);
}

}  // namespace stavel_layout::prepare
