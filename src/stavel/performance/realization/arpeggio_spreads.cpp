// Arpeggiated chords roll: each member starts one adjacent spread after the one below it (or above it, rolled
// downward) and keeps its written end.
#include <algorithm>
#include <ranges>
#include <set>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace notation = stavel_model::notation;

namespace {

constexpr std::string_view kFamily = "arpeggio";

/// (occurrence, part, written start, mark number).
using GroupKey = std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint8_t>;

// Members are positions in the run's entries. They form a set because a note can be added both by
// its own mark and by a chord mate's. Marks keep one item per mark, each with its own source.
struct ArpeggioGroup {
    std::set<std::size_t> members;
    std::vector<std::pair<SourceId, notation::ArpeggiationType>> marks;
};

enum class Roll : std::uint8_t { Up, Down, None };

// Rolls chords in three steps: collect the groups, count how many groups each note is in, then
// re-time group by group in key order. The counts must be complete before the first group is
// handled, because a note shared by two groups rules out both of them. A group that cannot be
// rolled is reported and left as it was, and the run goes on to the next.
class ArpeggioRealizer {
  public:
    ArpeggioRealizer(RealizationRun& run, Ratio spread) : run_(run), spread_(spread) {}

    Realized<void> run() {
        collect_groups();
        std::vector<std::uint32_t> memberships(run_.entries.size(), 0);
        for (const auto& [key, group] : groups_) {
            for (std::size_t position : group.members) {
                memberships[position] += 1;
            }
        }
        // Taken once and then kept up to date as groups are re-timed, so each admission sees the
        // cost left by the groups before it.
        totals_ = run_.totals();
        for (const auto& [key, group] : groups_) {
            TRY(realize_group(group, memberships));
        }
        return {};
    }

  private:
    // Indexes every entry by written chord first, whatever its origin, and reads the marks of
    // written notes second. A mark may bring in chord members that stand later in the entries, so
    // the index has to be finished by then.
    void collect_groups() {
        std::map<std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint32_t, std::uint32_t>,
                 std::vector<std::size_t>>
            chords;
        for (std::size_t position = 0; position < run_.entries.size(); ++position) {
            const PerformedNote& note = run_.entries[position].note;
            chords[{note.occurrence, note.part, note.nominal_start, note.source.measure, note.source.event}].push_back(
                position);
        }
        for (std::size_t position = 0; position < run_.entries.size(); ++position) {
            const RealizedEntry& entry = run_.entries[position];
            const PerformedNote& note = entry.note;
            if (note.lineage.origin != PerformanceNoteOrigin::Written) {
                continue;
            }
            const auto* written = run_.written_note_of(entry);
            if (!written) {
                continue;
            }
            for (std::size_t k = 0; k < written->arpeggiations.size(); ++k) {
                const notation::ArpeggiationMark& mark = written->arpeggiations[k];
                ArpeggioGroup& group = groups_[{note.occurrence, note.part, note.nominal_start, mark.number}];
                group.members.insert(position);
                group.marks.emplace_back(component_of(note.source, ComponentKind::Arpeggio, k), mark.kind);
                // Such a mark covers the whole written chord. If one of three chord notes carries
                // it, the other two join the group without marks of their own.
                if (mark.in_chord) {
                    const auto& chord = chords[{note.occurrence, note.part, note.nominal_start, note.source.measure,
                                                note.source.event}];
                    group.members.insert(chord.begin(), chord.end());
                }
            }
        }
    }

    /// The direction the marks ask for, or none after reporting a conflict or an incomplete bracket.
    std::optional<Roll> roll_of(const ArpeggioGroup& group, const SourceId& source) const {
        std::optional<Roll> direction;
        bool non_arpeggiate = false;
        bool top = false;
        bool bottom = false;
        for (const auto& [mark, kind] : group.marks) {
            std::optional<Roll> wanted;
            if (const auto* bracket = std::get_if<notation::arpeggiation::NonArpeggiate>(&kind)) {
                non_arpeggiate = true;
                (bracket->endpoint == notation::NonArpeggiateEndpoint::Top ? top : bottom) = true;
            } else if (std::holds_alternative<notation::arpeggiation::ArpeggiateDown>(kind)) {
                wanted = Roll::Down;
            } else {
                wanted = Roll::Up;
            }
            if (wanted) {
                if (direction && *direction != *wanted) {
                    run_.report(kFamily, "direction-conflict", source);
                    return std::nullopt;
                }
                direction = wanted;
            }
        }
        // Checked after the loop, so a direction conflict is reported ahead of an incomplete
        // bracket. A bracket with both ends gives None even if another mark asks for a roll: marks
        // of up, top and bottom leave the chord unrolled.
        if (non_arpeggiate) {
            if (top && bottom) {
                return Roll::None;
            }
            run_.report(kFamily, "incomplete-non-arpeggiate", source);
            return std::nullopt;
        }
        return direction.value_or(Roll::Up);
    }

