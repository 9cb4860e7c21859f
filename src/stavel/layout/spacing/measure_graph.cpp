#include "stavel/layout/spacing/measure_graph.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "base/stable_sort.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/spacing/pair_rules.h"

namespace stavel_layout::spacing {

namespace {

using RowKey = std::tuple<std::size_t, std::uint8_t, std::int16_t>;

bool finite_non_negative(double value) {
    return std::isfinite(value) && value >= 0.0;
}

std::optional<HorizontalError> check_geometry(const PreparedHorizontalMeasure& measure) {
    if (!finite_non_negative(measure.leading) || !finite_non_negative(measure.trailing) ||
        !finite_non_negative(measure.minimum_width) || !finite_non_negative(measure.end_extra)) {
        return HorizontalError::InvalidMeasureGeometry;
    }
    const auto& segments = *measure.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const PreparedSharedSegment& segment = segments[i];
        if (segment.key.measure != measure.measure) {
            return HorizontalError::InvalidMeasureGeometry;
        }
        if (i > 0 && segment.key.tick <= segments[i - 1].key.tick) {
            return HorizontalError::DuplicateSegment;
        }
        if (segment.duration.num < 1) {
            return HorizontalError::InvalidDuration;
        }
        if (!finite_non_negative(segment.leading_extra)) {
            return HorizontalError::InvalidMeasureGeometry;
        }
    }
    return std::nullopt;
}

/// The extras of the measure's segments in column order: the extras up to and including each segment, and those after
/// it. Read once the measure's geometry is checked, so that the segment keys increase from column to column.
struct SegmentExtras {
    std::span<const PreparedSharedSegment> segments;
    std::vector<double> up_to;
    std::vector<double> after;

    [[nodiscard]] std::size_t index_of(const SharedSegmentKey& key) const {
        const auto found = std::ranges::lower_bound(segments, key, {}, &PreparedSharedSegment::key);
        base::invariant(found != segments.end() && found->key == key, "a segment key of the measure is known");
        return static_cast<std::size_t>(found - segments.begin());
    }
    [[nodiscard]] std::size_t column(const SharedSegmentKey& key) const { return index_of(key) + 1; }
    [[nodiscard]] double own(const SharedSegmentKey& key) const { return segments[index_of(key)].leading_extra; }
    [[nodiscard]] double through(const SharedSegmentKey& key) const { return up_to[index_of(key)]; }
    [[nodiscard]] double following(const SharedSegmentKey& key) const { return after[index_of(key)]; }
};

SegmentExtras segment_extras(const PreparedHorizontalMeasure& measure) {
    SegmentExtras extras;
    extras.segments = *measure.segments;
    const std::size_t n = extras.segments.size();
    extras.up_to.resize(n);
    extras.after.resize(n);
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        running += extras.segments[i].leading_extra;
        extras.up_to[i] = running;
    }
    double later = measure.end_extra;
    for (std::size_t i = n; i-- > 0;) {
        extras.after[i] = later;
        later += extras.segments[i].leading_extra;
    }
    return extras;
}

struct Winner {
    double displacement = 0.0;
    const HorizontalClassEnvelope* earlier = nullptr;
    const HorizontalClassEnvelope* later = nullptr;
    const HorizontalPairRule* rule = nullptr;
};

bool wins_over(const Winner& a, const Winner& b) {
    if (!shape::same_bits(a.displacement, b.displacement)) {
        return shape::total_less(b.displacement, a.displacement);
    }
    if (a.earlier->sequence != b.earlier->sequence) {
        return a.earlier->sequence > b.earlier->sequence;
    }
    if (a.later->sequence != b.later->sequence) {
        return a.later->sequence > b.later->sequence;
    }
    return *a.rule->name > *b.rule->name;
}

/// The most that `later` could have to move right to clear `earlier`, read from their boxes: the boxes hold every
/// outline widened by its approximation error, and the query adds both errors to the clearance. The slack lies far
/// beyond the query's outward rounding.
double clearance_reach(const HorizontalClassEnvelope& earlier, const HorizontalClassEnvelope& later, double clearance) {
    const double left_edge = earlier.shape.bounds().max_x;
    const double right_edge = later.shape.bounds().min_x;
    const double errors = earlier.shape.approximation_error() + later.shape.approximation_error();
    const double slack = 1e-6 * (1.0 + std::fabs(left_edge) + std::fabs(right_edge) + std::fabs(clearance) + errors);
    return (left_edge - right_edge) + clearance + 2.0 * errors + slack;
}

