// The checks of the plan's notes: ids and order, lifetimes, occurrences and instruments, the route the normalized
// input gives each note, the written note it stands for, its tie members against the written chain, its
// nanosecond times, and at the end equality with the draft's notes.
#include <algorithm>

#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/plan/note_order.h"
#include "stavel/performance/plan/played_events.h"
#include "stavel/performance/validation/plan_checks.h"

namespace stavel_performance::validation {

namespace score = stavel_model::score;
namespace playback = stavel_model::playback;
using options::PlanInvariant;
using plan::PerformedNote;
using plan::PerformedTieMember;

namespace {

enum class TieEdge : std::uint8_t { Start, Stop };

/// Whether the written note has a tie of this edge that sounds on `pass`.
bool note_edge_applies(const score::Note& note, TieEdge edge, std::uint32_t pass) {
    // Playback ties, where there are any, replace the notated flags altogether: a note whose
    // playback ties hold just a Stop has no Start edge, even if ties.start is set.
    if (!note.playback.ties.empty()) {
        const auto type = edge == TieEdge::Start ? playback::PlaybackTieType::Start : playback::PlaybackTieType::Stop;
        return std::ranges::any_of(note.playback.ties, [&](const playback::PlaybackTie& tie) {
            // Stays empty when the tie names no passes, and authority_pass_matches takes that as
            // sounding on every pass.
            std::optional<SharedText> passes;
            if (tie.time_only) {
                passes = SharedText(*tie.time_only);
            }
            return tie.tie_type == type && authority_pass_matches(passes, pass);
        });
    }
    // The notated flags carry no pass, so they hold whichever pass is asked for.
    return edge == TieEdge::Start ? note.ties.start : note.ties.stop;
}

/// Whether the written note has no tie arriving at it on any pass.
bool has_no_tie_into(const score::Note& note) {
    // The tie's pass text is left out on purpose of the question: a Stop limited to pass 2 still
    // counts as a tie into the note when pass 1 is played.
    if (!note.playback.ties.empty()) {
        return std::ranges::none_of(note.playback.ties, [](const playback::PlaybackTie& tie) {
            return tie.tie_type == playback::PlaybackTieType::Stop;
        });
    }
    return !note.ties.stop;
}

// Positions on the plan's timeline in quarter notes, not offsets within the measure.
struct MemberTimes {
    Ratio start;
    Ratio end;
};

/// Where a written note sounds in an occurrence: moved by its attack and release offsets while that stays
/// playable, else as written.
MemberTimes expected_member_times(const navigation::MeasureOccurrence& occurrence, const NoteAuthority& note) {
    // Measure offsets are in whole notes and the timeline in quarters: in an occurrence starting
    // at 8, an onset of 1/4 sounds at 9, and an attack offset of -1/8 moves it to 8.5.
    const Ratio start = occurrence.start + quarters(note.measure_onset);
    const Ratio end = occurrence.start + quarters(note.measure_end);
    const Ratio moved_start = start + quarters(note.attack_offset);
    const Ratio moved_end = end + quarters(note.release_offset);
    // Both offsets are taken or both dropped. A note at the very start of its occurrence with a
    // negative attack would begin before it, so its release offset is ignored too. The moved end
    // may lie past the end of the occurrence.
    if (!(moved_start < occurrence.start) && moved_start < occurrence.end && moved_start < moved_end) {
        return {moved_start, moved_end};
    }
    return {start, end};
}

// Walks the notes once in plan order, carrying a cursor through the tie member list so that the
// runs of all notes together must cover it. It keeps references to the plan and the authority,
// which must outlive it.
class NoteChecks {
  public:
    NoteChecks(const plan::PerformancePlan& plan, const SourceAuthority& authority)
        : plan_(plan),
          authority_(authority),
          occurrences_(plan.occurrences.view()),
          clock_(tempo::PausedClock::prepare(plan.tempo_map, plan.pauses.view())) {}

    Checked run() {
        std::size_t cursor = 0;
        const auto notes = plan_.notes.view();
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (auto broken = check(notes, i, cursor)) {
                return broken;
            }
        }
        // Members left over after the last note belong to no run. No single note is at fault, so
        // the index given is the number of notes and no source is named.
        if (cursor != plan_.tie_members.size()) {
            return violation(PlanInvariant::TieArenaRange, notes.size());
        }
        return std::nullopt;
    }

