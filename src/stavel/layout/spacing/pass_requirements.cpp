/*
 * Adds to prepared measures the distances that depend on more than their own content: ties, words
 * at or across a barline, lyrics that meet the next measure, and the room at the head of a line.
 * Each is held as a constraint between two nodes of the measure's graph. With n ticks, node 0 is
 * the measure's start, 1 to n its columns, n + 1 the content end and n + 2 the right edge. Graphs
 * and constraint lists may be shared between copies of a measure, so a change is made on a new
 * list that then replaces the old one.
 */
#include "stavel/layout/spacing/pass_requirements.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::spacing {

namespace {

// A staff size change smaller than this leaves word distances as they are.
constexpr double kScaleTolerance = 1e-12;

// Each call installs a fresh graph list, so a reference from an earlier call must not be used
// after a later one. Call it only when something will change, since it copies the graph.
HorizontalMeasureGraph& only_graph(PreparedMeasureX& prepared) {
    base::invariant(prepared.measures && prepared.measures->size() == 1, "a prepared measure holds one graph");
    // The graph list is shared with copies of the measure: replace it rather than write through it.
    auto graphs = std::make_shared<std::vector<HorizontalMeasureGraph>>(*prepared.measures);
    prepared.measures = graphs;
    return graphs->front();
}

// Turns a time into its node number, one above its index because node 0 is the measure's start.
// With ticks 0, 1/4 and 1/2, the time 1/4 gives node 2 and 1/8 gives none. The ticks must be
// ascending for the search.
std::optional<std::size_t> column_of(const PreparedMeasureX& prepared, const Ratio& time) {
    const auto found = std::ranges::lower_bound(prepared.ticks, time);
    if (found == prepared.ticks.end() || *found != time) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - prepared.ticks.begin()) + 1;
}

// Puts the constraint last and leaves the order of the others as it was.
void append(PreparedMeasureX& prepared, HorizontalConstraint constraint) {
    HorizontalMeasureGraph& graph = only_graph(prepared);
    std::vector<HorizontalConstraint> constraints(*graph.constraints);
    constraints.push_back(std::move(constraint));
    graph.constraints = shape::share(std::move(constraints));
}

bool is_word_kind(const HorizontalConstraintSource& source) {
    return std::holds_alternative<constraint_source::WordBarline>(source) ||
           std::holds_alternative<constraint_source::WordContinuation>(source);
}

// Gives the part and the staff counted from 0. A continuation stores them directly; a word at a
// barline is traced back to its event, whose staff number counts from 1, with 0 for none given: 2
// becomes 1, while 1 and 0 both become 0.
std::pair<std::size_t, std::uint8_t> word_staff(const ScaledWordConstraint& record,
                                                const stavel_model::score::Score& score) {
    if (const auto* continuation = std::get_if<constraint_source::WordContinuation>(&record.constraint.source)) {
        return {continuation->part, continuation->staff};
    }
    const auto& word = std::get<constraint_source::WordBarline>(record.constraint.source).word;
    base::invariant(word.part < score.parts.size() && word.measure < score.parts[word.part].measures.size() &&
                        word.event < score.parts[word.part].measures[word.measure].events.size(),
                    "a word at a barline names an event of the score");
    const std::uint8_t number = score.parts[word.part].measures[word.measure].events[word.event].staff;
    return {word.part, static_cast<std::uint8_t>(number == 0 ? 0 : number - 1)};
}

// A tick may hold several entries of the row, and all of them count towards the shape. The result
// is empty when the tick has no entry or its shapes cannot be combined.
std::optional<shape::EngravingShape> row_shape_at(const std::vector<std::pair<std::size_t, shape::EngravingShape>>& row,
                                                  std::size_t tick) {
    std::vector<const shape::EngravingShape*> shapes;
    for (const auto& [entry_tick, entry_shape] : row) {
        if (entry_tick == tick) {
            shapes.push_back(&entry_shape);
        }
    }
    return shapes.empty() ? std::nullopt : shape::EngravingShape::combined_shapes(shapes);
}

bool shares_a_row(const PreparedMeasureX& a, const PreparedMeasureX& b) {
    return std::ranges::any_of(a.lyric_rows, [&](const auto& row) { return b.lyric_rows.contains(row.first); });
}

}  // namespace