/// The ink of notes and rests that a grace note stands clear of across its width: heads, stems, flags, signs, lines
/// and arpeggios.
constexpr bool is_ink_beside_grace(ObjectClass object_class) {
    switch (object_class) {
        case ObjectClass::Notehead:
        case ObjectClass::Rest:
        case ObjectClass::Stem:
        case ObjectClass::Tremolo:
        case ObjectClass::Accidental:
        case ObjectClass::Dot:
        case ObjectClass::LedgerLine:
        case ObjectClass::Arpeggio:
            return true;
        default:
            return false;
    }
}

/// Grace notes are played between the notes of their column and those of the columns beside it, so they are read
/// between them: they stand clear of all that ink across its width, not above or below it where the outlines would
/// let them pass.
bool kept_apart_across(const HorizontalClassEnvelope& earlier, const HorizontalClassEnvelope& later) {
    return (later.key.grace && is_ink_beside_grace(earlier.key.object_class)) ||
           (earlier.key.grace && is_ink_beside_grace(later.key.object_class));
}

/// A pair of envelopes of neighbouring segments, with the most its clearance could ask.
struct ClearancePair {
    const HorizontalClassEnvelope* earlier = nullptr;
    const HorizontalClassEnvelope* later = nullptr;
    const HorizontalPairRule* rule = nullptr;
    double reach = 0.0;
};

constexpr bool is_note_ink(ObjectClass object_class) {
    return object_class == ObjectClass::Notehead || object_class == ObjectClass::Stem ||
           object_class == ObjectClass::LedgerLine;
}

/// A flag before the next column's ink of a main note or rest: the flag, not its stem, hangs toward it.
bool is_flag_before_main_ink(const HorizontalClassEnvelope& earlier, const HorizontalClassEnvelope& later) {
    return earlier.key.flag && !earlier.key.grace && !later.key.grace;
}

/// A flag before the note ink of the next column, or the sign that stands before it.
bool is_flag_before_note(const HorizontalClassEnvelope& earlier, const HorizontalClassEnvelope& later) {
    const ObjectClass b = later.key.object_class;
    return is_flag_before_main_ink(earlier, later) && (is_note_ink(b) || b == ObjectClass::Accidental);
}

/// A flag before a rest of the next column.
bool is_flag_before_rest(const HorizontalClassEnvelope& earlier, const HorizontalClassEnvelope& later) {
    return is_flag_before_main_ink(earlier, later) && later.key.object_class == ObjectClass::Rest;
}

/// `ink` with copies raised and lowered by `reach`, so that a query at one height meets whatever ink lies within
/// `reach` above or below it.
std::optional<shape::EngravingShape> swept_up_and_down(const shape::EngravingShape& ink, double reach) {
    auto raised = ink.translated(0.0, -reach);
    auto lowered = ink.translated(0.0, reach);
    if (!raised || !lowered) {
        return std::nullopt;
    }
    const shape::EngravingShape copies[] = {*raised, ink, *lowered};
    return shape::EngravingShape::union_of(copies);
}

/// The rule for the pair: heads that a tie joins and the signs before the heads it reaches, the note ink of grace
/// notes beside other notes and a flag before the next note or rest keep rules of their own; every other pair takes
/// its classes' rule.
const HorizontalPairRule& pair_rule(const HorizontalPairRules& rules, const HorizontalClassEnvelope& earlier,
                                    const HorizontalClassEnvelope& later, bool tied) {
    const ObjectClass a = earlier.key.object_class;
    const ObjectClass b = later.key.object_class;
    if (tied && a == ObjectClass::Notehead && b == ObjectClass::Notehead && !earlier.key.grace && !later.key.grace) {
        return rules.tied_noteheads;
    }
    if (tied && a == ObjectClass::Notehead && b == ObjectClass::Accidental && !earlier.key.grace && !later.key.grace) {
        return rules.tied_notehead_accidental;
    }
    if ((earlier.key.grace || later.key.grace) && is_note_ink(a) && is_note_ink(b)) {
        return rules.grace_note_ink;
    }
    if (is_flag_before_note(earlier, later)) {
        return rules.flag_note_ink;
    }
    if (is_flag_before_rest(earlier, later)) {
        return rules.flag_rest;
    }
    return find_pair_rule(rules, a, b);
}