    Realized<void> realize_group(const ArpeggioGroup& group, const std::vector<std::uint32_t>& memberships) {
        SourceId source = run_.entries[*group.members.begin()].note.source;
        if (!group.marks.empty()) {
            // The smallest mark source stands for the group in reports and in lineage, so the
            // choice does not depend on the order of the entries.
            source = std::ranges::min(group.marks | std::views::keys);
        }
        if (std::ranges::any_of(group.members, [&](std::size_t position) { return memberships[position] > 1; })) {
            run_.report(kFamily, "overlapping-numbered-groups", source);
            return {};
        }
        const auto roll = roll_of(group, source);
        // No direction has already been reported by roll_of; None is a valid request to strike the
        // notes together, so it needs no report.
        if (!roll || *roll == Roll::None) {
            return {};
        }
        std::vector<std::size_t> order(group.members.begin(), group.members.end());
        // Orders the members from the lowest sounding pitch up. Equal pitches are settled by
        // subgroup, group and source, which keeps the ranks repeatable.
        std::ranges::stable_sort(order, {}, [&](std::size_t position) {
            const PerformedNote& note = run_.entries[position].note;
            return std::tie(note.sounding_pitch, note.subgroup, note.group, note.source);
        });
        if (*roll == Roll::Down) {
            std::ranges::reverse(order);
        }
        std::vector<Ratio> starts;
        starts.reserve(order.size());
        for (std::size_t r = 0; r < order.size(); ++r) {
            const PerformedNote& note = run_.entries[order[r]].note;
            // Each note moves from its own start by its rank times the spread. With a spread of
            // 1/16 and three notes at 4, an upward roll starts them at 4, 4 1/16 and 4 1/8, lowest
            // first. All starts are worked out before any note changes, so one that would reach
            // its note's end or leave the occurrence stops the whole group untouched.
            const Ratio start = note.start + Ratio(static_cast<std::int64_t>(r), 1) * spread_;
            if (!(start < note.end) || !run_.starts_in_occurrence(note, start)) {
                run_.report(kFamily, "spread-exceeds-lifetime", source);
                return {};
            }
            starts.push_back(start);
        }
        // Re-timed members name the group in their lineage, which may change what they cost.
        std::uint64_t associations = totals_.source_associations;
        for (std::size_t r = 0; r < order.size(); ++r) {
            const RealizedEntry& member = run_.entries[order[r]];
            // The old cost is taken off before the new one, with the group's source named, is
            // added. The subtraction is capped because the total is unsigned.
            associations -= std::min(associations, entry_source_cost(member));
            associations = base::saturating_add(associations, entry_source_cost(member, source));
        }
        const RunningTotals counts{totals_.notes, totals_.tie_members,
                                   base::saturating_add<std::uint64_t>(order.size(), totals_.source_associations)};
        // Asked before any note is changed, so a refusal leaves the whole group as written.
        if (!TRY(run_.admit_counts(counts, source))) {
            return {};
        }
        for (std::size_t r = 0; r < order.size(); ++r) {
            PerformedNote& note = run_.entries[order[r]].note;
            note.start = starts[r];
            // The rank is stored with the note. The new origin also means that the entry no longer
            // counts as Written where origins are tested.
            note.lineage = {PerformanceNoteOrigin::Arpeggio, source, note.sounding_pitch, saturate32(r)};
        }
        totals_.source_associations = associations;
        return {};
    }

    RealizationRun& run_;
    Ratio spread_;
    std::map<GroupKey, ArpeggioGroup> groups_;
    RunningTotals totals_;
};

}  // namespace

Realized<void> realize_arpeggios(RealizationRun& run, Ratio spread) {
    return ArpeggioRealizer(run, spread).run();
}

}  // namespace stavel_performance::realization