  private:
    // The order of the tests matters: later steps index and dereference what earlier ones have
    // proved to be there, and the first broken rule is the one reported.
    Checked check(std::span<const PerformedNote> notes, std::size_t i, std::size_t& cursor) const {
        const PerformedNote& note = notes[i];
        const SourceId& source = note.source;
        const auto broken = [&](PlanInvariant invariant) { return violation(invariant, i, source); };
        if (note.id != base::saturating_cast<std::uint32_t>(i)) {
            return broken(PlanInvariant::DenseNoteId);
        }
        // Only a note that sorts before its neighbour fails; two that compare equal in this order
        // pass.
        if (i > 0 && plan::precedes_in_full_note_order(note, notes[i - 1])) {
            return broken(PlanInvariant::DeterministicNoteOrder);
        }
        if (!(note.start < note.end)) {
            return broken(PlanInvariant::PositiveNoteLifetime);
        }
        if (!(note.start_ns < note.end_ns)) {
            return broken(PlanInvariant::PositivePerformedLifetime);
        }
        // Must come before the occurrence is indexed just below.
        if (note.occurrence >= occurrences_.size()) {
            return broken(PlanInvariant::NoteOccurrenceReference);
        }
        const navigation::MeasureOccurrence& occurrence = occurrences_[note.occurrence];
        // The start has to lie inside the occurrence, but the end is not bounded by it, since a
        // tied note may sound on into later ones.
        if (note.start < occurrence.start || !(note.start < occurrence.end) || occurrence.measure != source.measure) {
            return broken(PlanInvariant::NoteOccurrenceOwnership);
        }
        if (note.part != source.part || note.part != note.instrument.part ||
            !find_instrument(authority_.instruments(), note.instrument)) {
            return broken(PlanInvariant::InstrumentReference);
        }
        // Two ways to fail: a null pointer means a position beyond the routes, an empty optional
        // means that no route was found for this note.
        const auto* route = authority_.route_of(i);
        if (!route || !*route) {
            return broken(PlanInvariant::SourceReference);
        }
        const AuthorityRouteToken& token = **route;
        const NoteAuthority* routed = authority_.route_note(token, source);
        const score::Note* written = source_note(authority_.score(), source);
        if (!routed || !written) {
            return broken(PlanInvariant::SourceReference);
        }
        // A note of any other origin is held to looser rules: its tie members must exist and be
        // placed, but its flags, nominal times and written chain are not compared.
        if (note.lineage.origin != plan::PerformanceNoteOrigin::Written) {
            const auto run = tie_run(note, cursor);
            if (!run) {
                return broken(PlanInvariant::TieArenaRange);
            }
            if (auto members = check_realized_members(note, *run, i)) {
                return members;
            }
        } else {
            // A written note is checked against its written note before its tie members are.
            if (auto flags = check_attack_flags(note, *written, i)) {
                return flags;
            }
            // The nominal start is compared with the written position after its attack offset. The
            // start actually played is checked against the occurrence and the clock instead.
            if (note.nominal_start != expected_member_times(occurrence, *routed).start) {
                return broken(PlanInvariant::SourceReference);
            }
            // Tested before the run is taken, so a note that was wrongly split off from its tie is
            // reported as that and not as a fault of its member range.
            if (continues_earlier_tie(token, *routed, occurrence)) {
                return broken(PlanInvariant::TieMemberOrder);
            }
            const auto run = tie_run(note, cursor);
            if (!run) {
                return broken(PlanInvariant::TieArenaRange);
            }
            if (auto members = check_written_members(note, *run, token, *routed, i)) {
                return members;
            }
        }
        // The nanosecond times are worked out again from the note's positions and must agree
        // exactly. The event class is passed because a note-on and a note-off at the same position
        // are separate questions to the clock.
        const auto start = clock_.time_at(note.start, plan::EventOrderClass::NoteOn);
        const auto end = clock_.time_at(note.end, plan::EventOrderClass::NoteOff);
        if (!start || !end || *start != note.start_ns || *end != note.end_ns) {
            return broken(PlanInvariant::TempoMapAuthority);
        }
        return std::nullopt;
    }

