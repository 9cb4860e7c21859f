/*
 * Builds the fixed widths of a layout run and finds the first fault in them. Both entry points
 * share width_fault, which accepts its input in any order: horizontal_layout_options sorts only
 * after that check passes, while horizontal_options_fault repeats it for options filled in
 * directly and then tests the measures against the score.
 */
#include "stavel/layout/spacing/horizontal_options.h"

#include <algorithm>
#include <cmath>

#include "base/debug_text.h"
#include "base/overloaded.h"
#include "stavel/layout/spacing/fixed_widths.h"

namespace stavel_layout::spacing {

namespace {

// NaN and both infinities fail the first test; 0 is a usable width.
bool usable_width(double width) {
    return std::isfinite(width) && width >= 0.0;
}

/// The first width that cannot be used, then the first measure (in measure order) given twice.
std::optional<HorizontalOptionsError> width_fault(const std::vector<MeasureWidthOverride>& overrides) {
    for (const MeasureWidthOverride& o : overrides) {
        if (!usable_width(o.width)) {
            return options_error::InvalidWidth{o.measure};
        }
    }
    // Sorting a copy of the measure numbers brings equal ones together without touching the list
    // itself. Measures 7, 3, 7, 3 become 3, 3, 7, 7, so 3 is reported although 7 is the first to
    // repeat in the input.
    std::vector<std::uint64_t> measures;
    measures.reserve(overrides.size());
    for (const MeasureWidthOverride& o : overrides) {
        measures.push_back(o.measure);
    }
    std::ranges::sort(measures);
    if (const auto twice = std::ranges::adjacent_find(measures); twice != measures.end()) {
        return options_error::DuplicateMeasure{*twice};
    }
    return std::nullopt;
}

}  // namespace

base::Result<HorizontalLayoutOptions, HorizontalOptionsError> horizontal_layout_options(
    std::vector<MeasureWidthOverride> overrides) {
    if (auto fault = width_fault(overrides)) {
        return base::fail(std::move(*fault));
    }
    // No measure repeats by now, so the result is strictly ascending by measure.
    std::ranges::stable_sort(overrides, {}, &MeasureWidthOverride::measure);
    HorizontalLayoutOptions options;
    options.overrides = std::make_shared<const std::vector<MeasureWidthOverride>>(std::move(overrides));
    return options;
}

std::optional<HorizontalOptionsError> horizontal_options_fault(const HorizontalLayoutOptions& options,
                                                               std::uint64_t measure_count) {
    // The pointer is dereferenced unchecked, so overrides must not be null; the default empty list
    // has no fault.
    if (auto fault = width_fault(*options.overrides)) {
        return fault;
    }
    for (const MeasureWidthOverride& o : *options.overrides) {
        // Measures count from zero: with a measure_count of 10, measure 9 passes and 10 is
        // refused.
        if (o.measure >= measure_count) {
            return options_error::UnknownMeasure{o.measure, measure_count};
        }
    }
    return std::nullopt;
}

std::string debug_text_of(const HorizontalOptionsError& error) {
    // The visitor has one lambda per alternative, so a new kind of error needs its own here before
    // this compiles.
    return std::visit(base::overloaded{
                          [](const options_error::InvalidWidth& e) {
                              return base::DebugRecord("InvalidWidth").field("measure", e.measure).finish();
                          },
                          [](const options_error::DuplicateMeasure& e) {
                              return base::DebugRecord("DuplicateMeasure").field("measure", e.measure).finish();
                          },
                          [](const options_error::UnknownMeasure& e) {
                              return base::DebugRecord("UnknownMeasure")
                                  .field("measure", e.measure)
                                  .field("measure_count", e.measure_count)
                                  .finish();
                          },
                      },
                      error);
}

}  // namespace stavel_layout::spacing
