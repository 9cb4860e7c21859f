#include "stavel/performance/navigation/expand_play_order.h"

#include <algorithm>
#include <unordered_set>

#include "base/checked.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/navigation/metadata.h"
#include "stavel/performance/navigation/process_navigation.h"

namespace stavel_performance::navigation {

namespace score = stavel_model::score;
using options::ExpansionLimit;
using options::PerformanceCompileError;

namespace {

/// The index entries the navigation facts will need, counted from the score before any of them is built.
std::uint64_t estimate_index_entries(const score::Score& score) {
    const auto pieces = [](std::string_view text) {
        return static_cast<std::uint64_t>(std::ranges::count(text, ',')) + 1;
    };
    std::uint64_t total = score.measure_count();
    for (const score::Part& part : score.parts) {
        total = base::saturating_add<std::uint64_t>(total, part.measures.size());
        for (const score::Measure& measure : part.measures) {
            total = base::saturating_add<std::uint64_t>(total, measure.barlines.size());
            for (const score::BarlineMark& barline : measure.barlines) {
                if (barline.ending) {
                    total = base::saturating_add(total, pieces(barline.ending->number));
                    total = base::saturating_add<std::uint64_t>(total, barline.ending->numbers.size());
                }
            }
            for (const score::Event& event : measure.events) {
                if (const auto* direction = std::get_if<score::DirectionMark>(&event.kind)) {
                    total = base::saturating_add<std::uint64_t>(total, direction->navigation.actions.size());
                    if (direction->navigation.time_only) {
                        total = base::saturating_add(total, pieces(*direction->navigation.time_only));
                    }
                }
            }
        }
    }
    return total;
}

/// Exact sum with 128-bit intermediates; none when an operand is not a valid ratio or the sum does not fit.
std::optional<Ratio> checked_add(const Ratio& a, const Ratio& b) {
    if (a.den < 1 || b.den < 1) {
        return std::nullopt;
    }
    __extension__ using Int128 = __int128;
    const Int128 numerator = Int128{a.num} * b.den + Int128{b.num} * a.den;
    const Int128 denominator = Int128{a.den} * b.den;
    if (numerator == 0) {
        return Ratio();
    }
    Int128 x = numerator < 0 ? -numerator : numerator;
    Int128 y = denominator;
    while (y != 0) {
        const Int128 rest = x % y;
        x = y;
        y = rest;
    }
    const Int128 n = numerator / x;
    const Int128 d = denominator / x;
    if (n > INT64_MAX || n < -INT64_MAX || d > INT64_MAX) {
        return std::nullopt;
    }
    return Ratio(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
}

DiagnosticCode limit_code(ExpansionLimit limit) {
    return DiagnosticCode::with_byte(diagnostic_code::kExpansionLimit, static_cast<std::uint8_t>(limit));
}

/// The ending groups of the score: endings whose ranges touch belong to one repeated passage.
class EndingGroups {
  public:
    EndingGroups(const NavigationMetadata& metadata) : groups_(ending_groups(metadata.ending_spans)) {
        for (const EndingSpan& span : metadata.ending_spans) {
            const std::size_t group = group_at(span.start).value_or(0);
            closing_.emplace(span.end, group);
            if (metadata.backward_repeats.contains(span.end)) {
                for (std::uint32_t number : span.numbers) {
                    auto [entry, inserted] = repeated_ending_start_.try_emplace({group, number}, span.start);
                    entry->second = std::max(entry->second, span.start);
                }
            }
        }
    }

    /// The group whose closed range holds a boundary.
    [[nodiscard]] std::optional<std::size_t> group_at(std::uint32_t boundary) const {
        return ending_group_at(groups_, boundary);
    }

    /// The group of the endings that end at a boundary; none when no ending ends there.
    [[nodiscard]] std::optional<std::size_t> closed_at(std::uint32_t boundary) const {
        const auto found = closing_.find(boundary);
        return found == closing_.end() ? std::nullopt : std::optional(found->second);
    }

    /// Where the music goes on after a backward repeat: after its whole group of endings when it closes one.
    [[nodiscard]] std::uint32_t after_repeat(std::uint32_t boundary) const {
        const auto group = closed_at(boundary);
        return group ? groups_[*group].end : boundary;
    }

    /// Whether an ending of the group from `from` on is played on `pass` and closed by a backward repeat.
    [[nodiscard]] bool later_repeated_ending(std::size_t group, std::uint32_t pass, std::uint32_t from) const {
        const auto found = repeated_ending_start_.find({group, pass});
        return found != repeated_ending_start_.end() && found->second >= from;
    }

  private:
    std::vector<EndingGroup> groups_;
    std::map<std::uint32_t, std::size_t> closing_;
    /// Per (group, pass): the latest start of an ending of the group played on that pass and repeated at its end.
    std::map<std::pair<std::size_t, std::uint32_t>, std::uint32_t> repeated_ending_start_;
};

/// One expansion in progress.
class Expansion {
  public:
    Expansion(const NavigationMetadata& metadata, const options::ExpansionLimits& limits,
              NavigationDiagnostics& diagnostics)
        : metadata_(metadata),
          limits_(limits),
          diagnostics_(diagnostics),
          groups_(metadata),
          spec_states_(metadata.specs.size()),
          measure_count_(static_cast<std::uint32_t>(metadata.measure_lengths.size())) {}

    void run() {
        while (measure_ < measure_count_ && !ended_) {
            step();
        }
        if (!ended_) {
            for (const RepeatFrame& frame : frames_) {
                diagnostics_.push(diagnostic::UnclosedRepeatFrame{frame.start},
                                  DiagnosticCode::plain(diagnostic_code::kForwardRepeat));
            }
        }
    }

    std::vector<MeasureOccurrence> occurrences;
    std::uint32_t visits = 0;
    std::uint32_t transitions = 0;
    bool truncated = false;

  private:
    NavigationState state() { return {spec_states_, after_jump_, frames_, framed_}; }

    void stop_at_limit(ExpansionLimit limit, std::uint32_t maximum) {
        diagnostics_.push(diagnostic::ExpansionLimitReached{limit, maximum}, limit_code(limit));
        truncated = true;
        ended_ = true;
    }

    /// Counts a move; false when the transitions are used up.
    bool take_transition() {
        if (transitions == limits_.max_transitions) {
            stop_at_limit(ExpansionLimit::Transitions, limits_.max_transitions);
            return false;
        }
        ++transitions;
        return true;
    }

    void jump_to(std::uint32_t target) {
        frames_.clear();
        framed_.clear();
        implicit_repeats_.clear();
        carried_pass_ = 1;
        measure_ = target;
    }

    void close_top_frame() {
        if (frames_.empty()) {
            return;
        }
        carried_pass_ = frames_.back().pass;
        framed_.erase(frames_.back().start);
        frames_.pop_back();
    }

    std::uint32_t current_pass(const std::optional<std::vector<std::uint32_t>>& endings) {
        if (!frames_.empty()) {
            return frames_.back().pass;
        }
        if (!endings) {
            carried_pass_ = 1;
        }
        return carried_pass_;
    }

    void step() {
        if (visits == limits_.max_measure_visits) {
            stop_at_limit(ExpansionLimit::MeasureVisits, limits_.max_measure_visits);
            return;
        }
        const std::uint32_t m = measure_;
        if (metadata_.forward_repeats.contains(m) && framed_.insert(m).second) {
            frames_.push_back({m, 1});
        }
        const auto& endings = metadata_.ending_numbers[m];
        const std::uint32_t pass = current_pass(endings);
        ++visits;
        const bool skipped = endings && !std::ranges::binary_search(*endings, pass);
        if (!skipped && !play(m, pass)) {
            return;
        }
        advance(m, pass, skipped);
    }

    /// Plays measure m on a pass with the instructions at its start and at its end; false when the expansion
    /// went elsewhere or ended.
    bool play(std::uint32_t m, std::uint32_t pass) {
        const NavigationOutcome at_start =
            process_navigation(specs_at(metadata_.start_specs, m), metadata_, state(), diagnostics_);
        if (at_start.kind == NavigationOutcome::Kind::Stop) {
            stop();
            return false;
        }
        if (at_start.kind == NavigationOutcome::Kind::Jump) {
            if (take_transition()) {
                jump_to(at_start.target);
            }
            return false;
        }
        if (occurrences.size() == limits_.max_occurrences) {
            stop_at_limit(ExpansionLimit::Occurrences, limits_.max_occurrences);
            return false;
        }
        const auto end = checked_add(cursor_, metadata_.measure_lengths[m]);
        if (!end) {
            diagnostics_.push(diagnostic::OccurrenceTimeOverflow{}, limit_code(ExpansionLimit::Occurrences));
            truncated = true;
            ended_ = true;
            return false;
        }
        occurrences.push_back({cursor_, *end, frames_.size(), static_cast<std::uint32_t>(occurrences.size()), m, pass});
        const NavigationOutcome at_end =
            process_navigation(specs_at(metadata_.boundary_specs, m + 1), metadata_, state(), diagnostics_);
        switch (at_end.kind) {
            case NavigationOutcome::Kind::Stop:
                stop();
                return false;
            case NavigationOutcome::Kind::Jump: {
                const NavigationSpec& jump = metadata_.specs[at_end.spec];
                if (metadata_.backward_repeats.contains(m + 1)) {
                    diagnostics_.push(diagnostic::RepeatPreemptedByJump{m + 1, jump.action},
                                      DiagnosticCode::plain(diagnostic_code::kJumpOverRepeat), jump.source());
                }
                if (take_transition()) {
                    cursor_ = *end;
                    jump_to(at_end.target);
                }
                return false;
            }
            case NavigationOutcome::Kind::Continue:
                cursor_ = *end;
                return true;
        }
        return true;
    }

    void stop() {
        frames_.clear();
        framed_.clear();
        ended_ = true;
    }

    /// A skipped ending's backward repeat is not taken when no section is open, or when a later ending of its
    /// group is played on this pass and repeats itself: that ending's repeat brings the music back instead.
    bool skipped_repeat_ignored(std::uint32_t boundary, std::uint32_t pass) const {
        if (frames_.empty()) {
            return true;
        }
        const auto group = groups_.group_at(boundary);
        return group && groups_.later_repeated_ending(*group, pass, boundary);
    }

    /// Where a section closed by a backward repeat with no section open starts: after the previous backward repeat
    /// (after its whole group of endings; those of the repeat's own group do not count), else at the first measure;
    /// after a jump, at the later of that and the latest forward repeat.
    std::uint32_t implicit_frame_start(std::uint32_t boundary) const {
        const auto own_group = groups_.closed_at(boundary);
        std::uint32_t start = 0;
        for (auto previous = metadata_.backward_repeats.lower_bound(boundary);
             previous != metadata_.backward_repeats.begin();) {
            --previous;
            if (own_group && groups_.closed_at(previous->first) == own_group) {
                continue;
            }
            const std::uint32_t after = groups_.after_repeat(previous->first);
            start = after < boundary ? after : previous->first;
            break;
        }
        if (after_jump_) {
            const auto forward = metadata_.forward_repeats.lower_bound(boundary);
            if (forward != metadata_.forward_repeats.begin()) {
                start = std::max(start, std::prev(forward)->first);
            }
        }
        return start;
    }

    void advance(std::uint32_t m, std::uint32_t pass, bool skipped) {
        if (!take_transition()) {
            return;
        }
        const std::uint32_t boundary = m + 1;
        const auto found = metadata_.backward_repeats.find(boundary);
        if (found == metadata_.backward_repeats.end() || (skipped && skipped_repeat_ignored(boundary, pass))) {
            measure_ = boundary;
            return;
        }
        const RepeatSpec& repeat = found->second;
        if (after_jump_ && !repeat.implied_passes && repeat.after_jump != true) {
            close_top_frame();
            measure_ = boundary;
            return;
        }
        if (frames_.empty()) {
            // Reached again with no section open, a repeat whose own section was closed from inside by an earlier
            // repeat of its group of endings is passed: opening the section anew would go round for ever.
            if (!implicit_repeats_.insert(boundary).second) {
                measure_ = boundary;
                return;
            }
            const std::uint32_t start = implicit_frame_start(boundary);
            frames_.push_back({start, 1});
            framed_.insert(start);
            if (!(after_jump_ && repeat.after_jump == true)) {
                diagnostics_.push(diagnostic::ImplicitRepeatFrame{boundary},
                                  DiagnosticCode::plain(diagnostic_code::kImplicitFrame));
            }
        }
        std::uint32_t passes = 2;
        if (repeat.times) {
            passes = *repeat.times;
            if (passes == 0) {
                diagnostics_.push(diagnostic::ZeroRepeatTimes{boundary},
                                  DiagnosticCode::plain(diagnostic_code::kZeroTimes));
                passes = 1;
            }
        } else if (repeat.implied_passes) {
            passes = *repeat.implied_passes;
        }
        RepeatFrame& top = frames_.back();
        if (top.pass < passes) {
            ++top.pass;
            measure_ = top.start;
        } else {
            close_top_frame();
            measure_ = boundary;
        }
    }

    static std::span<const std::uint32_t> specs_at(const std::map<std::uint32_t, std::vector<std::uint32_t>>& specs,
                                                   std::uint32_t place) {
        const auto found = specs.find(place);
        return found == specs.end() ? std::span<const std::uint32_t>() : std::span(found->second);
    }

    const NavigationMetadata& metadata_;
    const options::ExpansionLimits& limits_;
    NavigationDiagnostics& diagnostics_;
    EndingGroups groups_;
    std::vector<SpecState> spec_states_;
    std::vector<RepeatFrame> frames_;
    std::unordered_set<std::uint32_t> framed_;
    /// The backward repeats that opened a section of their own since the last jump.
    std::unordered_set<std::uint32_t> implicit_repeats_;
    std::uint32_t measure_count_;
    std::uint32_t measure_ = 0;
    std::uint32_t carried_pass_ = 1;
    Ratio cursor_;
    bool after_jump_ = false;
    bool ended_ = false;
};

/// The answer when the navigation needs more index entries than allowed: a failure under strict limits, else an
/// empty play order that says so.
base::Result<PlayOrder, PerformanceCompileError> navigation_authority_overflow(
    const options::ExpansionLimits& limits, const options::ResolvedPerformanceOptions& options, std::uint64_t count,
    NavigationDiagnostics& diagnostics) {
    const std::uint32_t maximum = options.resource_limits.max_index_entries;
    if (options.strict) {
        return base::fail(options::resource_limit_error(options::PlanResource::IndexEntries, maximum, count));
    }
    diagnostics.push(diagnostic::ResourceLimit{options::PlanResource::IndexEntries, maximum, count},
                     DiagnosticCode::with_byte(diagnostic_code::kResourceLimit,
                                               static_cast<std::uint8_t>(options::PlanResource::IndexEntries)));
    const std::uint64_t total = diagnostics.total();
    PlayOrder order;
    order.diagnostics = SharedList(TRY(std::move(diagnostics).finish(false, options.resource_limits.max_diagnostics)));
    order.index_entries = count;
    order.diagnostics_total = total;
    order.limits = limits;
    order.plan_resource_limits = options.resource_limits;
    return order;
}

}  // namespace

base::Result<PlayOrder, PerformanceCompileError> expand_play_order_impl(
    const score::Score& score, const options::ExpansionLimits& limits,
    const options::ResolvedPerformanceOptions* options) {
    NavigationDiagnostics diagnostics(options ? std::optional(options->resource_limits.max_diagnostics) : std::nullopt);
    const std::uint64_t estimate = estimate_index_entries(score);
    const std::uint32_t index_limit = options ? options->resource_limits.max_index_entries : UINT32_MAX;
    if (options && estimate > index_limit) {
        return navigation_authority_overflow(limits, *options, estimate, diagnostics);
    }
    auto metadata = collect_metadata(score, estimate, options != nullptr, index_limit, diagnostics);
    if (!metadata) {
        return navigation_authority_overflow(limits, *options, metadata.error().total, diagnostics);
    }

    Expansion expansion(*metadata, limits, diagnostics);
    expansion.run();

    const bool strict = options && options->strict;
    const std::uint64_t total = diagnostics.total();
    PlayOrder order;
    order.occurrences = SharedList(std::move(expansion.occurrences));
    order.lanes = SharedList(std::move(metadata->lanes));
    order.measure_lanes = SharedList(std::move(metadata->measure_lanes));
    order.diagnostics = SharedList(
        TRY(std::move(diagnostics)
                .finish(strict, options ? std::optional(options->resource_limits.max_diagnostics) : std::nullopt)));
    order.index_entries = metadata->index_entries;
    order.diagnostics_total = total;
    order.limits = limits;
    order.measure_visits = expansion.visits;
    order.transitions = expansion.transitions;
    if (options) {
        order.plan_resource_limits = options->resource_limits;
    }
    order.strict = strict;
    order.truncated = expansion.truncated;
    return order;
}

}  // namespace stavel_performance::navigation