void add_tie_spacing_requirement(PreparedMeasureX& prepared, const TieSpacingRequirement& requirement) {
    const auto start = column_of(prepared, requirement.start_time);
    const auto end = column_of(prepared, requirement.end_time);
    // Both ends must be columns of this measure; otherwise the requirement is dropped without a
    // report.
    if (!start || !end) {
        return;
    }
    const auto* tie = std::get_if<SourceId>(&requirement.tie.value);
    base::invariant(tie != nullptr, "a tie is keyed by its source");
    append(prepared, HorizontalConstraint{constraint_source::TieSpacing{*tie}, *start, *end, requirement.distance});
}

void open_a_line(PreparedMeasureX& prepared, double leading) {
    // A negative or NaN leading counts as zero. The call still goes on when lyric edge constraints
    // are waiting, because opening a line is what brings them into the graph.
    const double extra = leading > 0.0 ? leading : 0.0;
    if (extra == 0.0 && prepared.lyric_edge.empty()) {
        return;
    }
    HorizontalMeasureGraph& graph = only_graph(prepared);
    graph.measure.leading += extra;
    std::vector<HorizontalConstraint> constraints(*graph.constraints);
    // The edge constraints join before the loop below, so any of them that is a leading constraint
    // from the start grows as well. Clearing the store keeps a second call from adding them twice.
    constraints.insert(constraints.end(), prepared.lyric_edge.begin(), prepared.lyric_edge.end());
    prepared.lyric_edge.clear();
    // The graph's leading and the constraints that enforce it must move together: with a leading
    // of 2.0, a constraint of 1.5 from the start becomes 3.5.
    for (HorizontalConstraint& constraint : constraints) {
        if (constraint.from == 0 && std::holds_alternative<constraint_source::MeasureLeading>(constraint.source)) {
            constraint.distance += extra;
        }
    }
    std::ranges::stable_sort(constraints, constraint_precedes);
    graph.constraints = shape::share(std::move(constraints));
}

void open_a_line_with_its_changes(PreparedMeasureX& prepared, double overflow) {
    // Only the part of the opening room that the overflow does not use is taken away. A room of
    // 3.0 with an overflow of 1.0 removes 2.0 from the leading; with an overflow of 4.0 nothing
    // changes. A negative overflow counts as zero.
    const double room = prepared.opening_change_room - std::max(overflow, 0.0);
    if (!(room > 0.0)) {
        return;
    }
    // Spent once: a second call finds no room and leaves the measure alone.
    prepared.opening_change_room = 0.0;
    HorizontalMeasureGraph& graph = only_graph(prepared);
    graph.measure.leading -= room;
    std::vector<HorizontalConstraint> constraints(*graph.constraints);
    for (HorizontalConstraint& constraint : constraints) {
        if (constraint.from == 0 && std::holds_alternative<constraint_source::MeasureLeading>(constraint.source)) {
            // A constraint shorter than the room removed stops at zero, so it cannot turn
            // negative.
            constraint.distance = std::max(constraint.distance - room, 0.0);
        }
    }
    graph.constraints = shape::share(std::move(constraints));
}

// Holds at most one constraint for each word, since any earlier one is removed first. Calling it
// again therefore replaces the distance, and calling it with `enabled` false only removes it.
void set_cross_word_requirement(PreparedMeasureX& prepared, const SourceId& word, const Ratio& time,
                                bool from_measure_start, bool enabled, double distance) {
    const std::size_t content_end = prepared.ticks.size() + 1;
    std::size_t from = 0;
    std::size_t to = content_end;
    // From the measure's start the distance runs over the whole content, and `time` is not read.
    // Otherwise it runs from the word's column to the content end; a time without a column falls
    // back to the stretch between content end and right edge. With three ticks these last two are
    // nodes 4 and 5.
    if (!from_measure_start) {
        if (const auto column = column_of(prepared, time)) {
            from = *column;
        } else {
            from = content_end;
            to = content_end + 1;
        }
    }
    HorizontalMeasureGraph& graph = only_graph(prepared);
    std::vector<HorizontalConstraint> constraints;
    for (const HorizontalConstraint& constraint : *graph.constraints) {
        const auto* cross = std::get_if<constraint_source::CrossWord>(&constraint.source);
        if (cross == nullptr || cross->word != word) {
            constraints.push_back(constraint);
        }
    }
    if (enabled) {
        constraints.push_back(HorizontalConstraint{constraint_source::CrossWord{word}, from, to, distance});
    }
    graph.constraints = shape::share(std::move(constraints));
}

