// Grace notes sound in a window taken from the note before their principal (steal-time-previous) or from the
// principal itself (steal-time-following); the graces of one principal share it in written order.
#include <algorithm>
#include <numeric>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/plan/played_events.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace score = stavel_model::score;

namespace {

constexpr std::string_view kFamily = "grace";

// One grace note in one occurrence, with the values needed to time it and to build its entry. The
// slash has three states: absent asks for no default timing, while true and false ask for
// different ones.
struct GraceCandidate {
    std::optional<Ratio> steal_time_previous;
    std::optional<Ratio> steal_time_following;
    std::optional<Ratio> make_time;
    std::optional<bool> slash;
    SoundingPitch pitch;
    SourceId source;
    InstrumentId instrument;
    Ratio onset;
    Ratio written_duration;
    std::uint32_t part = 0;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
};

enum class Steal : std::uint8_t { Previous, Following, MakeTime };

// The value is a fraction of the donor's sounding length, not a duration, and resolve_timing lets
// through only fractions strictly between 0 and 1.
struct TimingRequest {
    Steal steal = Steal::Following;
    Ratio value;
};

/// The lane a principal is looked for in: (occurrence, part, staff, voice, instrument, written start).
using PrincipalKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t, InstrumentId, Ratio>;
/// The written chord an entry belongs to in one occurrence: (occurrence, part, written start, measure, event).
using AttackKey = std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint32_t, std::uint32_t>;
/// The lane donors are looked for in: (occurrence, part, voice, instrument).
using DonorLane = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, InstrumentId>;

// A principal's position and the graces that lead to it. A cluster is made only after a grace was
// filed under the principal, so the candidates are not empty and taking the front one is valid
// throughout.
struct Cluster {
    std::size_t principal = 0;
    std::vector<GraceCandidate> candidates;
};

// The constructor indexes the written entries; run then gathers the graces from the written input,
// attaches them to principals and realizes one cluster at a time. For each cluster the path is
// timing, window, admission, then the changes to the entries. Entries are referred to by position,
// which stays valid because new ones are added at the end. The indexes are not extended with the
// new graces, so a realized grace does not become a donor or a principal.
class GraceRealizer {
  public:
    explicit GraceRealizer(RealizationRun& run) : run_(run) {
        for (std::size_t position = 0; position < run.entries.size(); ++position) {
            const PerformedNote& note = run.entries[position].note;
            if (note.lineage.origin != PerformanceNoteOrigin::Written) {
                continue;
            }
            // Files each written note under three keys. The principal's key includes the staff,
            // while the donor's leaves it out, so a note of the same voice on another staff can
            // give up time. The keys use the written start, so they still match after an earlier
            // cluster has moved the sounding start.
            principals_[{note.occurrence, note.part, note.subgroup, note.group, note.instrument, note.nominal_start}]
                .push_back(position);
            attack_groups_[attack_key(note)].push_back(position);
            donor_lanes_[{note.occurrence, note.part, note.group, note.instrument}].push_back(position);
        }
    }

    Realized<void> run() {
        std::vector<Cluster> clusters = collect_clusters();
        // Clusters are handled in time order because each one reads the starts and ends left by
        // those before it. If a note from 4 to 5 gives half to its own graces, it starts at 4 1/2;
        // a later cluster that steals half of it as the previous note then takes 1/4, not 1/2.
        std::ranges::stable_sort(clusters, {}, [&](const Cluster& cluster) {
            const PerformedNote& principal = run_.entries[cluster.principal].note;
            return std::tie(principal.start, principal.occurrence, cluster.candidates.front().source);
        });
        totals_ = run_.totals();
        for (Cluster& cluster : clusters) {
            // Puts the graces in written order. divide_window relies on this, since it recognizes
            // a grace chord by neighbours with the same event.
            std::ranges::stable_sort(cluster.candidates, {}, &GraceCandidate::source);
            TRY(realize_grace_cluster(cluster));
        }
        return {};
    }

  private:
    static AttackKey attack_key(const PerformedNote& note) {
        return {note.occurrence, note.part, note.nominal_start, note.source.measure, note.source.event};
    }

