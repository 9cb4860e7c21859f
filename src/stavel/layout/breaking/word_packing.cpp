/*
 * Finds words whose continuation line ends in a later measure, and widens measures so that the
 * line's end stays clear of the words in whichever system the packer is trying. The spans are
 * gathered from the score first; the context then answers the packer, bringing one measure up to
 * date for a system start or resolving a whole candidate system. Both work on the shared
 * preparations and solves, which hold the state of the latest system start asked about, so a
 * result for one start must not be reused for another. A requirement raised for one candidate is
 * cleared before the next one with the same span is judged. Once the starts are chosen, the scale
 * contexts can be settled for all systems together, which reports whether the packer's records
 * moved.
 */
#include "stavel/layout/breaking/word_packing.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "base/checked.h"
#include "base/unicode.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/spanning_words.h"
#include "stavel/layout/spacing/marking_ink.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::word_packing {

namespace score = stavel_model::score;
namespace notation = stavel_model::notation;
using breaking::MeasurePackingInput;

namespace {

// The room the words need beyond their ink: the gap before the line and its first dash.
constexpr double kWordsLineGap = 0.5;
constexpr double kFirstDash = 0.6;
// Overlaps up to this size count as none, so rounding noise cannot keep the widening loop going.
constexpr double kOverlapTolerance = 1e-8;
// Bounds the widening loop in resolve_candidate; running out of rounds is reported as an error,
// not accepted as a layout.
constexpr int kMostIterations = 256;

/// A measure drawn inside the bar before it keeps its empty record whatever its words or staff sizes would ask.
MeasurePackingInput record_of(const spacing::MeasureX& solved, const MeasurePackingInput& flags) {
    if (flags.joins_previous) {
        return flags;
    }
    // The widths and springs come from the solve, while the caller's flags must be carried over
    // because a solve knows nothing of them. joins_previous keeps its default of false, which is
    // right here since the true case has already returned.
    return {solved.springs,         solved.width,      solved.minimum_width,
            solved.stretched_width, flags.fixed_width, flags.starts_new_system};
}

// Compares by value, with exact equality on the widths, so equal springs in two separate lists
// still match. Only solved values are compared; the packing flags play no part.
bool same_record(const MeasurePackingInput& a, const spacing::MeasureX& b) {
    if (a.width != b.width || a.minimum_width != b.minimum_width || a.stretched_width != b.stretched_width) {
        return false;
    }
    // A missing spring list counts as an empty one, so the loop below never dereferences a null
    // list: with no list on either side both counts are 0.
    const std::size_t na = a.springs ? a.springs->size() : 0;
    const std::size_t nb = b.springs ? b.springs->size() : 0;
    if (na != nb) {
        return false;
    }
    for (std::size_t k = 0; k < na; ++k) {
        if ((*a.springs)[k].length != (*b.springs)[k].length ||
            (*a.springs)[k].compliance != (*b.springs)[k].compliance) {
            return false;
        }
    }
    return true;
}

// Strips the lyric constraints that reach across barlines so that finish_scale_refresh can add
// them afresh. It edits a copy of the graphs and shares new lists, leaving the old lists as they
// were for anyone still holding them. Every graph must have a constraint list, since it is
// dereferenced unchecked.
void drop_cross_measure_lyrics(spacing::PreparedMeasureX& prepared) {
    if (!prepared.measures || prepared.measures->empty()) {
        return;
    }
    std::vector<spacing::HorizontalMeasureGraph> graphs = *prepared.measures;
    for (spacing::HorizontalMeasureGraph& graph : graphs) {
        std::vector<spacing::HorizontalConstraint> kept;
        for (const auto& constraint : *graph.constraints) {
            if (!std::holds_alternative<spacing::constraint_source::CrossMeasureLyric>(constraint.source)) {
                kept.push_back(constraint);
            }
        }
        graph.constraints = shape::share(std::move(kept));
    }
    prepared.measures = shape::share(std::move(graphs));
}

/// The x of a time in a solved measure.
double time_x(const spacing::MeasureX& measure, const Ratio& duration, const Ratio& time) {
    return spacing::tick_to_relative(spacing::build_anchors(measure, duration), time);
}

// Ink bounds and placement of the latest words within one direction, kept until a line start in
// the same direction can claim them. The values mean something only while has_recent is true.
struct RecentWords {
    double left = 0.0;
    double right = 0.0;
    spacing::HorizontalObjectAnchor anchor = spacing::HorizontalObjectAnchor::Grid;
    notation::Placement placement = notation::Placement::Above;
};

}  // namespace