/// The envelopes of two neighbouring columns of one row, `tied` when a tie joins heads of the two: the largest
/// clearance any pair of them asks becomes the row's constraint between the columns.
void clear_neighbouring_columns(std::span<const HorizontalClassEnvelope* const> earlier,
                                std::span<const HorizontalClassEnvelope* const> later, bool tied,
                                const HorizontalPairRules& rules, const SegmentExtras& extras,
                                shape::DisplacementMemory* memory, std::vector<ClearancePair>& pairs,
                                std::vector<HorizontalConstraint>& constraints,
                                std::vector<HorizontalDiagnostic>& diagnostics) {
    pairs.clear();
    for (const HorizontalClassEnvelope* left : earlier) {
        for (const HorizontalClassEnvelope* right : later) {
            const ObjectClass a = left->key.object_class;
            const ObjectClass b = right->key.object_class;
            const HorizontalPairRule& rule = pair_rule(rules, *left, *right, tied);
            if (!has_pair_rule(rules, a, b)) {
                diagnostics.push_back(horizontal_finding::NoPairRule{a, b, left->sequence, right->sequence});
            }
            pairs.push_back({left, right, &rule, clearance_reach(*left, *right, rule.clearance)});
        }
    }
    // The query measures clearance sideways, at the heights both inks share. A flag's tail points down (or up) toward
    // the next column, and a head or rest a little below it, or rising to meet it, shares no height with it or only
    // the tip's: it would stand against the tail. So a flag keeps its clearance above and below its ink as well: the
    // next column's ink meets the flag's ink swept up and down by that clearance, made once for the flag of the row.
    std::optional<std::pair<const HorizontalClassEnvelope*, shape::EngravingShape>> swept_flag;
    const auto obstacle_of = [&](const ClearancePair& pair) -> const shape::EngravingShape& {
        if (!is_flag_before_note(*pair.earlier, *pair.later) && !is_flag_before_rest(*pair.earlier, *pair.later)) {
            return pair.earlier->shape;
        }
        if (!swept_flag || swept_flag->first != pair.earlier) {
            auto ink = swept_up_and_down(pair.earlier->shape, pair.rule->clearance);
            if (!ink) {
                return pair.earlier->shape;
            }
            swept_flag.emplace(pair.earlier, std::move(*ink));
        }
        return swept_flag->second;
    };
    // A tie leaves its head and ends before the sign of the next column only where that sign stands at the heights
    // of the heads, within the clearance of a sign from the note before it: there the sign keeps the tie's room. Its
    // rule's clearance is kept sideways, not above and below, where the tie does not pass.
    const double sign_after_note = find_pair_rule(rules, ObjectClass::Notehead, ObjectClass::Accidental).clearance;
    const auto at_heights = [&](const ClearancePair& pair) {
        return pair.rule == &rules.tied_notehead_accidental ? sign_after_note : pair.rule->clearance;
    };
    // The winner is the largest displacement, whatever order the pairs are measured in. Measured from the largest
    // reach down, the pairs whose reach falls short of the winner so far could not displace it.
    base::stable_sort(
        pairs, [](const ClearancePair& x, const ClearancePair& y) { return shape::total_less(y.reach, x.reach); });
    std::optional<Winner> winner;
    for (const ClearancePair& pair : pairs) {
        if (winner && std::isfinite(pair.reach) && pair.reach < winner->displacement) {
            break;
        }
        std::optional<double> distance;
        if (kept_apart_across(*pair.earlier, *pair.later)) {
            distance = pair.earlier->shape.bounds().max_x + pair.rule->clearance - pair.later->shape.bounds().min_x;
        } else if (const auto displacement = shape::remembered_displacement(
                       {pair.later->shape, obstacle_of(pair), shape::MoveDirection::Right,
                        shape::DisplacementQueryPolicy::WithApproximationError, at_heights(pair)},
                       memory)) {
            distance = displacement->distance + (pair.rule->clearance - at_heights(pair));
        }
        if (!distance) {
            continue;
        }
        const Winner candidate{*distance, pair.earlier, pair.later, pair.rule};
        if (!winner || wins_over(candidate, *winner)) {
            winner = candidate;
        }
    }
    if (winner) {
        const SharedSegmentKey& from = earlier.front()->key.segment;
        const SharedSegmentKey& to = later.front()->key.segment;
        constraints.push_back(HorizontalConstraint{
            constraint_source::ObjectClearance{winner->rule->name, winner->earlier->sequence, winner->later->sequence},
            extras.column(from), extras.column(to), winner->displacement + extras.own(to)});
    }
}

RowKey row_of(const HorizontalClassEnvelope& envelope) {
    return {envelope.key.part, envelope.key.staff, envelope.key.lane};
}

