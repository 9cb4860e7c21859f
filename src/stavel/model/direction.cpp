#include "stavel/model/direction.h"

#include <array>

namespace stavel_model::score {

namespace {

constexpr std::array<std::string_view, 7> kPedalTypeNames = {"Start",       "Stop",   "Change",   "Continue",
                                                             "Discontinue", "Resume", "Sostenuto"};

bool is_projected(const DirectionComponent& component) {
    return std::holds_alternative<direction::Dynamics>(component) ||
           std::holds_alternative<direction::Words>(component) ||
           std::holds_alternative<direction::Rehearsal>(component) ||
           std::holds_alternative<direction::Wedge>(component);
}

}  // namespace

std::string_view to_string(PedalType type) {
    return kPedalTypeNames[static_cast<std::size_t>(type)];
}

std::size_t DirectionMark::legacy_projection_count() const {
    std::size_t count = 0;
    for (const DirectionComponent& component : components) {
        if (is_projected(component)) {
            ++count;
        }
    }
    if (semantic_tempo && (!navigation.time_only || semantic_tempo->source == TempoSource::Metronome)) {
        ++count;
    }
    return count;
}

}  // namespace stavel_model::score
