/*
 * Turns variant values of the score model into text, with a handler for each kind and no
 * catch-all, so a kind that no handler accepts stops the build.
 */
#include "stavel/performance/source_reading.h"

#include "base/overloaded.h"

namespace stavel_performance {

namespace playback = stavel_model::playback;
namespace score = stavel_model::score;

// The view owns no characters, so it must not outlive the id it was taken from.
std::optional<std::string_view> action_instrument(const playback::PlaybackAction& action) {
    return std::visit(
        base::overloaded{
            [](const playback::InstrumentChange& change) -> std::optional<std::string_view> { return change.id; },
            [](const playback::MidiDevice& device) -> std::optional<std::string_view> { return device.id; },
            [](const playback::MidiInstrument& instrument) -> std::optional<std::string_view> { return instrument.id; },
            [](const playback::PlayDirective& play) -> std::optional<std::string_view> { return play.id; },
        },
        action);
}

std::string dynamics_text(const score::direction::Dynamics& dynamics) {
    std::string text;
    // No separator is put between marks: "f" followed by "p" gives "fp", and no marks give an
    // empty string.
    for (const score::DynamicComponent& mark : dynamics.marks) {
        std::visit(base::overloaded{
                       [&](const score::dynamic::Standard& standard) { text += standard.name; },
                       [&](const score::dynamic::Other& other) { text += other.text.text; },
                   },
                   mark);
    }
    return text;
}

}  // namespace stavel_performance
