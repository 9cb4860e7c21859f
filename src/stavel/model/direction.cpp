#include "stavel/model/direction.h"

namespace stavel_model::score {

namespace {

bool is_projected(const DirectionComponent& component) {
    return std::holds_alternative<direction::Dynamics>(component) ||
           std::holds_alternative<direction::Words>(component) ||
           std::holds_alternative<direction::Rehearsal>(component) ||
           std::holds_alternative<direction::Wedge>(component);
}

}  // namespace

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