// Walks each part in score order, pairing a line start that follows words with the stop on the
// same staff and line number. Spans come out in the order of their stops, part by part.
std::vector<WordSpan> spans(const score::Score& score, const metrics::EngravingMetrics& metrics,
                            const prepare::WordOwners& owners) {
    std::vector<WordSpan> out;
    prepare::ShapeCache cache;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        // Open lines live per part, so a line still open at the end of its part is dropped and
        // cannot be closed by another part.
        std::map<std::pair<std::uint8_t, std::uint8_t>, WordSpan> open;
        const auto& measures = score.parts[p].measures;
        for (std::size_t j = 0; j < measures.size(); ++j) {
            const auto& events = measures[j].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* direction = std::get_if<score::DirectionMark>(&events[e].kind);
                if (direction == nullptr || std::ranges::none_of(direction->components, prepare::is_spanning_words)) {
                    continue;
                }
                const auto shapes = spacing::direction_marking_shapes(direction->components, metrics, cache);
                const notation::Placement event_placement = direction->placement.value_or(notation::Placement::Above);
                RecentWords recent;
                bool has_recent = false;
                for (std::size_t c = 0; c < direction->components.size(); ++c) {
                    const auto& component = direction->components[c];
                    if (const auto* words = std::get_if<score::direction::Words>(&component)) {
                        // Cleared before the checks below, so that words which are skipped do not
                        // leave earlier words to be claimed by the next line.
                        has_recent = false;
                        const std::string text(base::trim_ascii_white_space(words->text));
                        if (!owners.empty()) {
                            const prepare::WordOwnerKey key{j, events[e].offset,
                                                            words->placement != notation::Placement::Below, text};
                            // Words owned by another part reserve no room here, and a line after
                            // them starts no span. Words without an entry in the owner map are
                            // treated as this part's own.
                            if (const auto owner = owners.find(key); owner != owners.end() && owner->second != p) {
                                continue;
                            }
                        }
                        const auto shape = std::ranges::find(shapes, c, &spacing::DirectionShape::component);
                        // Words with an explicit default_x are left out, as are words that
                        // produced no shape; a line after them opens no span.
                        if (shape != shapes.end() && !words->position.default_x) {
                            recent = RecentWords{shape->shape.bounds().min_x, shape->shape.bounds().max_x,
                                                 shape->anchor, words->placement};
                            has_recent = true;
                        }
                        continue;
                    }
                    const auto* line = std::get_if<score::direction::Line>(&component);
                    if (line == nullptr || !prepare::is_spanning_words(component)) {
                        continue;
                    }
                    const auto key = std::make_pair(events[e].staff, line->number);
                    if (line->phase == notation::SpannerPhase::Start) {
                        const notation::Placement placement = line->placement.value_or(event_placement);
                        // The line must sit on the same side as the words before it. has_recent is
                        // not cleared afterwards, so several lines may start from the same words.
                        if (has_recent && recent.placement == placement) {
                            WordSpan span;
                            span.source.part = base::saturating_cast<std::uint32_t>(p);
                            span.source.measure = base::saturating_cast<std::uint32_t>(j);
                            span.source.event = base::saturating_cast<std::uint32_t>(e);
                            span.source.member = c;
                            span.source.component = stavel_model::identity::ComponentKind::DirectionLine;
                            span.start_time = events[e].offset;
                            span.start_measure = j;
                            span.word_offset = recent.left;
                            // Ink from 1 to 9 gives 8 + 0.5 + 0.6 = 9.1. The staff scale is
                            // applied to this sum later, because it depends on the system the span
                            // lands in; word_offset is used unscaled.
                            span.word_extent = (recent.right - recent.left) + kWordsLineGap + kFirstDash;
                            span.part = p;
                            span.staff = events[e].staff;
                            span.at_measure_start = recent.anchor == spacing::HorizontalObjectAnchor::Manual;
                            // A second start with the same staff and number replaces the open one,
                            // whose span is then never emitted.
                            open.insert_or_assign(key, span);
                        }
                        continue;
                    }
                    const auto found = open.find(key);
                    if (found == open.end()) {
                        continue;
                    }
                    // Copied before the erase, which would leave a reference into the map
                    // dangling. The entry goes even if the span is rejected below, so one start
                    // pairs with at most one stop.
                    WordSpan span = found->second;
                    open.erase(found);
                    // Only a stop in a later measure makes a span, and a stop with its own
                    // default_x makes none. This guarantees start_measure < end_measure for every
                    // span returned.
                    if (span.start_measure < j && !line->position.default_x) {
                        span.end_measure = j;
                        span.end_time = events[e].offset;
                        span.end_offset = line->position.relative_x.value_or(0.0);
                        out.push_back(span);
                    }
                }
            }
        }
    }
    return out;
}