    // The span looks into a vector of the index, which does not change after construction. An
    // entry that was not indexed gives an empty span, and callers handle that case.
    std::span<const std::size_t> authored_attack_group(std::size_t position) const {
        const auto found = attack_groups_.find(attack_key(run_.entries[position].note));
        if (found == attack_groups_.end()) {
            return {};
        }
        return found->second;
    }

    // Visits the genuine occurrences, then their lanes, then the members of each lane, so a grace
    // in a repeated measure yields a candidate per occurrence that passes the filters. Candidates
    // are grouped by the principal's position, which lets graces from several events meet in one
    // cluster.
    std::vector<Cluster> collect_clusters() {
        const plan::RealizationContext& context = run_.context;
        const NormalizedPerformance& normalized = context.input.normalized();
        std::map<std::size_t, std::vector<GraceCandidate>> by_principal;
        for (const navigation::MeasureOccurrence& occurrence : context.play_order.occurrences) {
            if (!plan::is_genuine(context.play_order, occurrence)) {
                continue;
            }
            for (const navigation::MeasureLane& lane : context.play_order.lanes_of(occurrence.measure)) {
                for (std::uint32_t id : normalized.member_ids_for(lane.part, lane.measure)) {
                    const auto written = context.input.written_member(id);
                    if (!written || !std::holds_alternative<score::note_kind::Grace>(written->written.kind)) {
                        continue;
                    }
                    // A grace whose instrument is not in the context or whose program excludes
                    // this pass is skipped without a report. A missing principal, by contrast, is
                    // reported, because that grace was due to sound.
                    if (!context.instruments.contains(written->note.instrument) ||
                        !normalized.program_matches(normalized.member_programs[written->member.position].program,
                                                    occurrence.pass)) {
                        continue;
                    }
                    GraceCandidate candidate = candidate_of(*written, occurrence);
                    const auto principal = principal_of(candidate, occurrence.index);
                    if (!principal) {
                        run_.report(kFamily, "missing-following-anchor", candidate.source);
                        continue;
                    }
                    by_principal[*principal].push_back(candidate);
                }
            }
        }
        std::vector<Cluster> clusters;
        clusters.reserve(by_principal.size());
        for (auto& [principal, candidates] : by_principal) {
            clusters.push_back({principal, std::move(candidates)});
        }
        return clusters;
    }

    static GraceCandidate candidate_of(const plan::WrittenMember& written,
                                       const navigation::MeasureOccurrence& occurrence) {
        const score::GraceSpec& grace = std::get<score::note_kind::Grace>(written.written.kind).grace;
        GraceCandidate candidate;
        candidate.steal_time_previous = grace.steal_time_previous;
        candidate.steal_time_following = grace.steal_time_following;
        candidate.make_time = grace.make_time;
        candidate.slash = grace.slash;
        candidate.pitch = written.note.pitch;
        candidate.source = written.member.source;
        candidate.instrument = written.note.instrument;
        // The onset is made absolute so that it can be compared with the written starts in the
        // index: offset 2 in an occurrence starting at 16 gives 18.
        candidate.onset = occurrence.start + plan::qstamp_offset(written.member.onset.offset);
        candidate.written_duration = written.written.written.ratio();
        candidate.part = written.note.part_index;
        candidate.staff = written.note.staff;
        candidate.voice = written.note.voice;
        return candidate;
    }

    /// The first entry of the written chord that follows the grace at its onset in its lane.
    std::optional<std::size_t> principal_of(const GraceCandidate& grace, std::uint32_t occurrence) const {
        const auto lane =
            principals_.find({occurrence, grace.part, grace.staff, grace.voice, grace.instrument, grace.onset});
        if (lane == principals_.end()) {
            return std::nullopt;
        }
        std::optional<std::size_t> best;
        for (std::size_t position : lane->second) {
            const SourceId& source = run_.entries[position].note.source;
            // The principal must come after the grace in event order, and the smallest such source
            // wins. For a grace at event 3 with notes of the lane at events 5 and 9, event 5 is
            // chosen.
            if (source.event > grace.source.event && (!best || source < run_.entries[*best].note.source)) {
                best = position;
            }
        }
        if (!best) {
            return std::nullopt;
        }
        const auto group = authored_attack_group(*best);
        // Any note of the chord is replaced by the chord's first entry, so graces that found
        // different members still land in the same cluster.
        return group.empty() ? *best : group.front();
    }

