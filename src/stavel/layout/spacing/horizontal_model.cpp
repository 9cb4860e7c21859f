/*
 * Supplies the orderings and small checks of the spacing model. constraint_precedes compares
 * source variants, which for two ObjectClearance values leads to the comparison by rule text here,
 * so the order of constraints does not depend on where the shared names sit in memory.
 */
#include "stavel/layout/spacing/horizontal_model.h"

#include <array>
#include <cmath>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::spacing {

namespace constraint_source {

std::strong_ordering operator<=>(const ObjectClearance& a, const ObjectClearance& b) {
    // A null rule reads as empty text, so it sorts before every non-empty name and ties with an
    // empty one.
    const std::string_view rule_a = a.rule ? std::string_view(*a.rule) : std::string_view();
    const std::string_view rule_b = b.rule ? std::string_view(*b.rule) : std::string_view();
    if (const auto by_rule = rule_a <=> rule_b; by_rule != 0) {
        return by_rule;
    }
    if (const auto by_earlier = a.earlier <=> b.earlier; by_earlier != 0) {
        return by_earlier;
    }
    return a.later <=> b.later;
}

}  // namespace constraint_source

bool is_injected(const HorizontalConstraintSource& source) {
    return std::holds_alternative<constraint_source::TieSpacing>(source) ||
           std::holds_alternative<constraint_source::CrossWord>(source) ||
           std::holds_alternative<constraint_source::WordBarline>(source);
}

bool constraint_precedes(const HorizontalConstraint& a, const HorizontalConstraint& b) {
    if (a.from != b.from) {
        return a.from < b.from;
    }
    if (a.to != b.to) {
        return a.to < b.to;
    }
    // A variant orders by alternative first, then by the alternatives' own order.
    if (const auto by_source = a.source <=> b.source; by_source != 0) {
        return by_source < 0;
    }
    // A plain < is false both ways for NaN, which would break the ordering a sort relies on.
    return shape::total_less(a.distance, b.distance);
}

bool Spring::stretches() const {
    // Infinity would pass both comparisons with zero, hence the separate finiteness tests. A
    // length of 0 still stretches; a compliance of 0 does not.
    return std::isfinite(length) && length >= 0.0 && std::isfinite(compliance) && compliance > 0.0;
}

std::string_view name(HorizontalError error) {
    // Indexed by enumerator value, so the names must keep the order of HorizontalError.
    static constexpr std::array<std::string_view, 7> kNames{
        "InvalidMeasureGeometry", "UnresolvedWordContinuation", "InvalidSpringStyle",   "InvalidDuration",
        "DuplicateMeasure",       "DuplicateSegment",           "UnknownObjectSegment",
    };
    return kNames.at(static_cast<std::size_t>(error));
}

}  // namespace stavel_layout::spacing