    /// The note's run of tie members when it follows the previous run without a gap.
    std::optional<std::span<const PerformedTieMember>> tie_run(const PerformedNote& note, std::size_t& cursor) const {
        // Summed in 64 bits, so that a start and a count that each fit 32 bits cannot wrap round
        // to a small end.
        const std::uint64_t end = std::uint64_t{note.tie_member_start} + note.tie_member_count;
        // With the cursor at 5, a run of 3 must start at 5 and moves the cursor to 8; a start of 6
        // would leave a gap and one of 4 would overlap. An empty run fails, which lets callers use
        // front() freely.
        if (note.tie_member_start != cursor || note.tie_member_count == 0 || end > plan_.tie_members.size()) {
            return std::nullopt;
        }
        // Moved on success alone, and by each note just once, because run() counts on it to end at
        // the size of the list.
        cursor = static_cast<std::size_t>(end);
        return plan_.tie_members.view().subspan(note.tie_member_start, note.tie_member_count);
    }

    // Asks that the run begins with the note's own source and that each member names a written
    // note of the same part, in an occurrence of its measure. Order, passes and tie edges are not
    // looked at.
    Checked check_realized_members(const PerformedNote& note, std::span<const PerformedTieMember> members,
                                   std::size_t i) const {
        if (members.front().source != note.source) {
            return violation(PlanInvariant::TieSourceOrigin, i, note.source);
        }
        for (const PerformedTieMember& member : members) {
            // The range test stands first because the next operand indexes the occurrences.
            const bool placed = member.occurrence < occurrences_.size() &&
                                occurrences_[member.occurrence].measure == member.source.measure &&
                                member.source.part == note.part && source_note(authority_.score(), member.source);
            if (!placed) {
                return violation(PlanInvariant::SourceReference, i, member.source);
            }
        }
        return std::nullopt;
    }

    // The articulations and the note's own staccato and accented fields may disagree, and then
    // either value is accepted: with no detaching articulation but staccato set, detached may be
    // true or false. Sustained has no such second source and must match the articulations.
    static Checked check_attack_flags(const PerformedNote& note, const score::Note& written, std::size_t i) {
        bool detached = false;
        bool accented = false;
        bool sustained = false;
        for (const auto& articulation : written.articulations) {
            switch (fingerprint::articulation_attack(fingerprint::articulation_number(articulation.kind))) {
                case fingerprint::ArticulationAttack::Detached:
                    detached = true;
                    break;
                case fingerprint::ArticulationAttack::Sustained:
                    sustained = true;
                    break;
                case fingerprint::ArticulationAttack::Accented:
                    accented = true;
                    break;
                case fingerprint::ArticulationAttack::Unchanged:
                    break;
            }
        }
        if ((note.detached != detached && note.detached != written.staccato) ||
            (note.accented != accented && note.accented != written.accented) || note.sustained != sustained) {
            return violation(PlanInvariant::SourceReference, i, note.source);
        }
        return std::nullopt;
    }

    /// The occurrence starting exactly at `start`, by bisection.
    const navigation::MeasureOccurrence* occurrence_starting_at(Ratio start) const {
        // Needs starts in rising order, which a list that passes validate_occurrences has. Since
        // those starts are all different, at most one occurrence can match.
        const auto found = std::ranges::lower_bound(occurrences_, start, {}, &navigation::MeasureOccurrence::start);
        return found != occurrences_.end() && found->start == start ? &*found : nullptr;
    }

    /// Whether two written notes of a chain are tied across from one occurrence into the other.
    bool tied_across(const NoteAuthority& earlier, const navigation::MeasureOccurrence& earlier_occurrence,
                     const NoteAuthority& later, const navigation::MeasureOccurrence& later_occurrence) const {
        // Four things must hold together: each note is played on the pass of its own occurrence,
        // and the tie leaves the first and arrives at the second on those same passes.
        const score::Note* first = source_note(authority_.score(), earlier.source);
        const score::Note* second = source_note(authority_.score(), later.source);
        return authority_pass_matches(earlier.passes, earlier_occurrence.pass) &&
               authority_pass_matches(later.passes, later_occurrence.pass) && first && second &&
               note_edge_applies(*first, TieEdge::Start, earlier_occurrence.pass) &&
               note_edge_applies(*second, TieEdge::Stop, later_occurrence.pass);
    }