    static std::optional<TimingRequest> default_timing(const GraceCandidate& candidate) {
        if (!candidate.slash) {
            return std::nullopt;
        }
        // The time comes from the principal: for one lasting a quarter note, slashed graces take
        // 1/8 of it and unslashed ones 1/2.
        return TimingRequest{Steal::Following, *candidate.slash ? Ratio(1, 8) : Ratio(1, 2)};
    }

    /// The one timing the cluster asks for, or none after reporting why not.
    std::optional<TimingRequest> resolve_timing(const Cluster& cluster) const {
        std::vector<std::optional<TimingRequest>> requests;
        requests.reserve(cluster.candidates.size());
        for (const GraceCandidate& candidate : cluster.candidates) {
            std::vector<TimingRequest> explicit_requests;
            if (candidate.steal_time_previous) {
                explicit_requests.push_back({Steal::Previous, *candidate.steal_time_previous});
            }
            if (candidate.steal_time_following) {
                explicit_requests.push_back({Steal::Following, *candidate.steal_time_following});
            }
            if (candidate.make_time) {
                explicit_requests.push_back({Steal::MakeTime, *candidate.make_time});
            }
            // Two kinds of request on one grace are refused even if their values are equal, and
            // this is tested for each grace before the cluster is compared as a whole.
            if (explicit_requests.size() > 1) {
                run_.report(kFamily, "conflicting-timing-requests", candidate.source);
                return std::nullopt;
            }
            // A default counts as a request like an explicit one. A grace asking for 1/4 from the
            // following note and a slashed one with no request of its own, hence 1/8, therefore
            // conflict. A grace with neither adds nothing and follows the others.
            requests.push_back(explicit_requests.empty() ? default_timing(candidate)
                                                         : std::optional(explicit_requests.front()));
        }
        const SourceId& source = cluster.candidates.front().source;
        std::optional<TimingRequest> agreed;
        for (const std::optional<TimingRequest>& request : requests) {
            if (!request) {
                continue;
            }
            // A later request only has to equal the agreed one; the agreed one has already passed
            // the checks below.
            if (agreed) {
                if (request->steal != agreed->steal || request->value != agreed->value) {
                    run_.report(kFamily, "cluster-timing-conflict", source);
                    return std::nullopt;
                }
                continue;
            }
            // The realizer divides time that already exists and does not lengthen the timeline.
            // Refusing this here leaves Previous and Following as the only outcomes, on which the
            // choice of window in realize_grace_cluster depends.
            if (request->steal == Steal::MakeTime) {
                run_.report(kFamily, "make-time-requires-timeline-insertion", source);
                return std::nullopt;
            }
            // Neither nothing nor the whole donor may be taken: 1/8 passes, while 0 and 1 are
            // refused.
            if (!(request->value.num >= 1 && request->value.num < request->value.den)) {
                run_.report(kFamily, "fraction-out-of-range", source);
                return std::nullopt;
            }
            agreed = request;
        }
        if (!agreed) {
            run_.report(kFamily, "unspecified-timing", source);
        }
        return agreed;
    }

    // The span the graces fill, and the change that frees it. The new boundary equals the window's
    // start when stealing from the previous note and its end when stealing from the following one,
    // so donor and graces meet without gap or overlap.
    struct Window {
        Ratio start;
        Ratio end;
        std::vector<std::size_t> shortened;  ///< the entries whose time is given up
        Ratio shortened_to;                  ///< their new end (previous) or start (following)
    };