void add_word_barline_requirement(PreparedMeasureX& prepared, const WordBarlineRequirement& requirement) {
    const auto column = column_of(prepared, requirement.time);
    if (!column) {
        return;
    }
    const HorizontalConstraint constraint{constraint_source::WordBarline{requirement.word}, *column,
                                          prepared.ticks.size() + 2, requirement.distance};
    // The constraint goes both into the graph and into the word records.
    // `refresh_word_continuation_scale` rebuilds the graph's word constraints from the records
    // alone, so one missing there would vanish at the next change of scale.
    append(prepared, constraint);
    prepared.word_constraints.push_back(
        ScaledWordConstraint{constraint, requirement.base, requirement.per_scale, requirement.scale});
}

// Carries over what was added to the previous preparation of the same measure. Constraints name
// nodes by number, so the ticks must be identical or the copies would point at other columns.
void preserve_injected_constraints(const PreparedMeasureX& previous, PreparedMeasureX& current) {
    base::invariant(previous.ticks == current.ticks, "scale context cannot change source nodes");
    base::invariant(previous.measures && previous.measures->size() == 1, "a prepared measure holds one graph");
    HorizontalMeasureGraph& graph = only_graph(current);
    std::vector<HorizontalConstraint> constraints(*graph.constraints);
    for (const HorizontalConstraint& constraint : *previous.measures->front().constraints) {
        if (is_injected(constraint.source)) {
            constraints.push_back(constraint);
        }
    }
    graph.constraints = shape::share(std::move(constraints));
    // Only the barline records follow; for continuations `current` keeps the records it already
    // has.
    for (const ScaledWordConstraint& record : previous.word_constraints) {
        if (std::holds_alternative<constraint_source::WordBarline>(record.constraint.source)) {
            current.word_constraints.push_back(record);
        }
    }
}

// Node numbers are copied unchanged, so both measures need the same columns. A measure without
// exactly one graph is passed over here instead of breaking an invariant, and `to` keeps its
// shared list when there is nothing to carry.
void carry_cross_measure_lyrics(const PreparedMeasureX& from, PreparedMeasureX& to) {
    if (!from.measures || from.measures->size() != 1 || !to.measures || to.measures->size() != 1) {
        return;
    }
    std::vector<HorizontalConstraint> constraints(*to.measures->front().constraints);
    const std::size_t own = constraints.size();
    for (const auto& constraint : *from.measures->front().constraints) {
        if (std::holds_alternative<constraint_source::CrossMeasureLyric>(constraint.source)) {
            constraints.push_back(constraint);
        }
    }
    if (constraints.size() == own) {
        return;
    }
    std::ranges::stable_sort(constraints, constraint_precedes);
    std::vector<HorizontalMeasureGraph> graphs = *to.measures;
    graphs.front().constraints = shape::share(std::move(constraints));
    to.measures = shape::share(std::move(graphs));
}

// Brings the word distances to the staff sizes in force at `system_start` and tells whether the
// graph changed. The cache key holds only system start, part and staff, so a cache must not be
// reused with other profiles or another style.
bool refresh_word_continuation_scale(PreparedMeasureX& prepared, const stavel_model::score::Score& score,
                                     const prepare::StaffProfiles& profiles, std::size_t system_start,
                                     const style::LayoutStyle& style, StaffScaleCache& cache) {
    bool changed = false;
    for (ScaledWordConstraint& record : prepared.word_constraints) {
        const auto [part, staff] = word_staff(record, score);
        const auto key = std::tuple(system_start, part, staff);
        auto found = cache.find(key);
        if (found == cache.end()) {
            // Back to a staff number counted from 1, capped at 255 so that the highest staff does
            // not wrap round to 0.
            const auto number = static_cast<std::uint8_t>(std::min<unsigned>(staff + 1u, 255u));
            found = cache.emplace(key, staff_scale_at(profiles, style, part, number, system_start)).first;
        }
        const double scale = found->second;
        if (std::abs(scale - record.scale) > kScaleTolerance) {
            record.scale = scale;
            // A base of 1.0 with 2.0 per scale gives 2.5 at a scale of 0.75; a base of -2.0 would
            // give -0.5 and is held at 0.
            record.constraint.distance = std::max(record.base + scale * record.per_scale, 0.0);
            changed = true;
        }
    }
    if (!changed) {
        return false;
    }
    HorizontalMeasureGraph& graph = only_graph(prepared);
    // All word constraints are dropped and written again from the records, including those whose
    // scale stayed the same, and the sort then puts them back in their places.
    std::vector<HorizontalConstraint> constraints;
    for (const HorizontalConstraint& constraint : *graph.constraints) {
        if (!is_word_kind(constraint.source)) {
            constraints.push_back(constraint);
        }
    }
    for (const ScaledWordConstraint& record : prepared.word_constraints) {
        constraints.push_back(record.constraint);
    }
    std::ranges::stable_sort(constraints, constraint_precedes);
    graph.constraints = shape::share(std::move(constraints));
    return true;
}