    /// A note whose written note continues a tie that sounds into this occurrence should have been joined to the
    /// note before.
    bool continues_earlier_tie(const AuthorityRouteToken& token, const NoteAuthority& routed,
                               const navigation::MeasureOccurrence& occurrence) const {
        if (!routed.previous) {
            return false;
        }
        const NoteAuthority* predecessor = authority_.route_note(token, *routed.previous);
        // The link must agree from both sides: same chain, neighbouring positions, and a
        // predecessor whose next is this note. Otherwise there is no tie to have missed.
        if (!predecessor || predecessor->chain_key != routed.chain_key ||
            predecessor->position + 1 != routed.position || predecessor->next != routed.source) {
            return false;
        }
        // Finds where the predecessor's occurrence must start for its end to meet this onset. With
        // this occurrence at 8, an onset of 0 and a predecessor ending 4 quarters into its
        // measure, that is 8 + 0 - 4 = 4.
        const auto* before = occurrence_starting_at(occurrence.start + quarters(routed.measure_onset) -
                                                    quarters(predecessor->measure_end));
        // The index may be equal, as both notes can stand in the same measure.
        return before && before->measure == predecessor->source.measure && before->index <= occurrence.index &&
               tied_across(*predecessor, *before, routed, occurrence);
    }

    // The mirror of continues_earlier_tie, asked of a run's last member: true when the chain has a
    // next note that is played exactly where this one ends and is tied to it, so the run stopped
    // too soon.
    bool has_eligible_normalized_successor(const AuthorityRouteToken& token, const NoteAuthority& last,
                                           const navigation::MeasureOccurrence& occurrence) const {
        if (!last.next) {
            return false;
        }
        const NoteAuthority* successor = authority_.route_note(token, *last.next);
        if (!successor || successor->chain_key != last.chain_key || successor->position != last.position + 1 ||
            successor->previous != last.source) {
            return false;
        }
        // For an occurrence at 4, a last note ending 4 quarters in and a successor at onset 0, the
        // successor's occurrence must start at 4 + 4 - 0 = 8.
        const auto* after =
            occurrence_starting_at(occurrence.start + quarters(last.measure_end) - quarters(successor->measure_onset));
        return after && after->measure == successor->source.measure && after->index >= occurrence.index &&
               tied_across(last, occurrence, *successor, *after);
    }

    // Follows the run member by member, testing each against its own written note and against the
    // member before, and works out along the way where the whole tied note should be released.
    Checked check_written_members(const PerformedNote& note, std::span<const PerformedTieMember> members,
                                  const AuthorityRouteToken& token, const NoteAuthority& routed, std::size_t i) const {
        if (members.front().source != note.source) {
            return violation(PlanInvariant::TieSourceOrigin, i, note.source);
        }
        // Kept as a pair: the authority gives the written links of the member before, and the
        // plan's member gives the occurrence in which it was played.
        const NoteAuthority* previous = nullptr;
        const PerformedTieMember* previous_member = nullptr;
        Ratio release;
        for (std::size_t j = 0; j < members.size(); ++j) {
            const PerformedTieMember& member = members[j];
            const auto broken = [&](PlanInvariant invariant) { return violation(invariant, i, member.source); };
            if (member.occurrence >= occurrences_.size() ||
                occurrences_[member.occurrence].measure != member.source.measure || member.source.part != note.part) {
                return broken(PlanInvariant::SourceOccurrenceOwnership);
            }
            const navigation::MeasureOccurrence& occurrence = occurrences_[member.occurrence];
            // The first member shares the note's source, so the authority already looked up for
            // the note serves.
            const NoteAuthority* authority = j == 0 ? &routed : authority_.route_note(token, member.source);
            if (!authority || authority->source != member.source) {
                return broken(PlanInvariant::SourceReference);
            }
            const auto entries = authority_.entries_for(member.source);
            // One source can have entries of several kinds, so a written note is looked for among
            // them.
            const bool written = std::ranges::any_of(entries, [](const AuthorityEntry& entry) {
                return std::holds_alternative<authority::Note>(entry.kind);
            });
            if (!written || authority->part != note.part) {
                return broken(PlanInvariant::SourceReference);
            }
            // Occurrence first, then source, must rise strictly, so a repeated member fails as
            // well as one out of order.
            if (previous_member && !(std::tie(previous_member->occurrence, previous_member->source) <
                                     std::tie(member.occurrence, member.source))) {
                return broken(PlanInvariant::TieMemberOrder);
            }
            if (!authority_pass_matches(authority->passes, occurrence.pass)) {
                return broken(PlanInvariant::SourceReference);
            }
            if (previous && !follows(*previous, occurrences_[previous_member->occurrence], *authority, occurrence)) {
                return broken(PlanInvariant::TieMemberOrder);
            }
            const Ratio expected_end = expected_member_times(occurrence, *authority).end;
            const Ratio written_end = occurrence.start + quarters(authority->measure_end);
            // The last member that ends after the note's start sets the release. With a start at
            // 4, a moved end of 3.5 and a written end of 4.5, the written 4.5 is used. A later
            // member that ends by the start either way leaves the release as it was, while the
            // first sets one in any case.
            if (note.start < expected_end) {
                release = expected_end;
            } else if (note.start < written_end) {
                release = written_end;
            } else if (j == 0) {
                release = expected_end;
            }
            previous = authority;
            previous_member = &member;
        }
        // The run is not empty, so both pointers are set by now.
        if (has_eligible_normalized_successor(token, *previous, occurrences_[previous_member->occurrence])) {
            return violation(PlanInvariant::TieMemberOrder, i, previous->source);
        }
        if (note.nominal_end != release) {
            return violation(PlanInvariant::SourceReference, i, note.source);
        }
        return std::nullopt;
    }

