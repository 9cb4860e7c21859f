#include "stavel/layout/pages/boundary_attributes.h"

#include <algorithm>

#include "base/overloaded.h"
#include "stavel/layout/spacing/attribute_widths.h"

namespace stavel_layout::boundary_attrs {

namespace music = stavel_model::music;
using stavel_model::ratio::Ratio;

namespace {

// Room between the values of one staff, and at either end of the boundary's region.
constexpr double kValueGap = 0.45;
constexpr double kRegionPadding = 1.1;
constexpr double kCourtesyClefGap = 0.3;
constexpr double kCourtesyClefSize = 0.8;
// The closing barline stands after the courtesy clefs, with this much room before and after it.
constexpr double kBarlineBeforeGap = 0.55;
constexpr double kBarlineAfterGap = 0.15;

bool draws_clef(const music::Clef& clef) {
    return spacing::clef_glyph_name(clef).has_value();
}

/// The clef's line, or the default line of its sign, for comparing two clefs.
std::int16_t effective_line(const music::Clef& clef) {
    if (clef.line) {
        return *clef.line;
    }
    switch (clef.sign) {
        case music::ClefSign::G:
            return 2;
        case music::ClefSign::F:
            return 4;
        case music::ClefSign::Tab:
            return 5;
        default:
            return 3;
    }
}

bool same_clef(const music::Clef& a, const music::Clef& b) {
    return a.sign == b.sign && a.octave_change == b.octave_change && effective_line(a) == effective_line(b);
}

int kind_order(const BoundaryAttribute& attribute) {
    return static_cast<int>(attribute.index());
}

/// What one staff shows at one boundary, with its widths.
struct StaffBoundary {
    std::vector<BoundaryAttributeValue> start;
    std::vector<BoundaryAttributeValue> courtesy;
    double start_width = 0.0;
    double courtesy_clef_width = 0.0;
    double courtesy_key_time_width = 0.0;
};

StaffBoundary staff_boundary(const stavel_model::score::Part& part, std::size_t part_index, std::uint8_t staff_number,
                             std::size_t measure, const attributes::AttrMaps& attributes,
                             const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    StaffBoundary out;
    const std::uint8_t staff_index = static_cast<std::uint8_t>(staff_number - 1);
    const Ratio zero;
    bool clef_change = false;
    bool key_change = false;
    std::vector<const stavel_model::score::Event*> changes;
    for (const auto* event : part.measures[measure].sorted_events()) {
        if (event->staff != staff_number || !(event->offset == zero)) {
            continue;
        }
        if (std::holds_alternative<music::Clef>(event->kind)) {
            clef_change = true;
            changes.push_back(event);
        } else if (std::holds_alternative<music::KeySignature>(event->kind)) {
            key_change = true;
            changes.push_back(event);
        } else if (std::holds_alternative<music::TimeSignature>(event->kind)) {
            changes.push_back(event);
        }
    }
    if (!clef_change) {
        const music::Clef clef = attributes.clef_at(part_index, staff_number, measure, zero);
        if (draws_clef(clef)) {
            BoundaryAttributeValue value{clef, part_index, BoundaryRole::Start, staff_index};
            out.start_width = value.width_for_role(false, style, metrics);
            out.start.push_back(std::move(value));
        }
    }
    if (!key_change) {
        const music::KeySignature key = attributes.key_at(part_index, staff_number, measure, zero);
        const double width = spacing::key_signature_width(key, style, metrics);
        if (width > 0.0) {
            out.start.push_back({key, part_index, BoundaryRole::Start, staff_index});
            out.start_width = (out.start_width > 0.0 ? out.start_width + kValueGap : 0.0) + width;
        }
    }
    bool first_key_time = true;
    for (const auto* event : changes) {
        std::visit(base::overloaded{
                       [&](const music::Clef& clef) {
                           if (same_clef(clef, attributes.clef_before(part_index, staff_number, measure, zero))) {
                               return;
                           }
                           BoundaryAttributeValue value{clef, part_index, BoundaryRole::Courtesy, staff_index};
                           const double width = value.width_for_role(true, style, metrics);
                           if (width <= 0.0 || !draws_clef(clef)) {
                               return;
                           }
                           out.courtesy_clef_width = std::max(out.courtesy_clef_width, width);
                           out.courtesy.push_back(std::move(value));
                       },
                       [&](const music::KeySignature& key) {
                           const auto before = attributes.key_before(part_index, staff_number, measure, zero);
                           if (before && *before == key) {
                               return;
                           }
                           const auto shown = attributes.key_for_display(part_index, staff_number, measure, zero, key);
                           const double width = spacing::key_signature_width(shown, style, metrics);
                           if (width <= 0.0) {
                               return;
                           }
                           out.courtesy_key_time_width += (first_key_time ? 0.0 : kValueGap) + width;
                           first_key_time = false;
                           out.courtesy.push_back({shown, part_index, BoundaryRole::Courtesy, staff_index});
                       },
                       [&](const music::TimeSignature& time) {
                           if (attributes.time_before(part_index, staff_number, measure, zero) == time) {
                               return;
                           }
                           const double width = spacing::time_width(time, style, metrics);
                           if (width <= 0.0) {
                               return;
                           }
                           out.courtesy_key_time_width += (first_key_time ? 0.0 : kValueGap) + width;
                           first_key_time = false;
                           out.courtesy.push_back({time, part_index, BoundaryRole::Courtesy, staff_index});
                       },
                       [](const auto&) {},
                   },
                   event->kind);
    }
    return out;
}

}  // namespace

double clef_width(const music::Clef& clef, const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    if (const auto name = spacing::clef_glyph_name(clef)) {
        if (const auto glyph = metrics.glyph(*name)) {
            return std::max(glyph->advance_width, glyph->north_east.x - glyph->south_west.x);
        }
    }
    return style.clef_width;
}

double BoundaryAttributeValue::width_for_role(bool courtesy, const style::LayoutStyle& style,
                                              const metrics::EngravingMetrics& metrics) const {
    return std::visit(
        base::overloaded{
            [&](const music::Clef& clef) {
                return clef_width(clef, style, metrics) * (courtesy ? kCourtesyClefSize : 1.0);
            },
            [&](const music::KeySignature& key) { return spacing::key_signature_width(key, style, metrics); },
            [&](const music::TimeSignature& time) { return spacing::time_width(time, style, metrics); },
        },
        attribute);
}

BoundaryAttributePlan BoundaryAttributePlan::derive(const stavel_model::score::Score& score,
                                                    std::span<const std::size_t> system_starts,
                                                    const attributes::AttrMaps& attributes,
                                                    const style::LayoutStyle& style,
                                                    const metrics::EngravingMetrics& metrics, style::SystemMode mode) {
    BoundaryAttributePlan plan;
    if (system_starts.size() < 2 || mode.is_continuous() || !style.show_system_boundary_attributes) {
        return plan;
    }
    for (std::size_t s = 1; s < system_starts.size(); ++s) {
        const std::size_t m = system_starts[s];
        BoundaryEntry entry;
        entry.system = static_cast<std::uint32_t>(s);
        entry.first_measure = m;
        double start = 0.0;
        double courtesy_clef = 0.0;
        double courtesy_key_time = 0.0;
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            const auto& part = score.parts[p];
            if (m >= part.measures.size()) {
                continue;
            }
            const std::uint8_t staves = std::max<std::uint8_t>(1, part.staves);
            for (std::uint8_t staff = 1; staff <= staves && staff != 0; ++staff) {
                StaffBoundary boundary = staff_boundary(part, p, staff, m, attributes, style, metrics);
                std::ranges::stable_sort(boundary.courtesy, {},
                                         [](const BoundaryAttributeValue& v) { return kind_order(v.attribute); });
                start = std::max(start, boundary.start_width);
                courtesy_clef = std::max(courtesy_clef, boundary.courtesy_clef_width);
                courtesy_key_time = std::max(courtesy_key_time, boundary.courtesy_key_time_width);
                for (auto& value : boundary.start) {
                    entry.values.push_back(std::move(value));
                }
                for (auto& value : boundary.courtesy) {
                    entry.values.push_back(std::move(value));
                }
            }
        }
        const double clef_part = courtesy_clef > 0.0 ? courtesy_clef + kCourtesyClefGap : 0.0;
        entry.courtesy_width =
            clef_part > 0.0 || courtesy_key_time > 0.0 ? courtesy_key_time + clef_part + kRegionPadding : 0.0;
        entry.courtesy_clef_allowance =
            courtesy_clef > 0.0 ? courtesy_clef + kBarlineBeforeGap + kBarlineAfterGap : 0.0;
        if (start > 0.0) {
            plan.start_width = std::max(plan.start_width, start + kRegionPadding);
        }
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

const BoundaryEntry* BoundaryAttributePlan::entry_for_system(std::size_t system) const {
    const auto it = std::ranges::lower_bound(entries, system, {},
                                             [](const BoundaryEntry& e) { return static_cast<std::size_t>(e.system); });
    return it != entries.end() && it->system == system ? &*it : nullptr;
}

}  // namespace stavel_layout::boundary_attrs
