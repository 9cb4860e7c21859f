/*
 * Moves notes in two stages that share a TransformSnapshot. The first computes swung and varied
 * times beside the notes, groups the notes into cohorts that move as a whole or not at all,
 * refuses the cohorts that would break the timeline or the note order, writes the remaining times
 * back and then runs the velocity transforms. The second runs once a tempo map exists and takes
 * back moves that leave a note without length in nanoseconds. The snapshot refers to notes by
 * position, so the notes must keep their order between the two stages.
 */
#include "stavel/performance/transforms/identity_transforms.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "stavel/performance/fingerprint/keyed_samples.h"
#include "stavel/performance/plan/note_order.h"
#include "stavel/performance/transforms/checked_arithmetic.h"
#include "stavel/performance/transforms/swing_map.h"
#include "stavel/performance/transforms/velocity_transforms.h"

namespace stavel_performance::transforms {

using plan::PerformedNote;

namespace {

constexpr std::string_view kFamily = "timing";

namespace refusal {
constexpr std::string_view kOverflow = "timing-arithmetic-overflow";
constexpr std::string_view kNonpositiveLifetime = "nonpositive-note-lifetime";
constexpr std::string_view kBarrier = "fixed-timeline-barrier";
constexpr std::string_view kSealedOrder = "sealed-note-order";
// This code and the next belong to the repair after the tempo map: this one marks a cohort with a
// collapsed note of its own, the next a cohort taken back only to keep the order.
constexpr std::string_view kProjection = "sub-nanosecond-projection";
constexpr std::string_view kOrderRun = "sub-nanosecond-order-run";
}  // namespace refusal

/// The notes that move together: (occurrence, source part, measure, event, lineage kind, lineage ordinal, onset).
using CohortKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, plan::PerformanceNoteOrigin,
                             std::uint32_t, Ratio>;

// An unset refusal means that the cohort moves. The onset is the one before any transform, and
// note_id is the smallest id among the members.
struct TimingCohort {
    std::vector<std::size_t> members;
    SourceId anchor;
    Ratio onset;
    std::optional<std::string_view> refusal;
    std::uint32_t note_id = 0;
};

// The base times stay as they were, while start and end gather the swing and then the keyed
// offset. Once overflow is set, start and end are not a finished result and the cohort has to be
// refused.
struct NoteTimes {
    Ratio base_start;
    Ratio base_end;
    Ratio start;
    Ratio end;
    bool overflow = false;
};

/// Whether note a sorts strictly after note b in the seal order with the given times.
bool sorts_after(const PerformedNote& a, Ratio a_start, Ratio a_end, const PerformedNote& b, Ratio b_start,
                 Ratio b_end) {
    // Takes the times by reference because std::tie stores references; parameters taken by value
    // would be gone before the two keys are compared. Equal keys count as in order.
    const auto key = [](const PerformedNote& note, const Ratio& start, const Ratio& end) {
        return std::tie(start, end, note.part, note.instrument, note.sounding_pitch, note.occurrence, note.source,
                        note.lineage);
    };
    return key(b, b_start, b_end) < key(a, a_start, a_end);
}

bool swing_written(std::span<const plan::PerformedControl> controls) {
    return std::ranges::any_of(controls, [](const plan::PerformedControl& control) {
        const auto* sound = std::get_if<plan::control_kind::Sound>(&control.kind);
        return sound && std::holds_alternative<plan::sound_change::Swing>(sound->change);
    });
}

// Authored swing without a written swing control counts as no swing. A structural profile,
// velocity contour or variation that is present starts a run whatever its values are.
bool nothing_to_do(const plan::TransformContext& context, std::span<const PerformedNote> notes) {
    const options::IdentityTransformOptions& options = context.options.transforms;
    if (notes.empty()) {
        return true;
    }
    const bool no_swing =
        std::holds_alternative<options::swing_policy::Off>(options.swing) ||
        (std::holds_alternative<options::swing_policy::Authored>(options.swing) && !swing_written(context.controls));
    return no_swing && !options.structural_profile && !options.velocity_contour && !options.variation;
}

std::vector<Ratio> timeline_barriers(const plan::TransformContext& context) {
    std::vector<Ratio> barriers;
    barriers.reserve(context.occurrences.size() * 2 + context.controls.size() + context.tempo_points.size());
    for (const navigation::MeasureOccurrence& occurrence : context.occurrences) {
        barriers.push_back(occurrence.start);
        barriers.push_back(occurrence.end);
    }
    for (const plan::PerformedControl& control : context.controls) {
        barriers.push_back(control.qstamp);
    }
    for (const plan::TempoPoint& point : context.tempo_points) {
        barriers.push_back(point.qstamp);
    }
    // Sorting brings equal barriers together for unique, such as one measure's end and the next
    // one's start, and crosses_barrier needs the order for its binary search.
    std::ranges::sort(barriers);
    const auto [first, last] = std::ranges::unique(barriers);
    barriers.erase(first, last);
    return barriers;
}

/// A barrier lies between two positions, both included.
bool crosses_barrier(std::span<const Ratio> barriers, Ratio a, Ratio b) {
    const Ratio low = std::min(a, b);
    const Ratio high = std::max(a, b);
    // The first barrier at or above the lower position decides. With barriers 0, 4 and 8, a move
    // from 3 to 4 finds 4 and crosses; a move from 4 to 17/4 does too, so a time that lies on a
    // barrier cannot move at all.
    const auto found = std::ranges::lower_bound(barriers, low);
    return found != barriers.end() && *found <= high;
}

// Good for one run, since run() moves the snapshot out. It holds references to the context and the
// notes, which must outlive it.
class TransformRun {
  public:
    TransformRun(const plan::TransformContext& context, std::vector<PerformedNote>& notes)
        : context_(context), options_(context.options.transforms), notes_(notes) {}