    /// Whether `current` follows `previous` in the written chain, tied on the passes played. A note that names no
    /// predecessor takes up whichever tie is open where it starts: the note of a second ending continues a tie
    /// whose written chain goes on into the first ending, which that pass skips.
    bool follows(const NoteAuthority& previous, const navigation::MeasureOccurrence& previous_occurrence,
                 const NoteAuthority& current, const navigation::MeasureOccurrence& occurrence) const {
        // Either the chain names this note as next, and then the link back, the chain and the
        // position must all agree, or it does not, and then the note may not name another
        // predecessor.
        const bool written_successor = previous.next && *previous.next == current.source;
        if (written_successor) {
            if (current.previous != previous.source || previous.chain_key != current.chain_key ||
                current.position != previous.position + 1) {
                return false;
            }
        } else if (current.previous) {
            return false;
        }
        // Whether a chain has several members must agree between the two notes, except when the
        // tie leaves its written chain: a held note of a longer chain may go on into a note that
        // is alone in its own.
        const bool taken_up_past_its_chain = previous.next && !written_successor;
        if (!taken_up_past_its_chain && previous.tie_continuation != current.tie_continuation) {
            return false;
        }
        const Ratio start = occurrence.start + quarters(current.measure_onset);
        const Ratio previous_end = previous_occurrence.start + quarters(previous.measure_end);
        const score::Note* first = source_note(authority_.score(), previous.source);
        const score::Note* second = source_note(authority_.score(), current.source);
        // The two notes must meet exactly, without gap or overlap, and the tie must leave the
        // first on the pass it was played.
        if (start != previous_end || !first || !second ||
            !note_edge_applies(*first, TieEdge::Start, previous_occurrence.pass)) {
            return false;
        }
        // A note opening a measure reached by a jump forward takes up the tie held into the jump even though no
        // tie is written into it.
        const bool held_over_jump = start == occurrence.start && !current.previous && has_no_tie_into(*second) &&
                                    plan::entered_by_forward_jump(occurrences_, occurrence);
        return held_over_jump || note_edge_applies(*second, TieEdge::Stop, occurrence.pass);
    }

    const plan::PerformancePlan& plan_;
    const SourceAuthority& authority_;
    // A view into the plan's own list, indexed by the occurrence numbers that notes and members
    // carry.
    std::span<const navigation::MeasureOccurrence> occurrences_;
    tempo::PausedClock clock_;
};

}  // namespace

Checked validate_notes(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    return NoteChecks(plan, authority).run();
}

// The last word on the notes: the rules above accept several forms in places, such as either
// staccato value, while here the plan must equal the draft in each note and tie member.
Checked validate_expected_notes(const plan::PerformancePlan& plan, std::span<const PerformedNote> draft_notes,
                                std::span<const PerformedTieMember> draft_tie_members) {
    const auto notes = plan.notes.view();
    const auto members = plan.tie_members.view();
    const bool same = notes.size() == draft_notes.size() && std::ranges::equal(notes, draft_notes) &&
                      members.size() == draft_tie_members.size() && std::ranges::equal(members, draft_tie_members);
    if (same) {
        return std::nullopt;
    }
    // Stops at the first difference or at the end of the shorter list. With 5 plan notes that
    // match the first 5 of 7 in the draft, the index is 5 and the source comes from the draft. If
    // only the tie members differ, the index is the number of notes and no source is given.
    const auto [differs, _] = std::ranges::mismatch(notes, draft_notes);
    const std::size_t at = static_cast<std::size_t>(differs - notes.begin());
    std::optional<SourceId> source;
    if (at < notes.size()) {
        source = notes[at].source;
    } else if (at < draft_notes.size()) {
        source = draft_notes[at].source;
    }
    return violation(PlanInvariant::SourceReference, at, source);
}

}  // namespace stavel_performance::validation
