/*
 * Finds the measures that lie inside a multimeasure rest begun earlier and empties their solved
 * spacing. The flags start from the measures where every staff rests, less those that start a rest
 * themselves, and the collapse then works on one solved measure at a time.
 */
#include "stavel/layout/spacing/multirest_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "stavel/layout/prepare/multirest_joins.h"

namespace stavel_layout::spacing {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;

/// Whether any part starts a multimeasure rest in measure `m`.
bool starts_a_rest(const score::Score& score, std::size_t m) {
    return std::ranges::any_of(score.parts, [m](const score::Part& part) {
        return m < part.measures.size() && std::ranges::any_of(part.measures[m].events, [](const score::Event& event) {
                   const auto* style = std::get_if<music::MeasureStyle>(&event.kind);
                   return style != nullptr && std::holds_alternative<music::measure_style::MultipleRest>(*style);
               });
    });
}

}  // namespace

std::vector<bool> measures_under_multirest(const score::Score& score) {
    std::vector<bool> covered = prepare::measures_every_staff_rests(score);
    // The measure that starts the rest also has every staff resting, so without this step the bar
    // that shows the rest would be flagged too.
    for (std::size_t m = 0; m < covered.size(); ++m) {
        covered[m] = covered[m] && !starts_a_rest(score, m);
    }
    return covered;
}

// The natural, minimum and stretched widths all go to zero together with the springs, so later
// stretching finds nothing here to widen.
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