void clearance_rows(std::span<const HorizontalClassEnvelope> envelopes, std::span<const TiedColumns> tied,
                    const HorizontalPairRules& rules, const SegmentExtras& extras, shape::DisplacementMemory* memory,
                    std::vector<HorizontalConstraint>& constraints, std::vector<HorizontalDiagnostic>& diagnostics) {
    // The grid-anchored envelopes by row, each row in column order, and within a column in their own order.
    std::vector<const HorizontalClassEnvelope*> by_row;
    by_row.reserve(envelopes.size());
    for (const HorizontalClassEnvelope& envelope : envelopes) {
        if (envelope.key.anchor != HorizontalObjectAnchor::Manual) {
            by_row.push_back(&envelope);
        }
    }
    base::stable_sort(by_row, [](const HorizontalClassEnvelope* a, const HorizontalClassEnvelope* b) {
        return std::pair(row_of(*a), a->key.segment) < std::pair(row_of(*b), b->key.segment);
    });
    std::vector<ClearancePair> pairs;
    std::span<const HorizontalClassEnvelope* const> earlier;
    for (std::size_t begin = 0; begin < by_row.size();) {
        std::size_t end = begin + 1;
        while (end < by_row.size() && row_of(*by_row[end]) == row_of(*by_row[begin]) &&
               by_row[end]->key.segment == by_row[begin]->key.segment) {
            ++end;
        }
        const std::span<const HorizontalClassEnvelope* const> column(by_row.data() + begin, end - begin);
        if (!earlier.empty() && row_of(*earlier.front()) == row_of(*column.front())) {
            const HorizontalEnvelopeKey& from = earlier.front()->key;
            const bool joined = std::ranges::binary_search(
                tied, TiedColumns{from.part, from.staff, from.segment, column.front()->key.segment});
            clear_neighbouring_columns(earlier, column, joined, rules, extras, memory, pairs, constraints, diagnostics);
        }
        earlier = column;
        begin = end;
    }
}

void sort_constraints(std::vector<HorizontalConstraint>& constraints) {
    base::stable_sort(constraints, constraint_precedes);
}

std::optional<std::size_t> tick_column(std::span<const Ratio> ticks, const Ratio& time) {
    const auto found = std::ranges::lower_bound(ticks, time);
    if (found == ticks.end() || *found != time) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - ticks.begin()) + 1;
}

void add_word_continuations(const MeasureGraphInput& input, MeasureGraph& result) {
    if (input.word_spans.empty()) {
        return;
    }
    std::vector<HorizontalConstraint> constraints(*result.graph.constraints);
    const std::size_t content_end = input.ticks.size() + 1;
    for (const WordSpanRequirement& span : input.word_spans) {
        std::optional<std::size_t> from;
        if (span.anchor == HorizontalObjectAnchor::Manual) {
            from = 0;
        } else if (span.start < input.nominal_duration) {
            from = tick_column(input.ticks, span.start);
        } else {
            from = content_end;
        }
        const std::optional<std::size_t> to =
            span.stop < input.nominal_duration ? tick_column(input.ticks, span.stop) : std::optional(content_end);
        if (!from || !to || *to <= *from) {
            continue;
        }
        HorizontalConstraint constraint{constraint_source::WordContinuation{span.part, span.staff, span.line}, *from,
                                        *to, std::max(span.base + span.per_scale * span.scale, 0.0)};
        constraints.push_back(constraint);
        result.word_constraints.push_back(ScaledWordConstraint{constraint, span.base, span.per_scale, span.scale});
    }
    sort_constraints(constraints);
    result.graph.constraints = shape::share(std::move(constraints));
}

}  // namespace

bool spring_style_is_valid(const DurationSpacing& spacing) {
    const auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
    return positive(spacing.quarter_space) && positive(spacing.duration_stretch_base) &&
           positive(spacing.squeeze_limit) && spacing.squeeze_limit <= 1.0 && std::isfinite(spacing.stretch_limit) &&
           spacing.stretch_limit >= 1.0;
}

