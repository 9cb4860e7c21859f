#include "stavel/layout/spacing/multirest_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace stavel_layout::spacing {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;

/// Per measure, whether every staff of the part is inside a rest that an earlier measure started.
std::vector<bool> covered_in_part(const score::Part& part, std::size_t count) {
    const std::size_t staves = std::max<std::uint8_t>(part.staves, 1);
    // Indexed by staff number; an event without a staff (number 0) rests every staff.
    std::vector<std::size_t> rest_until(staves + 1, 0);
    std::vector<bool> covered(count, false);
    for (std::size_t m = 0; m < count; ++m) {
        bool starts_rest = false;
        if (m < part.measures.size()) {
            for (const score::Event& event : part.measures[m].events) {
                const auto* style = std::get_if<music::MeasureStyle>(&event.kind);
                const auto* rest = style != nullptr ? std::get_if<music::measure_style::MultipleRest>(style) : nullptr;
                if (rest == nullptr) {
                    continue;
                }
                starts_rest = true;
                const std::size_t until = m + rest->count;
                if (event.staff == 0) {
                    std::fill(rest_until.begin() + 1, rest_until.end(), until);
                } else if (event.staff <= staves) {
                    rest_until[event.staff] = until;
                }
            }
        }
        covered[m] = !starts_rest && std::all_of(rest_until.begin() + 1, rest_until.end(),
                                                 [m](std::size_t until) { return m < until; });
    }
    return covered;
}

}  // namespace

std::vector<bool> measures_under_multirest(const score::Score& score) {
    const std::size_t count = score.measure_count();
    std::vector<bool> covered(count, !score.parts.empty());
    for (const score::Part& part : score.parts) {
        const std::vector<bool> in_part = covered_in_part(part, count);
        for (std::size_t m = 0; m < count; ++m) {
            covered[m] = covered[m] && in_part[m];
        }
    }
    return covered;
}

MeasureX collapsed_under_multirest(MeasureX solved) {
    for (Segment& segment : solved.segments) {
        segment.x = 0.0;
        segment.width = 0.0;
    }
    for (AttributeWidth& attribute : solved.attribute_widths) {
        attribute.second = 0.0;
    }
    solved.springs = {};
    solved.first_column_x = 0.0;
    solved.content_end_x = 0.0;
    solved.width = 0.0;
    solved.minimum_width = 0.0;
    solved.stretched_width = 0.0;
    return solved;
}

}  // namespace stavel_layout::spacing
