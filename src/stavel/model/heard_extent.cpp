#include "stavel/model/heard_extent.h"

#include <algorithm>
#include <variant>

namespace stavel_model::score {

bool is_measure_rest(const Event& event) {
    const auto* note = std::get_if<Note>(&event.kind);
    return note != nullptr && note->measure_rest && !note->pitch && !note->unpitched;
}

ratio::Ratio heard_extent(std::span<const Part> parts, std::size_t measure) {
    ratio::Ratio extent;
    for (const Part& part : parts) {
        if (measure >= part.measures.size()) {
            continue;
        }
        for (const Event& event : part.measures[measure].events) {
            if (!is_measure_rest(event)) {
                extent = std::max(extent, event.offset + rhythmic_duration(event));
            }
        }
    }
    return extent;
}

}  // namespace stavel_model::score