// The durations, preparations and solves are all indexed by measure number and must cover the same
// measures. The fixed widths are a list searched by measure, so it may be sparse.
WordPackingContext::WordPackingContext(const score::Score& score, const prepare::StaffProfiles& profiles,
                                       const style::LayoutStyle& style,
                                       std::vector<spacing::MeasureWidthRequest> fixed_widths,
                                       std::span<const Ratio> durations,
                                       std::vector<spacing::PreparedMeasureX>& prepared,
                                       std::vector<spacing::MeasureX>& solved, std::vector<WordSpan> spans)
    : score_(score),
      profiles_(profiles),
      style_(style),
      fixed_widths_(std::move(fixed_widths)),
      durations_(durations),
      prepared_(prepared),
      solved_(solved),
      spans_(std::move(spans)) {}

std::optional<spacing::MeasureWidthRequest> WordPackingContext::request(std::size_t measure) const {
    // The first request for a measure wins if there are several; without one the measure is solved
    // with no imposed width.
    const auto found = std::ranges::find(fixed_widths_, measure, &spacing::MeasureWidthRequest::measure);
    return found == fixed_widths_.end() ? std::nullopt : std::optional(*found);
}

// Updates the stored solve as well as returning a record. For a measure that joins the previous
// one the record comes back unchanged, yet the stored solve is still renewed.
base::Result<MeasurePackingInput, HorizontalError> WordPackingContext::solve(std::size_t measure,
                                                                             const MeasurePackingInput& record) {
    solved_[measure] = TRY(spacing::solve_prepared_measure_x(prepared_[measure], request(measure)));
    return record_of(solved_[measure], record);
}

base::Result<void, HorizontalError> WordPackingContext::set_line_openers(
    std::map<std::size_t, spacing::PreparedMeasureX> openers) {
    // Each measure goes back to its preparation within a line before its opening is replaced.
    for (auto& [measure, opener] : openers_) {
        if (opener.opening) {
            std::swap(prepared_[measure], opener.other);
            solved_[measure] = TRY(spacing::solve_prepared_measure_x(prepared_[measure], request(measure)));
        }
    }
    openers_.clear();
    for (auto& [measure, opening] : openers) {
        if (measure >= prepared_.size()) {
            continue;
        }
        // These calls need prepared_ to hold the within-line preparation, which the loop above
        // restores; run earlier, they could read from an old opener instead.
        spacing::preserve_injected_constraints(prepared_[measure], opening);
        spacing::carry_cross_measure_lyrics(prepared_[measure], opening);
        openers_.emplace(measure, LineOpener{std::move(opening), false});
    }
    return {};
}

