/*
 * Supplies geometry and classification helpers for the flat element list: boxes for a notehead's
 * ledger lines, the test for symbols that beams must clear, and the left edge of each system. They
 * are independent of one another and change nothing they are given.
 */
#include "stavel/layout/placement/placed_element.h"

#include <cmath>
#include <cstdlib>

#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/result/layout_score.h"

namespace stavel_layout::placed {

namespace {

bool is_usable_length(double value) {
    return std::isfinite(value) && value > 0.0;
}

}  // namespace

std::optional<std::vector<shape::Bounds>> PlacedElement::ledger_line_bounds(std::int8_t ledger_lines,
                                                                            std::uint8_t staff_lines,
                                                                            const metrics::EngravingDefaults& defaults,
                                                                            double x, double head_width) {
    // x may be zero or negative, but the lengths must be above zero. These checks come before the
    // count, so unusable metrics give an absent result even for a head without ledger lines, which
    // otherwise gets an empty list.
    if (!std::isfinite(x) || !is_usable_length(head_width) || !is_usable_length(defaults.leger_line_extension) ||
        !is_usable_length(defaults.leger_line_thickness)) {
        return std::nullopt;
    }
    const int count = std::abs(static_cast<int>(ledger_lines));
    const double extension = defaults.leger_line_extension;
    const double half_thickness = defaults.leger_line_thickness / 2.0;
    std::vector<shape::Bounds> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        const double y = attributes::ledger_line_y(staff_lines, k, ledger_lines > 0);
        // With x 10, head width 1.2, extension 0.4 and thickness 0.2, the box runs from 9.6 to
        // 11.6 and 0.1 either side of y.
        const shape::Bounds box{x - extension, y - half_thickness, x + head_width + extension, y + half_thickness};
        if (!box.is_valid()) {
            return std::nullopt;
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A kind missing from this list counts as no base symbol, so a new alternative of the variant must
// be added here if beams should clear it.
bool is_base_symbol(const PlacedKind& kind) {
    return std::holds_alternative<kind::Rest>(kind) || std::holds_alternative<kind::MultiMeasureRest>(kind) ||
           std::holds_alternative<kind::MeasureRepeat>(kind) || std::holds_alternative<kind::SlashRepeat>(kind) ||
           std::holds_alternative<kind::Clef>(kind) || std::holds_alternative<kind::KeyRun>(kind) ||
           std::holds_alternative<kind::KeySignature>(kind) || std::holds_alternative<kind::TwoNumberTime>(kind) ||
           std::holds_alternative<kind::TimeSignature>(kind) || std::holds_alternative<kind::NoteEquals>(kind);
}

std::vector<double> system_x_starts(std::span<const LayoutMeasure> measures) {
    std::vector<double> starts;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        // Measures of one system must be adjacent: systems 0, 0, 1 give the x of the first and
        // third measures. Testing i == 0 first keeps i - 1 in range.
        if (i == 0 || measures[i].system != measures[i - 1].system) {
            starts.push_back(measures[i].x);
        }
    }
    return starts;
}

}  // namespace stavel_layout::placed