    // The order matters: cohorts are keyed by the base times that the first step records, the
    // checks need the times with every offset added, and the order check needs the refusals found
    // so far. Nothing is written to the notes' times before commit_timing.
    TransformSnapshot run() {
        authored_ = authored_swing_map(context_.controls);
        barriers_ = timeline_barriers(context_);
        structural_timing_of_notes();
        timing_cohorts();
        if (options_.variation) {
            keyed_variation();
        }
        check_cohorts();
        keep_sealed_order();
        commit_timing();
        std::vector<VelocityCohort> velocity_cohorts;
        velocity_cohorts.reserve(cohorts_.size());
        for (std::size_t c = 0; c < cohorts_.size(); ++c) {
            // Cohorts whose timing was refused are passed on as well, as a refusal concerns only
            // their times. Both cohort lists share one index.
            velocity_cohorts.push_back({snapshot_.cohorts[c], cohorts_[c].onset, cohorts_[c].note_id});
        }
        // The notes already hold their moved times here, so the base onsets are passed separately.
        apply_velocity_transforms(context_, notes_, velocity_cohorts, snapshot_.base_onsets, authored_,
                                  snapshot_.diagnostics);
        return std::move(snapshot_);
    }

  private:
    // Adds one entry per note to the times and to both base lists, so all three are indexed by
    // note position. A note whose occurrence is out of range keeps its own times.
    void structural_timing_of_notes() {
        times_.reserve(notes_.size());
        snapshot_.base_onsets.reserve(notes_.size());
        snapshot_.base_releases.reserve(notes_.size());
        const auto occurrences = context_.occurrences;
        for (const PerformedNote& note : notes_) {
            NoteTimes times{note.start, note.end, note.start, note.end, false};
            snapshot_.base_onsets.push_back(note.start);
            snapshot_.base_releases.push_back(note.end);
            if (note.occurrence < occurrences.size()) {
                const Ratio own_origin = occurrences[note.occurrence].start;
                // The end is swung in the occurrence it falls in, which may be a later one.
                const auto after =
                    std::ranges::upper_bound(occurrences, note.end, {}, &navigation::MeasureOccurrence::start);
                // The last occurrence that starts at or before the end supplies the origin, which
                // relies on the occurrences being sorted by start. With starts 0, 4 and 8, an end
                // at 4 belongs to the one starting at 4. An end before the first start falls back
                // to the note's own occurrence.
                const Ratio end_origin = after == occurrences.begin() ? own_origin : std::prev(after)->start;
                const auto start = structural_timing(note.start, note.part, own_origin, options_, authored_);
                const auto end = structural_timing(note.end, note.part, end_origin, options_, authored_);
                // Both times are taken or neither, so a note never gets a swung start with an
                // unswung end.
                if (start && end) {
                    times.start = *start;
                    times.end = *end;
                } else {
                    times.overflow = true;
                }
            }
            times_.push_back(times);
        }
    }