base::Result<void, HorizontalError> add_cross_measure_lyric_constraints(std::span<PreparedMeasureX> measures,
                                                                        const style::LayoutStyle& style) {
    // The next measure of each pair that shares a lyric row, solved at its minimum width.
    std::map<std::size_t, MeasureX> next_solved;
    // All solving is done before any measure is changed. The positions read below therefore do not
    // depend on constraints this call adds, and a failed solve returns its error with every
    // measure as it was.
    for (std::size_t i = 0; i + 1 < measures.size(); ++i) {
        if (shares_a_row(measures[i], measures[i + 1])) {
            const std::size_t index = measures[i + 1].measures->front().measure.measure;
            // Asking for width 0.0 brings the measure to its minimum. The request carries the
            // measure's own index, while the map is keyed by position in the span.
            next_solved.emplace(i + 1, TRY(solve_prepared_measure_x(measures[i + 1], MeasureWidthRequest{index, 0.0})));
        }
    }
    if (measures.size() < 2) {
        return {};
    }
    for (std::size_t i = 0; i + 1 < measures.size(); ++i) {
        const auto solved = next_solved.find(i + 1);
        if (solved == next_solved.end()) {
            continue;
        }
        std::vector<HorizontalConstraint> added;
        for (const auto& [key, row] : measures[i].lyric_rows) {
            const auto next_row = measures[i + 1].lyric_rows.find(key);
            if (next_row == measures[i + 1].lyric_rows.end() || row.empty() || next_row->second.empty()) {
                continue;
            }
            // Only the last syllable of a row and the first of the same row in the next measure
            // are compared. Row ticks count columns from 0, so they index segments directly and
            // need one added to become nodes.
            const std::size_t left_tick = row.back().first;
            const std::size_t right_tick = next_row->second.front().first;
            const auto left = row_shape_at(row, left_tick);
            const auto right = row_shape_at(next_row->second, right_tick);
            if (!left || !right || right_tick >= solved->second.segments.size()) {
                continue;
            }
            const auto displacement = right->minimum_displacement_with_query_policy(
                *left, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::WithApproximationError,
                style.segment_padding);
            if (!displacement) {
                continue;
            }
            const double right_x = solved->second.segments[right_tick].x;
            // A measure that keeps no room after its content (a piece of a cut bar running on into the next) ends
            // at its content end: the distance is held to there, where the right edge would share it with a gap
            // that no spring takes back, and the syllable's note would stand that much further from the next.
            const std::size_t content_end = measures[i].ticks.size() + 1;
            const bool ends_at_content = !(measures[i].measures->front().measure.trailing > 0.0);
            // The next syllable already stands `right_x` into its own measure, so this measure has
            // to supply only the rest: a displacement of 5.0 with `right_x` 1.5 leaves 3.5, and
            // one of 1.0 leaves 0.
            added.push_back(HorizontalConstraint{constraint_source::CrossMeasureLyric{key, i + 1}, left_tick + 1,
                                                 ends_at_content ? content_end : content_end + 1,
                                                 std::max(displacement->distance - right_x, 0.0)});
        }
        if (added.empty()) {
            continue;
        }
        HorizontalMeasureGraph& graph = only_graph(measures[i]);
        std::vector<HorizontalConstraint> constraints(*graph.constraints);
        constraints.insert(constraints.end(), added.begin(), added.end());
        std::ranges::stable_sort(constraints, constraint_precedes);
        graph.constraints = shape::share(std::move(constraints));
    }
    return {};
}

}  // namespace stavel_layout::spacing