    std::optional<Window> previous_window(const Cluster& cluster, Ratio fraction) const {
        const PerformedNote& principal = run_.entries[cluster.principal].note;
        const GraceCandidate& first = cluster.candidates.front();
        const auto lane = donor_lanes_.find({principal.occurrence, first.part, first.voice, first.instrument});
        std::optional<std::size_t> donor;
        if (lane != donor_lanes_.end()) {
            for (std::size_t position : lane->second) {
                const PerformedNote& note = run_.entries[position].note;
                // The donor must stop exactly where the principal starts. The test uses the
                // current sounding times, so a note that has been shortened to end earlier no
                // longer qualifies.
                if (position == cluster.principal || note.end != principal.start) {
                    continue;
                }
                // Among several contiguous notes the one with the latest written start wins, then
                // the largest source; a full tie goes to the later entry.
                if (!donor || std::tie(note.nominal_start, note.source) >=
                                  std::tie(run_.entries[*donor].note.nominal_start, run_.entries[*donor].note.source)) {
                    donor = position;
                }
            }
        }
        if (!donor) {
            run_.report(kFamily, "missing-contiguous-previous-donor", first.source);
            return std::nullopt;
        }
        const Ratio donor_start = run_.entries[*donor].note.start;
        const auto group = authored_attack_group(*donor);
        // The donor's chord is shortened as one, so its members must share both start and end.
        // Otherwise one new end would not suit them all.
        for (std::size_t position : group) {
            const PerformedNote& note = run_.entries[position].note;
            if (note.end != principal.start || note.start != donor_start) {
                run_.report(kFamily, "previous-chord-timing-conflict", first.source);
                return std::nullopt;
            }
        }
        // A donor from 4 to 5 and a fraction of 1/4 give a stolen length of 1/4: the donor now
        // ends at 4 3/4 and the graces sound from there to 5.
        const Ratio stolen = (principal.start - donor_start) * fraction;
        const Ratio new_end = principal.start - stolen;
        if (!(stolen > Ratio()) || new_end < Ratio() || !(new_end > donor_start)) {
            run_.report(kFamily, "previous-donor-too-short", first.source);
            return std::nullopt;
        }
        return Window{new_end, principal.start, {group.begin(), group.end()}, new_end};
    }

    std::optional<Window> following_window(const Cluster& cluster, Ratio fraction) const {
        const PerformedNote& principal = run_.entries[cluster.principal].note;
        const auto group = authored_attack_group(cluster.principal);
        Ratio earliest_end = group.empty() ? principal.end : run_.entries[group.front()].note.end;
        // The shortest chord note sets how much can be taken, so that every member keeps some
        // length. With ends at 1 and 2, a start at 0 and a fraction of 1/2, the graces take 1/2
        // and both notes start at 1/2.
        for (std::size_t position : group) {
            earliest_end = std::min(earliest_end, run_.entries[position].note.end);
        }
        const Ratio stolen = (earliest_end - principal.start) * fraction;
        const Ratio new_start = principal.start + stolen;
        // A principal tied over the barline still starts in its own measure.
        if (!(stolen > Ratio()) || !(new_start < earliest_end) || !run_.starts_in_occurrence(principal, new_start)) {
            run_.report(kFamily, "following-donor-too-short", cluster.candidates.front().source);
            return std::nullopt;
        }
        return Window{principal.start, new_start, {group.begin(), group.end()}, new_start};
    }

    // Requires one common start and a positive length across the principal's chord, because the
    // window is measured from the principal's start and applied to the whole chord.
    bool principal_chord_agrees(const Cluster& cluster) const {
        const PerformedNote& principal = run_.entries[cluster.principal].note;
        return std::ranges::all_of(authored_attack_group(cluster.principal), [&](std::size_t position) {
            const PerformedNote& note = run_.entries[position].note;
            return note.start == principal.start && note.start < note.end;
        });
    }

    // Everything that can refuse the cluster comes before the first change to the entries, so a
    // refused cluster leaves its notes and the totals as they were. Except for a failure passed on
    // from admission, a refusal returns normally and the next cluster is tried.
    Realized<void> realize_grace_cluster(const Cluster& cluster) {
        const auto timing = resolve_timing(cluster);
        if (!timing) {
            return {};
        }
        const SourceId& source = cluster.candidates.front().source;
        if (!principal_chord_agrees(cluster)) {
            run_.report(kFamily, "principal-chord-timing-conflict", source);
            return {};
        }
        const auto window = timing->steal == Steal::Previous ? previous_window(cluster, timing->value)
                                                             : following_window(cluster, timing->value);
        if (!window) {
            return {};
        }
        // Each grace adds one note, one tie member and one source association, matching the single
        // tie that divide_window gives it.
        const std::uint64_t added = cluster.candidates.size();
        const RunningTotals counts{base::saturating_add(totals_.notes, added),
                                   base::saturating_add(totals_.tie_members, added),
                                   base::saturating_add(totals_.source_associations, added)};
        if (!TRY(run_.admit_counts(counts, source))) {
            return {};
        }
        // Built before the donor is shortened and before the list grows, since each grace starts
        // as a copy of the principal's entry.
        std::vector<RealizedEntry> graces = divide_window(cluster, *window);
        for (std::size_t position : window->shortened) {
            PerformedNote& note = run_.entries[position].note;
            (timing->steal == Steal::Previous ? note.end : note.start) = window->shortened_to;
        }
        // Growing the list may move its storage, so this follows the last use of references into
        // it. Positions in the indexes and in later clusters remain valid.
        std::ranges::move(graces, std::back_inserter(run_.entries));
        totals_ = counts;
        return {};
    }