    void timing_cohorts() {
        std::map<CohortKey, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            const PerformedNote& note = notes_[i];
            // The base start is part of the key, so notes of one event that begin at different
            // times form separate cohorts. Indices are added in rising order, which keeps the
            // members ascending.
            groups[{note.occurrence, note.source.part, note.source.measure, note.source.event, note.lineage.origin,
                    note.lineage.ordinal, times_[i].base_start}]
                .push_back(i);
        }
        cohorts_.reserve(groups.size());
        for (auto& [key, members] : groups) {
            TimingCohort cohort;
            cohort.anchor = notes_[members.front()].source;
            cohort.onset = times_[members.front()].base_start;
            cohort.note_id = notes_[members.front()].id;
            for (std::size_t member : members) {
                // Taking the smallest id makes the value independent of the order of the members.
                cohort.note_id = std::min(cohort.note_id, notes_[member].id);
            }
            // Comes last because the lines above still read the members.
            cohort.members = std::move(members);
            cohorts_.push_back(std::move(cohort));
        }
        // The map yields cohorts in key order; sorting by first member puts them, and with them
        // the timing diagnostics, in note order.
        std::ranges::stable_sort(cohorts_, {}, [](const TimingCohort& cohort) { return cohort.members.front(); });
        // The zeros are placeholders: each note is in exactly one cohort, so the loop below
        // overwrites them all.
        cohort_of_.assign(notes_.size(), 0);
        snapshot_.cohorts.reserve(cohorts_.size());
        for (std::size_t c = 0; c < cohorts_.size(); ++c) {
            for (std::size_t member : cohorts_[c].members) {
                cohort_of_[member] = c;
            }
            // Copies the members, because the later steps still read them from cohorts_. Index c
            // means the same cohort in both lists.
            snapshot_.cohorts.push_back({cohorts_[c].members, cohorts_[c].anchor});
        }
    }

    // Needs options_.variation to be set, which run() checks. One sample per cohort gives all its
    // members the same offset, so a chord stays together. The sample takes the base onset, not the
    // swung one.
    void keyed_variation() {
        const options::KeyedVariation& variation = *options_.variation;
        for (TimingCohort& cohort : cohorts_) {
            const Ratio sample = fingerprint::transform_timing_sample(variation.key, context_.revision.bytes,
                                                                      notes_[cohort.members.front()].occurrence,
                                                                      cohort.onset, cohort.note_id);
            Checked offset = Ratio();
            // A zero amplitude or sample leaves the offset at zero without a look at the
            // amplitude's denominator. Only a nonzero amplitude over a zero denominator is refused
            // here.
            if (variation.timing_amplitude.num != 0 && sample.num != 0) {
                offset = variation.timing_amplitude.den == 0 ? std::nullopt
                                                             : scaled_keyed_offset(sample, variation.timing_amplitude);
            }
            if (!offset) {
                cohort.refusal = refusal::kOverflow;
                continue;
            }
            for (std::size_t member : cohort.members) {
                NoteTimes& times = times_[member];
                // Added to the swung time, so swing and variation accumulate.
                const Checked start = checked_add(times.start, *offset);
                const Checked end = checked_add(times.end, *offset);
                if (start && end) {
                    times.start = *start;
                    times.end = *end;
                } else {
                    times.overflow = true;
                    // Members shifted before this one keep their new times in times_, but the
                    // refusal makes effective_times and commit_timing ignore them.
                    cohort.refusal = refusal::kOverflow;
                }
            }
        }
    }

    void check_cohorts() {
        for (TimingCohort& cohort : cohorts_) {
            for (std::size_t member : cohort.members) {
                const NoteTimes& times = times_[member];
                std::optional<std::string_view> found;
                // Tested first, because the times of an overflowed note are not worth comparing.
                if (times.overflow) {
                    found = refusal::kOverflow;
                } else if (!(times.start < times.end)) {
                    // Only times that changed are tested, since a time resting on a barrier would
                    // otherwise count as crossing it. Start and end are tested separately, so a
                    // long note may still span barriers.
                    found = refusal::kNonpositiveLifetime;
                } else if ((times.start != times.base_start &&
                            crosses_barrier(barriers_, times.start, times.base_start)) ||
                           (times.end != times.base_end && crosses_barrier(barriers_, times.end, times.base_end))) {
                    found = refusal::kBarrier;
                }
                if (found) {
                    // May replace an overflow refusal from keyed_variation with what was found
                    // here; a cohort without a finding keeps the refusal it had. The first failing
                    // member settles the code for the whole cohort.
                    cohort.refusal = found;
                    break;
                }
            }
        }
    }

