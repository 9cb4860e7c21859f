#include "stavel/model/measure.h"

#include <algorithm>
#include <tuple>

namespace stavel_model::score {

std::vector<const Event*> Measure::sorted_events() const {
    std::vector<const Event*> sorted;
    sorted.reserve(events.size());
    for (const Event& event : events) {
        sorted.push_back(&event);
    }
    const auto before = [](const Event* a, const Event* b) {
        return std::tie(a->offset, a->staff, a->voice) < std::tie(b->offset, b->staff, b->voice);
    };
    // A measure of one voice on each staff lists its events in this order already, and a stable sort leaves such a
    // list as it is: asked for again and again by the layout, it then takes no scratch list for the sort.
    if (!std::ranges::is_sorted(sorted, before)) {
        std::ranges::stable_sort(sorted, before);
    }
    return sorted;
}

ratio::Ratio Measure::duration_used(std::uint8_t staff, std::uint8_t voice) const {
    ratio::Ratio used;
    for (const Event& event : events) {
        if (event.staff == staff && event.voice == voice) {
            used = used + rhythmic_duration(event);
        }
    }
    return used;
}

ratio::Ratio Measure::rhythmic_extent(std::uint8_t staff, std::uint8_t voice) const {
    std::optional<ratio::Ratio> extent;
    for (const Event& event : events) {
        if (event.staff != staff || event.voice != voice) {
            continue;
        }
        const ratio::Ratio end = event.offset + rhythmic_duration(event);
        if (!extent || !(end < *extent)) {
            extent = end;
        }
    }
    return extent.value_or(ratio::Ratio{});
}

}  // namespace stavel_model::score