base::Result<MeasureGraph, HorizontalError> build_measure_graph(MeasureGraphInput input,
                                                                const style::LayoutStyle& style) {
    auto& objects = input.objects;
    const auto object_order = [](const PreparedHorizontalObject& o) {
        return std::tuple(o.segment, o.part, o.staff, o.lane, o.object_class);
    };
    base::stable_sort(objects, [&](const auto& a, const auto& b) { return object_order(a) < object_order(b); });
    for (std::size_t i = 0; i < objects.size(); ++i) {
        objects[i].sequence = i;
    }

    MeasureGraph result;
    for (const PreparedHorizontalObject& object : objects) {
        if (object.object_class == ObjectClass::Lyric) {
            result.lyric_rows[LyricRowKey{object.part, object.staff, object.lane}].emplace_back(object.segment.tick,
                                                                                                object.shape);
        }
    }

    std::optional<HorizontalPairRules> own_rules;
    const HorizontalPairRules& rules =
        input.rules != nullptr ? *input.rules : own_rules.emplace(engraving_horizontal_pair_rules(style));
    const DurationSpacing spacing{style.quarter_space, style.duration_stretch_base, style.horizontal_squeeze_limit,
                                  style.horizontal_stretch_limit};
    if (!spring_style_is_valid(spacing)) {
        return base::fail(HorizontalError::InvalidSpringStyle);
    }
    const PreparedHorizontalMeasure& measure = input.measure;
    std::set<SharedSegmentKey> keys;
    for (const PreparedSharedSegment& segment : *measure.segments) {
        keys.insert(segment.key);
    }
    for (const PreparedHorizontalObject& object : objects) {
        if (!keys.contains(object.segment)) {
            return base::fail(HorizontalError::UnknownObjectSegment);
        }
    }
    if (const auto error = check_geometry(measure)) {
        return base::fail(*error);
    }

    const std::vector<HorizontalClassEnvelope> envelopes = resolve_class_envelopes(objects);
    std::vector<const HorizontalClassEnvelope*> simultaneous_members;
    for (const HorizontalClassEnvelope& envelope : envelopes) {
        if (envelope.key.anchor == HorizontalObjectAnchor::Grid && envelope.key.object_class != ObjectClass::Lyric) {
            simultaneous_members.push_back(&envelope);
        }
    }
    const std::vector<SimultaneousHorizontalResult> simultaneous = resolve_simultaneous(simultaneous_members);

    const SegmentExtras extras = segment_extras(measure);
    const auto& segments = *measure.segments;
    const std::size_t n = segments.size();
    const std::size_t content_end = n + 1;
    std::vector<HorizontalConstraint> constraints;
    if (n == 0) {
        constraints.push_back({constraint_source::MeasureLeading{}, 0, content_end, measure.leading});
    } else {
        constraints.push_back(
            {constraint_source::MeasureLeading{}, 0, 1, measure.leading + segments.front().leading_extra});
        for (std::size_t i = 0; i + 1 < n; ++i) {
            constraints.push_back({constraint_source::Sequence{}, i + 1, i + 2, segments[i + 1].leading_extra});
        }
        constraints.push_back({constraint_source::Sequence{}, n, content_end, measure.end_extra});
    }
    constraints.push_back({constraint_source::MeasureTrailing{}, content_end, n + 2, measure.trailing});
    for (const SimultaneousHorizontalResult& result_ink : simultaneous) {
        const std::size_t column = extras.column(result_ink.key.segment);
        const auto& box = result_ink.shape.bounds();
        constraints.push_back({constraint_source::MeasureLeading{}, 0, column,
                               std::max(-box.min_x, 0.0) + extras.through(result_ink.key.segment) + measure.leading});
        constraints.push_back({constraint_source::MeasureTrailing{}, column, content_end,
                               std::max(box.max_x, 0.0) + extras.following(result_ink.key.segment)});
    }
    // A syllable stays inside its measure as a note's ink does: it starts no nearer the barline before it than the
    // measure's leading space, so that it never runs under the opening clef or across the barline, and it ends
    // before the content end. Without a barline before the measure the syllable's start is kept aside.
    for (const HorizontalClassEnvelope& envelope : envelopes) {
        if (envelope.key.object_class == ObjectClass::Lyric && envelope.key.anchor == HorizontalObjectAnchor::Grid) {
            const SharedSegmentKey& segment = envelope.key.segment;
            const std::size_t column = extras.column(segment);
            const auto& box = envelope.shape.bounds();
            (input.follows_without_barline ? result.lyric_edge : constraints)
                .push_back({constraint_source::MeasureLeading{}, 0, column,
                            std::max(-box.min_x, 0.0) + extras.through(segment) + measure.leading});
            constraints.push_back({constraint_source::MeasureTrailing{}, column, content_end,
                                   std::max(box.max_x, 0.0) + extras.following(segment)});
        }
    }
    for (const HorizontalClassEnvelope& envelope : envelopes) {
        if (envelope.key.anchor == HorizontalObjectAnchor::Manual) {
            constraints.push_back({constraint_source::MeasureTrailing{}, 0, content_end,
                                   measure.end_extra + std::max(envelope.shape.bounds().max_x, 0.0)});
        }
    }
    clearance_rows(envelopes, input.tied, rules, extras, input.clearances, constraints, result.diagnostics);
    sort_constraints(constraints);

    result.graph = HorizontalMeasureGraph{measure, shape::share(std::move(constraints))};
    add_word_continuations(input, result);
    return result;
}

}  // namespace stavel_layout::spacing
