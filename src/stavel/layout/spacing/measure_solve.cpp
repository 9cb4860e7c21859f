/*
 * Turns a prepared measure's constraint graph into final x positions for its columns, at the
 * natural width or at a requested one. Column distances from the constraints give a floor for each
 * gap, durations give the gaps between segment columns their squeezed, natural and stretched
 * widths, and the target width then decides whether gaps grow like springs or shrink towards their
 * squeezed widths. The solved segments feed the time anchors, which map a time inside the measure
 * to an x by interpolation. A separate walk over the score finds how much of a measure its voices
 * fill.
 */
#include "stavel/layout/spacing/measure_solve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "base/stable_sort.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::spacing {

namespace {

// An absolute difference, not scaled by the width: a shortfall or surplus no larger than this is
// left as rounding noise.
constexpr double kWidthTolerance = std::numeric_limits<double>::epsilon();

double as_double(const Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

/// The smallest column positions that meet every constraint, the nearest source of each column applied first.
std::vector<double> minimum_positions(const HorizontalMeasureGraph& graph, std::size_t column_count) {
    // The constraints that reach a column from before it, by column and within a column from the nearest source, in
    // one list: a list for each column cost an allocation apiece in every measure of every pass.
    std::vector<const HorizontalConstraint*> reaching;
    reaching.reserve(graph.constraints->size());
    for (const HorizontalConstraint& constraint : *graph.constraints) {
        if (constraint.from < constraint.to && constraint.to < column_count) {
            reaching.push_back(&constraint);
        }
    }
    // Sorting by target column first means the source's position is final with respect to nearer
    // targets before a later column is measured from it.
    base::stable_sort(reaching, [](const HorizontalConstraint* a, const HorizontalConstraint* b) {
        return a->to != b->to ? a->to < b->to : a->from > b->from;
    });
    std::vector<double> positions(column_count, 0.0);
    for (const HorizontalConstraint* constraint : reaching) {
        const std::size_t column = constraint->to;
        const double deficit = positions[constraint->from] + constraint->distance - positions[column];
        if (deficit > 0.0) {
            // Spread the deficit over the columns between, in proportion to their distance from the source.
            const double span = static_cast<double>(column - constraint->from);
            // The added amount grows with k, so gaps between earlier columns only widen and
            // constraints already met stay met. With distances 2 for 0 to 1, 2 for 1 to 2 and 6
            // for 0 to 2, the positions 0, 2, 4 lack 2 at the end and become 0, 3, 6.
            for (std::size_t k = 1; k <= column - constraint->from; ++k) {
                positions[constraint->from + k] += deficit * static_cast<double>(k) / span;
            }
        }
    }
    return positions;
}

double sum(std::span<const double> values) {
    // Negative zero is the exact identity of floating-point addition, so even a lone -0.0 keeps
    // its sign; an empty span gives -0.0.
    double total = -0.0;
    for (const double value : values) {
        total += value;
    }
    return total;
}

struct DurationGap {
    double width = 0.0;          ///< the duration width
    double leading_extra = 0.0;  ///< of the column the gap ends at
};

// Gives the space a segment earns by its duration alone, before ink or leading extras. Fails on a
// duration of zero or less, and on a width that is not finite and positive, since the width later
// serves as a spring's compliance.
base::Result<double, HorizontalError> duration_width(const std::vector<PreparedSharedSegment>& segments,
                                                     std::size_t index, const DurationSpacing& spacing) {
    const PreparedSharedSegment& segment = segments[index];
    const Ratio& duration = segment.duration;
    if (duration.num < 1) {
        return base::fail(HorizontalError::InvalidDuration);
    }
    // Set only when the segment is a fragment of another duration. If the segment before is a
    // fragment too, the shorter of the two governing durations counts.
    std::optional<Ratio> governing;
    if (segment.governing_duration.num >= 1 && segment.governing_duration != duration) {
        governing = segment.governing_duration;
        if (index > 0) {
            const PreparedSharedSegment& previous = segments[index - 1];
            if (previous.governing_duration.num >= 1 && previous.governing_duration != previous.duration) {
                governing = std::min(*governing, previous.governing_duration);
            }
        }
    }
    // A quarter gives log2(1) = 0 and so exactly quarter_space; each doubling of the value
    // multiplies the width by duration_stretch_base.
    const auto value_width = [&](const Ratio& value) {
        return spacing.quarter_space *
               std::pow(spacing.duration_stretch_base, std::log2(as_double(Ratio(4, 1) * value)));
    };
    // A fragment takes its proportional share of the governing width: an eighth governed by a
    // quarter gets half of quarter_space, whatever the stretch base.
    const double width =
        governing ? value_width(*governing) * (as_double(duration) / as_double(*governing)) : value_width(duration);
    if (!std::isfinite(width) || width <= 0.0) {
        return base::fail(HorizontalError::InvalidDuration);
    }
    return width;
}

// Takes the excess out of the gaps in proportion to the room each has above its squeezed width,
// and never more than that room. Rooms of 3 and 1 with an excess of 2 give up 1.5 and 0.5.
void squeeze(std::vector<double>& gaps, const std::vector<double>& squeezed, double excess) {
    std::vector<double> capacity(gaps.size());
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        capacity[k] = std::max(gaps[k] - squeezed[k], 0.0);
    }
    const double total = sum(capacity);
    if (!(total > 0.0)) {
        return;
    }
    const double amount = std::min(excess, total);
    std::size_t last = 0;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        if (capacity[k] > 0.0) {
            last = k;
        }
    }
    double given = 0.0;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        if (!(capacity[k] > 0.0)) {
            continue;
        }
        // The last gap with room takes what is left rather than its computed share, so rounding
        // does not leave part of the amount undistributed.
        const double share =
            k == last ? std::min(amount - given, capacity[k]) : std::min(amount * capacity[k] / total, capacity[k]);
        gaps[k] -= share;
        given += share;
    }
}

}  // namespace