// Makes the measure at `start` use its opening preparation and every other opener in [begin, end)
// its within-line one. `other` holds whichever version is not in use, so one swap moves either
// way. With openers at 4 and 6, start 4 and range 4 to 8, measure 4 takes its opening and measure
// 6 goes back if it had been opening a system.
base::Result<bool, HorizontalError> WordPackingContext::place_line_openers(std::size_t start, std::size_t begin,
                                                                           std::size_t end) {
    bool changed = false;
    for (auto it = openers_.lower_bound(begin); it != openers_.end() && it->first < end; ++it) {
        const bool opening = it->first == start;
        // Already in the wanted state: swapping again would undo it.
        if (it->second.opening == opening) {
            continue;
        }
        std::swap(prepared_[it->first], it->second.other);
        it->second.opening = opening;
        solved_[it->first] = TRY(spacing::solve_prepared_measure_x(prepared_[it->first], request(it->first)));
        changed = true;
    }
    return changed;
}

base::Result<bool, HorizontalError> WordPackingContext::refresh_scale_range(std::size_t start, std::size_t end) {
    if (!repreparer_) {
        return false;
    }
    // Preparation comes first for the whole range, then a single finishing pass, because the lyric
    // constraints tie neighbouring measures together and need all new preparations in place.
    const bool changed = TRY(reprepare_range(start, end));
    TRY(finish_scale_refresh(changed));
    return changed;
}

base::Result<bool, HorizontalError> WordPackingContext::reprepare_range(std::size_t start, std::size_t end) {
    bool changed = false;
    for (std::size_t i = start; i < end && i < prepared_.size(); ++i) {
        auto replacement = TRY(repreparer_(start, i, prepared_[i]));
        if (replacement) {
            prepared_[i] = std::move(*replacement);
            changed = true;
        }
    }
    return changed;
}

// Works on all measures, not just those replaced, since constraints across barlines can reach
// outside the refreshed range. The old ones are dropped before new ones are added so that the two
// sets do not pile up, and every measure is then solved again.
base::Result<void, HorizontalError> WordPackingContext::finish_scale_refresh(bool changed) {
    if (!changed) {
        return {};
    }
    for (spacing::PreparedMeasureX& prepared : prepared_) {
        drop_cross_measure_lyrics(prepared);
    }
    TRY(spacing::add_cross_measure_lyric_constraints(prepared_, style_));
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        solved_[i] = TRY(spacing::solve_prepared_measure_x(prepared_[i], request(i)));
    }
    return {};
}

// Prepares every system for its final start, then finishes once for all of them. Starts {0, 4}
// over 10 measures give the ranges 0 to 4 and 4 to 10. The result tells whether any record
// changed, not whether any preparation did.
base::Result<bool, HorizontalError> WordPackingContext::settle_scale_contexts(std::span<const std::size_t> starts,
                                                                              std::span<MeasurePackingInput> records) {
    if (!repreparer_ && openers_.empty()) {
        return false;
    }
    bool changed = false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t start = starts[k];
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : prepared_.size();
        if (repreparer_ && TRY(reprepare_range(start, end))) {
            changed = true;
        }
        // The returned flag can be ignored: a swapped opener has been solved again, and the
        // comparison with the records below picks up any difference.
        TRY(place_line_openers(start, start, end));
    }
    TRY(finish_scale_refresh(changed));
    bool records_changed = false;
    for (std::size_t i = 0; i < records.size() && i < solved_.size(); ++i) {
        if (!records[i].joins_previous && !same_record(records[i], solved_[i])) {
            records[i] = record_of(solved_[i], records[i]);
            records_changed = true;
        }
    }
    return records_changed;
}