    std::pair<Ratio, Ratio> effective_times(std::size_t note) const {
        const NoteTimes& times = times_[note];
        if (cohorts_[cohort_of_[note]].refusal) {
            return {times.base_start, times.base_end};
        }
        return {times.start, times.end};
    }

    // Repeats because a cohort put back to its base times can collide with a neighbour that had
    // fitted before. Starts 1, 5/4 and 3/2 moved to 17/16, 1 and 9/8: the first pass refuses the
    // first two, then 5/4 lies after 9/8 and the third is refused as well. Refusals are never
    // lifted and each further pass needs a new one, so the loop ends.
    void keep_sealed_order() {
        bool refused = true;
        while (refused) {
            refused = false;
            std::vector<std::size_t> collected;
            for (std::size_t i = 1; i < notes_.size(); ++i) {
                const auto [a_start, a_end] = effective_times(i - 1);
                const auto [b_start, b_end] = effective_times(i);
                if (sorts_after(notes_[i - 1], a_start, a_end, notes_[i], b_start, b_end)) {
                    // Either note may have caused the swap, so both cohorts are refused. They are
                    // only collected here, so that one pass judges all pairs by the same times.
                    collected.push_back(cohort_of_[i - 1]);
                    collected.push_back(cohort_of_[i]);
                }
            }
            std::ranges::sort(collected);
            for (std::size_t c : collected) {
                if (!cohorts_[c].refusal) {
                    cohorts_[c].refusal = refusal::kSealedOrder;
                    refused = true;
                }
            }
        }
    }

    // The only step of the run that writes times to the notes. A refused cohort is reported once,
    // under its first member's source, however many members failed.
    void commit_timing() {
        for (const TimingCohort& cohort : cohorts_) {
            if (cohort.refusal) {
                emit_diagnostic(
                    context_.diagnostics, snapshot_.diagnostics,
                    transform_diagnostic(kFamily, *cohort.refusal, diagnostic_code::kTransformRefused, cohort.anchor));
                continue;
            }
            for (std::size_t member : cohort.members) {
                notes_[member].start = times_[member].start;
                notes_[member].end = times_[member].end;
            }
        }
    }

    const plan::TransformContext& context_;
    const options::IdentityTransformOptions& options_;
    std::vector<PerformedNote>& notes_;
    AuthoredSwingMap authored_;
    std::vector<Ratio> barriers_;
    // Indexed by note position, like cohort_of_ below.
    std::vector<NoteTimes> times_;
    std::vector<TimingCohort> cohorts_;
    std::vector<std::size_t> cohort_of_;
    TransformSnapshot snapshot_;
};

}  // namespace

// Uses its by-value parameter as the running maximum, so an empty snapshot returns qstamp
// unchanged. For 8 with releases 4 and 33/4 the answer is 33/4.
Ratio TransformSnapshot::required_tempo_map_end(Ratio qstamp) const {
    for (const Ratio& release : base_releases) {
        qstamp = std::max(qstamp, release);
    }
    return qstamp;
}

// The notes must already be in seal order, as the order check compares neighbours only. An empty
// result makes the later repair return at once.
TransformSnapshot apply_identity_transforms(const plan::TransformContext& context, std::vector<PerformedNote>& notes) {
    if (nothing_to_do(context, notes)) {
        return {};
    }
    return TransformRun(context, notes).run();
}