base::Result<MeasureX, HorizontalError> solve_prepared_measure_x(const PreparedMeasureX& prepared,
                                                                 std::optional<MeasureWidthRequest> request) {
    base::invariant(prepared.measures && prepared.measures->size() == 1, "a prepared measure holds one graph");
    const HorizontalMeasureGraph& graph = prepared.measures->front();
    const DurationSpacing& spacing = prepared.spacing;
    // Checked before the request is matched to a measure, so an invalid width fails the solve even
    // when it names another measure.
    if (request && (!std::isfinite(request->width) || request->width < 0.0)) {
        return base::fail(HorizontalError::InvalidMeasureGeometry);
    }
    // A request names its measure; one for another measure leaves this one at its natural width.
    const bool has_request = request && request->measure == graph.measure.measure;
    const double requested = has_request ? request->width : 0.0;

    const auto& segments = *graph.measure.segments;
    const std::size_t n = segments.size();
    // Column 0 is the measure's left edge, columns 1 to n are the segments, n + 1 is the content's
    // end and n + 2 the right edge. Gap k runs from column k to k + 1, so segment k - 1 owns gap
    // k.
    const std::vector<double> positions = minimum_positions(graph, n + 3);
    std::vector<double> minimum(n + 2);
    for (std::size_t k = 0; k < n + 2; ++k) {
        minimum[k] = positions[k + 1] - positions[k];
    }

    std::vector<HorizontalDiagnostic> diagnostics(prepared.diagnostics ? *prepared.diagnostics
                                                                       : std::vector<HorizontalDiagnostic>{});
    // Gaps 0 and n + 1, before the first segment and after the content, have no duration and keep
    // their constraint minimum in all three widths.
    std::vector<double> squeezed = minimum;
    std::vector<double> natural = minimum;
    std::vector<double> stretched = minimum;
    std::vector<DurationGap> gaps(n + 1);
    for (std::size_t k = 1; k <= n; ++k) {
        const double width = TRY(duration_width(segments, k - 1, spacing));
        // The last segment's gap ends at the content's end rather than at another segment, so its
        // extra comes from the measure.
        const double leading = k == n ? graph.measure.end_extra : segments[k].leading_extra;
        gaps[k] = DurationGap{width, leading};
        // The limits scale the duration width only; the leading extra is added whole. With width
        // 10, extra 2 and limits 0.5 and 1.5, the gap is at least 7 squeezed, 12 natural and 17
        // stretched, or the constraint minimum where that is larger.
        squeezed[k] = std::max(squeezed[k], spacing.squeeze_limit * width + leading);
        natural[k] = std::max(natural[k], width + leading);
        const double stretch_limited = spacing.stretch_limit * width + leading;
        stretched[k] = std::max(stretched[k], stretch_limited);
        if (minimum[k] > stretch_limited) {
            diagnostics.push_back(
                horizontal_finding::MinimumGapAboveStretchLimit{minimum[k], stretch_limited, segments[k - 1].key});
        }
    }

    const double natural_sum = sum(natural);
    const double minimum_width = std::max(sum(squeezed), graph.measure.minimum_width);
    const double stretched_width = std::max(sum(stretched), minimum_width);
    // A request below the minimum width is raised to it and reported, not refused. The stretched
    // width sets no cap here.
    const double target = has_request ? std::max(requested, minimum_width) : std::max(natural_sum, minimum_width);
    if (has_request && target != requested) {
        diagnostics.push_back(horizontal_finding::WidthOverrideRaised{graph.measure.measure, requested, target,
                                                                      minimum_width, stretched_width});
    }

    std::vector<Spring> springs;
    springs.reserve(n);
    for (std::size_t k = 1; k <= n; ++k) {
        springs.push_back(Spring{natural[k] - gaps[k].leading_extra, gaps[k].width});
    }
    std::vector<double> final_gaps = natural;
    if (target > natural_sum) {
        // Without a force, as in a measure with no segments, the gaps stay natural and the residue
        // step below gives the whole surplus to the trailing gap.
        if (const auto force = stretch_springs(springs, target - natural_sum); force && !springs.empty()) {
            for (std::size_t k = 1; k <= n; ++k) {
                const Spring& spring = springs[k - 1];
                final_gaps[k] =
                    gaps[k].leading_extra +
                    (spring.stretches() ? std::max(spring.length, *force * spring.compliance) : spring.length);
            }
        }
    } else if (natural_sum - target > kWidthTolerance) {
        squeeze(final_gaps, squeezed, natural_sum - target);
    }
    // Only a shortfall is corrected, and it goes after the content's end, so the segment columns
    // do not move.
    if (const double residue = target - sum(final_gaps); residue > kWidthTolerance) {
        final_gaps.back() += residue;
    }

    std::vector<double> x(n + 3, 0.0);
    for (std::size_t k = 0; k < n + 2; ++k) {
        x[k + 1] = x[k] + final_gaps[k];
    }

    MeasureX solved;
    std::vector<Spring> final_springs;
    final_springs.reserve(n);
    for (std::size_t k = 1; k <= n; ++k) {
        // Built from the solved gaps, not the natural ones, so each length matches the positions
        // returned with it; the leading extra is left out again.
        final_springs.push_back(Spring{final_gaps[k] - gaps[k].leading_extra, gaps[k].width});
    }
    // Ticks and segments are paired by index, so a surplus on either side is dropped; a tick
    // without a recorded ink or column width gets 0.
    const std::size_t paired = std::min(prepared.ticks.size(), n);
    solved.segments.reserve(paired);
    for (std::size_t j = 0; j < paired; ++j) {
        solved.segments.push_back(Segment{prepared.ticks[j], x[j + 1], final_gaps[j + 1],
                                          j < prepared.tick_ink_widths.size() ? prepared.tick_ink_widths[j] : 0.0,
                                          j < prepared.tick_widths.size() ? prepared.tick_widths[j] : 0.0});
    }
    solved.attribute_widths = prepared.attribute_widths;
    solved.inner_barlines = prepared.inner_barlines;
    solved.springs = shape::share(std::move(final_springs));
    solved.diagnostics = shape::share(std::move(diagnostics));
    // With no segments, column 1 is already the content's end, so the prepared leading width
    // stands in for a first column.
    solved.first_column_x = n > 0 ? x[1] : graph.measure.leading;
    solved.content_end_x = x[n + 1];
    solved.width = target;
    solved.minimum_width = minimum_width;
    solved.stretched_width = stretched_width;
    solved.implicit = prepared.implicit;
    return solved;
}

