/*
 * Names pedal types for display and counts a direction's single-kind events, first from its
 * components, then from its tempo.
 */
#include "stavel/model/direction.h"

#include "base/enum_names.h"

namespace stavel_model::score {

namespace {

constexpr auto kPedalTypeNames = base::enum_names<PedalType>({
    {PedalType::Start, "Start"},
    {PedalType::Stop, "Stop"},
    {PedalType::Change, "Change"},
    {PedalType::Continue, "Continue"},
    {PedalType::Discontinue, "Discontinue"},
    {PedalType::Resume, "Resume"},
    {PedalType::Sostenuto, "Sostenuto"},
});

// A metronome component is not matched here; its tempo can enter the count only through
// semantic_tempo.
bool is_projected(const DirectionComponent& component) {
    return std::holds_alternative<direction::Dynamics>(component) ||
           std::holds_alternative<direction::Words>(component) ||
           std::holds_alternative<direction::Rehearsal>(component) ||
           std::holds_alternative<direction::Wedge>(component);
}

}  // namespace

std::string_view to_string(PedalType type) {
    return kPedalTypeNames.name(type);
}

std::size_t DirectionMark::legacy_projection_count() const {
    std::size_t count = 0;
    for (const DirectionComponent& component : components) {
        if (is_projected(component)) {
            ++count;
        }
    }
    // A metronome tempo counts even with time_only set, a sound tempo does not: two words
    // components give 3 and 2.
    if (semantic_tempo && (!navigation.time_only || semantic_tempo->source == TempoSource::Metronome)) {
        ++count;
    }
    return count;
}

}  // namespace stavel_model::score
