#include "stavel/model/heard_extent.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace stavel_model::score {

namespace {

using Lane = std::pair<std::uint8_t, std::uint8_t>;  // staff, voice

/// The lanes of a measure that a measure rest rests through.
std::vector<Lane> rested_lanes(const Measure& measure) {
    std::vector<Lane> lanes;
    for (const Event& event : measure.events) {
        if (is_measure_rest(event) && std::ranges::find(lanes, Lane{event.staff, event.voice}) == lanes.end()) {
            lanes.emplace_back(event.staff, event.voice);
        }
    }
    return lanes;
}

}  // namespace

bool is_measure_rest(const Event& event) {
    const auto* note = std::get_if<Note>(&event.kind);
    return note != nullptr && note->measure_rest && !note->pitch && !note->unpitched;
}

ratio::Ratio heard_extent(std::span<const Part> parts, std::size_t measure) {
    ratio::Ratio timed;   // the latest end of what takes time
    ratio::Ratio marked;  // the latest mark that takes none: a word, a clef, a grace note
    for (const Part& part : parts) {
        if (measure >= part.measures.size()) {
            continue;
        }
        const Measure& written = part.measures[measure];
        const std::vector<Lane> rested = rested_lanes(written);
        for (const Event& event : written.events) {
            // A forward in a rested lane only moves the cursor within the rest, to place a direction, say.
            const bool within_rest = std::holds_alternative<event::Forward>(event.kind) &&
                                     std::ranges::find(rested, Lane{event.staff, event.voice}) != rested.end();
            if (is_measure_rest(event) || within_rest) {
                continue;
            }
            const ratio::Ratio duration = rhythmic_duration(event);
            ratio::Ratio& latest = duration > ratio::Ratio() ? timed : marked;
            latest = std::max(latest, event.offset + duration);
        }
    }
    // Marks alone fill no time: a measure with nothing else heard in it is a bar of rest.
    return timed > ratio::Ratio() ? std::max(timed, marked) : ratio::Ratio();
}

}  // namespace stavel_model::score