// Works in three steps: find the cohorts with a collapsed note, extend them until the order holds,
// then write the base times back. Times are read only in the first step, so a failure leaves the
// notes untouched.
base::Result<void, options::PerformanceCompileError> restore_sub_nanosecond_conflicts(
    std::vector<PerformedNote>& notes, const tempo::TempoMap& tempo_map, TransformSnapshot& snapshot,
    plan::DiagnosticCollector& diagnostics) {
    if (snapshot.cohorts.empty()) {
        return {};
    }
    const tempo::PausedClock clock = tempo::PausedClock::prepare(tempo_map, tempo_map.pauses.view());
    const auto time_at = [&](Ratio qstamp) -> base::Result<std::uint64_t, options::PerformanceCompileError> {
        // Moved and base times go through the same clock with the same order class, so their
        // lengths compare like with like.
        auto time = clock.time_at(qstamp, plan::EventOrderClass::Marker);
        if (!time) {
            return base::fail(options::PerformanceCompileError{options::compile_error::TempoMap{time.error()}});
        }
        return *time;
    };
    // One past the last cohort index, marking a note that belongs to no cohort. It must be ruled
    // out before restored is indexed.
    const std::size_t none = snapshot.cohorts.size();
    std::vector<std::size_t> cohort_of(notes.size(), none);
    std::vector<bool> projected(snapshot.cohorts.size(), false);
    const auto at_base = [&](std::size_t note) {
        return note < snapshot.base_onsets.size() && notes[note].start == snapshot.base_onsets[note] &&
               notes[note].end == snapshot.base_releases[note];
    };
    for (std::size_t c = 0; c < snapshot.cohorts.size(); ++c) {
        for (std::size_t member : snapshot.cohorts[c].members) {
            if (member >= notes.size()) {
                continue;
            }
            cohort_of[member] = c;
            // Stands after the assignment above, so that the remaining members of a marked cohort
            // still get their cohort index.
            if (projected[c]) {
                continue;
            }
            const std::uint64_t start = TRY(time_at(notes[member].start));
            const std::uint64_t end = TRY(time_at(notes[member].end));
            // Only a note that moved and now lasts no time goes on. If it reads 1500 to 1500 ns
            // but 1500 to 1501 ns at its base times, its cohort is marked.
            if (at_base(member) || end > start) {
                continue;
            }
            const std::uint64_t base_start = TRY(time_at(snapshot.base_onsets[member]));
            const std::uint64_t base_end = TRY(time_at(snapshot.base_releases[member]));
            // A note that collapses with its untransformed times too is not the transforms' doing.
            projected[c] = base_end > base_start;
        }
    }
    // A copy, because projected must still tell at the end which cohorts collapsed themselves and
    // which only followed.
    std::vector<bool> restored = projected;
    const auto times_of = [&](std::size_t note) -> std::pair<Ratio, Ratio> {
        if (cohort_of[note] != none && restored[cohort_of[note]]) {
            return {snapshot.base_onsets[note], snapshot.base_releases[note]};
        }
        return {notes[note].start, notes[note].end};
    };
    // Fewer than two notes cannot be out of order. As in keep_sealed_order, putting one cohort
    // back may disturb the next pair, so passes repeat until none adds a cohort; restored entries
    // are never cleared.
    bool changed = notes.size() >= 2;
    while (changed) {
        changed = false;
        std::vector<std::size_t> collected;
        for (std::size_t i = 1; i < notes.size(); ++i) {
            // Reads the times as they would be after the repair, while the notes themselves stay
            // unchanged until the order is settled.
            const auto [a_start, a_end] = times_of(i - 1);
            const auto [b_start, b_end] = times_of(i);
            if (sorts_after(notes[i - 1], a_start, a_end, notes[i], b_start, b_end)) {
                collected.push_back(cohort_of[i - 1]);
                collected.push_back(cohort_of[i]);
            }
        }
        for (std::size_t c : collected) {
            if (c != none && !restored[c]) {
                restored[c] = true;
                changed = true;
            }
        }
    }
    for (std::size_t c = 0; c < snapshot.cohorts.size(); ++c) {
        if (!restored[c]) {
            continue;
        }
        const auto& members = snapshot.cohorts[c].members;
        // A cohort already at its base times has nothing to give back and gets no diagnostic here.
        // This covers one refused in the first stage, which was reported then.
        if (std::ranges::all_of(members,
                                [&](std::size_t member) { return member >= notes.size() || at_base(member); })) {
            continue;
        }
        for (std::size_t member : members) {
            if (member < notes.size()) {
                notes[member].start = snapshot.base_onsets[member];
                notes[member].end = snapshot.base_releases[member];
            }
        }
        emit_diagnostic(diagnostics, snapshot.diagnostics,
                        transform_diagnostic(kFamily, projected[c] ? refusal::kProjection : refusal::kOrderRun,
                                             diagnostic_code::kTransformRefused, snapshot.cohorts[c].anchor));
    }
    return {};
}

}  // namespace stavel_performance::transforms