    std::vector<RealizedEntry> divide_window(const Cluster& cluster, const Window& window) const {
        // Grace chords share the window in proportion to their longest written value.
        struct Group {
            std::size_t first = 0;
            std::size_t count = 0;
            Ratio weight;
        };
        std::vector<Group> groups;
        for (std::size_t c = 0; c < cluster.candidates.size(); ++c) {
            const GraceCandidate& candidate = cluster.candidates[c];
            // A new group opens when the event number changes, so candidates of one event must
            // stand next to each other. Notes of a grace chord then share one slot instead of
            // sounding in turn.
            if (groups.empty() || cluster.candidates[groups.back().first].source.event != candidate.source.event) {
                groups.push_back({c, 0, candidate.written_duration});
            }
            groups.back().count += 1;
            groups.back().weight = std::max(groups.back().weight, candidate.written_duration);
        }
        const Ratio total = std::accumulate(groups.begin(), groups.end(), Ratio(),
                                            [](Ratio sum, const Group& group) { return sum + group.weight; });
        const Ratio length = window.end - window.start;
        const PerformedNote& principal = run_.entries[cluster.principal].note;
        std::vector<RealizedEntry> graces;
        Ratio cursor = window.start;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // With no written length at all the groups get equal slots. Otherwise each gets its
            // share of the total, by multiplying with the inverted total: weights 1/2 and 1/4 in a
            // window of 3/8 give 3/8 × 1/2 × 4/3 = 1/4 and then 1/8.
            const Ratio slot = total == Ratio() ? length * Ratio(1, static_cast<std::int64_t>(groups.size()))
                                                : length * groups[g].weight * Ratio(total.den, total.num);
            // The last group ends at the window's own end, so the slots close exactly on the
            // principal or the shortened donor.
            const Ratio end = g + 1 == groups.size() ? window.end : cursor + slot;
            for (std::size_t c = groups[g].first; c < groups[g].first + groups[g].count; ++c) {
                const GraceCandidate& candidate = cluster.candidates[c];
                // The principal supplies whatever is not set below, such as the occurrence, while
                // the ties start out empty.
                RealizedEntry grace{principal, {}};
                PerformedNote& note = grace.note;
                note.sounding_pitch = candidate.pitch;
                note.source = candidate.source;
                note.instrument = candidate.instrument;
                note.part = candidate.part;
                note.subgroup = candidate.staff;
                note.group = candidate.voice;
                // The written start and end are both the onset: a grace takes no written time, and
                // its sounding times are kept apart from that.
                note.nominal_start = candidate.onset;
                note.nominal_end = candidate.onset;
                note.start = cursor;
                note.end = end;
                // Cleared because the copy brought over the principal's articulations and
                // fermatas, which do not belong to the grace.
                note.accent_articulations = {};
                note.length_articulations = {};
                note.break_articulations = {};
                note.fermatas = {};
                // The index is that of the group, so the notes of one grace chord carry the same
                // number.
                note.lineage = {PerformanceNoteOrigin::Grace, candidate.source, candidate.pitch, saturate32(g)};
                grace.ties.push_back({cursor, end, candidate.source, principal.occurrence});
                graces.push_back(std::move(grace));
            }
            cursor = end;
        }
        return graces;
    }

    RealizationRun& run_;
    std::map<PrincipalKey, std::vector<std::size_t>> principals_;
    std::map<AttackKey, std::vector<std::size_t>> attack_groups_;
    std::map<DonorLane, std::vector<std::size_t>> donor_lanes_;
    // Replaced only after a cluster has been written, so a refused one does not count against
    // those that follow.
    RunningTotals totals_;
};

}  // namespace

Realized<void> realize_grace_clusters(RealizationRun& run) {
    return GraceRealizer(run).run();
}

}  // namespace stavel_performance::realization