base::Result<bool, HorizontalError> WordPackingContext::refresh_continuation(std::size_t measure, std::size_t start) {
    return spacing::refresh_word_continuation_scale(prepared_[measure], score_, profiles_, start, style_, scale_cache_);
}

base::Result<std::optional<MeasurePackingInput>, HorizontalError> WordPackingContext::resolve_measure(
    std::size_t start, std::size_t index, const MeasurePackingInput& record) {
    TRY(place_line_openers(start, index, index + 1));
    TRY(refresh_scale_range(start, index + 1));
    // The solve's record is discarded because the comparison below reads the stored solve, which
    // it has just renewed.
    if (TRY(refresh_continuation(index, start))) {
        TRY(solve(index, record));
    }
    const spacing::MeasureX& solved = solved_[index];
    if (record.joins_previous) {
        return std::nullopt;
    }
    // None tells the packer to keep its record. The comparison is exact, so even a tiny change in
    // width is passed on.
    if (record.width == solved.width && record.minimum_width == solved.minimum_width &&
        record.stretched_width == solved.stretched_width && record.springs == solved.springs) {
        return std::nullopt;
    }
    return record_of(solved, record);
}

double WordPackingContext::span_scale(const WordSpan& span, std::size_t start) const {
    // The scale is taken at the system's first measure, so the same words may need a different
    // extent when the system starts elsewhere.
    return spacing::staff_scale_at(profiles_, style_, span.part, span.staff, start);
}

