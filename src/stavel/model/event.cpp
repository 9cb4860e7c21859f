/*
 * Derives an event's length in its lane and its attribute status from the alternative its variant
 * holds.
 */
#include "stavel/model/event.h"

namespace stavel_model::score {

namespace {

// A grace note yields zero whatever its duration field holds.
ratio::Ratio note_duration(const Note& note) {
    return is_grace(note.kind) ? ratio::Ratio{} : note.duration;
}

}  // namespace

ratio::Ratio rhythmic_duration(const Event& event) {
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        return note_duration(*note);
    }
    // The first member's length stands for the whole chord; the emptiness test must precede
    // front(), which is undefined on an empty vector.
    if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
        return chord->members.empty() ? ratio::Ratio{} : note_duration(chord->members.front().note);
    }
    if (const auto* forward = std::get_if<event::Forward>(&event.kind)) {
        return forward->duration;
    }
    // Figured bass also ends here, so its own optional duration does not count.
    return ratio::Ratio{};
}

bool is_attribute(const Event& event) {
    return std::holds_alternative<music::Clef>(event.kind) || std::holds_alternative<music::StaffDetails>(event.kind) ||
           std::holds_alternative<music::KeySignature>(event.kind) ||
           std::holds_alternative<music::TimeSignature>(event.kind) ||
           std::holds_alternative<music::Transpose>(event.kind) ||
           std::holds_alternative<music::MeasureStyle>(event.kind);
}

}  // namespace stavel_model::score