// Finds the force at which the springs, each as long as the larger of its length and force times
// compliance, have grown by extra in total. Lengths 4 and 10 with compliances 4 and 5 and an extra
// of 2 give 6 / 4 = 1.5, below the second's threshold of 2, so only the first grows, to 6. An
// extra of 8 reaches both: 22 / 9. Returns nothing when extra is not finite and positive or no
// spring stretches.
std::optional<double> stretch_springs(std::span<const Spring> springs, double extra) {
    if (!std::isfinite(extra) || !(extra > 0.0)) {
        return std::nullopt;
    }
    std::vector<Spring> kept;
    for (const Spring& spring : springs) {
        if (spring.stretches()) {
            kept.push_back(spring);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // Length over compliance is the force at which a spring begins to grow, so springs join in the
    // order they yield.
    base::stable_sort(kept, [](const Spring& a, const Spring& b) {
        return shape::total_less(a.length / a.compliance, b.length / b.compliance);
    });
    double compliance = kept.front().compliance;
    double length = extra + kept.front().length;
    double force = length / compliance;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        // The springs after this one need at least as much force, so none of them can join either.
        if (force < kept[i].length / kept[i].compliance) {
            break;
        }
        compliance += kept[i].compliance;
        length += kept[i].length;
        force = length / compliance;
    }
    return force;
}

// Anchors must be in ascending time, as the binary search relies on it. Times outside their range
// take the x of the nearest end; between anchors at 1/4, x 10, and 1/2, x 18, the time 3/8 gives
// 14.
double tick_to_relative(std::span<const TimeAnchor> anchors, const Ratio& time) {
    base::invariant(!anchors.empty(), "time anchors are never empty");
    if (time <= anchors.front().first) {
        return anchors.front().second;
    }
    // Since the time lies after the first anchor, h is at least 1 and h - 1 is a valid index.
    const auto before = std::ranges::lower_bound(anchors, time, std::less<>{}, &TimeAnchor::first);
    const auto h = static_cast<std::size_t>(before - anchors.begin());
    if (h == anchors.size()) {
        return anchors.back().second;
    }
    const auto& [t0, x0] = anchors[h - 1];
    const auto& [t1, x1] = anchors[h];
    const double span = as_double(t1 - t0);
    if (span <= 0.0) {
        return x1;
    }
    return x0 + (x1 - x0) * (as_double(time - t0) / span);
}

// Expects segments in time order. The result holds at least one anchor, which tick_to_relative
// requires.
std::vector<TimeAnchor> build_anchors(const MeasureX& measure, const Ratio& duration) {
    std::vector<TimeAnchor> anchors;
    anchors.reserve(measure.segments.size() + 2);
    if (measure.segments.empty() || measure.segments.front().time != Ratio()) {
        anchors.emplace_back(Ratio(), 0.0);
    }
    for (const Segment& segment : measure.segments) {
        anchors.emplace_back(segment.time, segment.x);
    }
    // Added only when the last anchor falls short of the duration, so times stay ascending; a last
    // segment at 3/4 in a measure of length 1 gets an end anchor at 1.
    if (anchors.back().first < duration) {
        anchors.emplace_back(duration, measure.content_end_x);
    }
    return anchors;
}

// Returns the longest duration used by any of voices 1 to 4 on any staff. Parts too short to have
// the measure are skipped, and a part stating 0 staves is read as having one.
Ratio content_used(const stavel_model::score::Score& score, std::size_t measure) {
    Ratio used;
    for (const auto& part : score.parts) {
        if (measure >= part.measures.size()) {
            continue;
        }
        // Counted wider than a staff number: a part may have all 255 staves.
        const unsigned staves = std::max<std::uint8_t>(part.staves, 1);
        for (unsigned staff = 1; staff <= staves; ++staff) {
            for (std::uint8_t voice = 1; voice <= 4; ++voice) {
                used = std::max(used, part.measures[measure].duration_used(static_cast<std::uint8_t>(staff), voice));
            }
        }
    }
    return used;
}

}  // namespace stavel_layout::spacing