// Brings the candidate up to date, then widens the measures where spans start until no words
// overlap their line's end. The records are changed in place, and on an early return for an
// overfull system they keep the widths reached so far.
base::Result<void, HorizontalError> WordPackingContext::resolve_candidate(std::size_t start,
                                                                          std::span<MeasurePackingInput> records,
                                                                          bool fit, bool final_system, double target,
                                                                          double fill_threshold) {
    const std::size_t end = start + records.size();
    if (TRY(place_line_openers(start, start, end))) {
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (openers_.contains(start + k)) {
                records[k] = record_of(solved_[start + k], records[k]);
            }
        }
    }
    TRY(refresh_scale_range(start, end));
    // A scale refresh may have altered any measure, so all records are rebuilt from fresh solves,
    // even if no span starts in this candidate.
    if (repreparer_) {
        for (std::size_t k = 0; k < records.size(); ++k) {
            TRY(refresh_continuation(start + k, start));
            records[k] = TRY(solve(start + k, records[k]));
        }
    }
    std::vector<const WordSpan*> active;
    for (const WordSpan& span : spans_) {
        if (span.start_measure >= start && span.start_measure < end) {
            active.push_back(&span);
        }
    }
    if (active.empty()) {
        return {};
    }
    // Requirements left from an earlier candidate are switched off and the measures solved again
    // below, so widening starts from the plain widths. This includes spans that end beyond this
    // candidate, which must not keep room they needed in a longer system.
    for (const WordSpan* span : active) {
        spacing::set_cross_word_requirement(prepared_[span->start_measure], span->source, span->start_time,
                                            span->at_measure_start, false, 0.0);
    }
    for (std::size_t k = 0; k < records.size(); ++k) {
        TRY(refresh_continuation(start + k, start));
        records[k] = TRY(solve(start + k, records[k]));
    }
    std::vector<const WordSpan*> enforced;
    for (const WordSpan* span : active) {
        // A span whose end falls in a later system makes no demand here. For a candidate of
        // measures 4 to 7, a span from 5 to 7 is enforced and one from 6 to 8 is not.
        if (span->end_measure < end) {
            enforced.push_back(span);
        }
    }
    if (enforced.empty()) {
        return {};
    }
    // Each round justifies the system as the packer would, measures overlaps at those widths and
    // raises requirements. It has to repeat because widening one measure changes how justification
    // shares the width among the others.
    for (int iteration = 0; iteration < kMostIterations; ++iteration) {
        double packing = 0.0;
        double natural = 0.0;
        for (const MeasurePackingInput& record : records) {
            packing += record.packing_width();
            natural += record.width;
        }
        // The packer will see the same sum exceed the target and close the system earlier, so more
        // widening is wasted. A single measure cannot be split further and carries on.
        if (fit && records.size() > 1 && target < packing) {
            return {};
        }
        std::vector<double> widths;
        for (const MeasurePackingInput& record : records) {
            widths.push_back(record.width);
        }
        // Mirrors the packer's rule for a short last system, so overlaps are tested at the widths
        // it will really get. A natural width of 20 against a target of 100 and a threshold of 0.3
        // gives 0.2, and the measures stay unstretched.
        const bool short_last = final_system && natural < target && natural / target < fill_threshold;
        if (fit && !short_last) {
            breaking::fit_system_widths(records, widths, target);
        }
        std::vector<spacing::MeasureX> at_width;
        std::vector<double> left{0.0};
        for (std::size_t k = 0; k < records.size(); ++k) {
            at_width.push_back(TRY(spacing::solve_prepared_measure_x(
                prepared_[start + k], spacing::MeasureWidthRequest{start + k, widths[k]})));
            // left[k] is the left edge of the candidate's measure k: widths 30 and 40 give 0, 30,
            // 70. The solved width is added, not the requested one, so positions follow what the
            // solver returned.
            left.push_back(left.back() + at_width.back().width);
        }
        bool raised = false;
        for (const WordSpan* span : enforced) {
            const std::size_t a = span->start_measure - start;
            const std::size_t b = span->end_measure - start;
            const double from =
                left[a] +
                (span->at_measure_start ? 0.0 : time_x(at_width[a], durations_[span->start_measure], span->start_time));
            const double to =
                left[b] + time_x(at_width[b], durations_[span->end_measure], span->end_time) + span->end_offset;
            // With the start at 10, offset 1, scale 1, extent 9.1 and the line's end at 18, the
            // overlap is 10 + 1 + 9.1 - 18 = 2.1.
            const double overlap = from + span->word_offset + span_scale(*span, start) * span->word_extent - to;
            // Written as a negation so that a NaN overlap is skipped too.
            if (!(overlap > kOverlapTolerance)) {
                continue;
            }
            // The requirement builds on the stored solve, not the justified one. All spans of a
            // round see the same stored solves, as these are renewed only after the loop.
            const spacing::MeasureX& solved = solved_[span->start_measure];
            double controlled = solved.content_end_x;
            if (!span->at_measure_start) {
                const auto& ticks = prepared_[span->start_measure].ticks;
                const auto tick = std::ranges::find(ticks, span->start_time);
                // The tick's index is also used for the segments, so it must exist in both lists;
                // otherwise the room after the content's end is used instead.
                if (tick != ticks.end() && static_cast<std::size_t>(tick - ticks.begin()) < solved.segments.size()) {
                    controlled = solved.content_end_x - solved.segments[tick - ticks.begin()].x;
                } else {
                    controlled = solved.width - solved.content_end_x;
                }
            }
            // The whole overlap is charged to the measure where the words start, even when the
            // span crosses several. With content ending at 30, the start tick at 12 and an overlap
            // of 2.1, the requirement becomes 18 + 2.1 = 20.1.
            spacing::set_cross_word_requirement(prepared_[span->start_measure], span->source, span->start_time,
                                                span->at_measure_start, true, controlled + overlap);
            raised = true;
        }
        // No span overlaps at the justified widths, so the records are settled.
        if (!raised) {
            return {};
        }
        for (std::size_t k = 0; k < records.size(); ++k) {
            records[k] = TRY(solve(start + k, records[k]));
        }
    }
    // Still overlapping after the last round; the packer passes this error up and returns no plan.
    return base::fail(HorizontalError::UnresolvedWordContinuation);
}

}  // namespace stavel_layout::word_packing
