/*
 * Turns the written members of a score into performed notes by walking the play order occurrence
 * by occurrence and joining tied members into one note. A rehearsal without limits first fixes
 * where each joined note would end, so chains of members can be ranked before notes exist. An
 * occurrence then selects, admits and builds its chains, with open ties carrying notes from one
 * occurrence to the next through builder indices. Finished notes are optionally shaped, sorted and
 * numbered, and a last walk lists the members behind them. The steps share the builders, open ties
 * and budget counters, so their order in `run` matters.
 */
#include "stavel/performance/plan/note_materialization.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/plan/note_order.h"
#include "stavel/performance/plan/open_tie_index.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
namespace notation = stavel_model::notation;
using stavel_model::identity::ComponentKind;

namespace {

/// The codes of the note stage's findings.

constexpr std::uint8_t kBreathMark = fingerprint::kArticulationNumber<stavel_model::notation::articulation::BreathMark>;
// Together with the breath mark this is what `is_break` tests; such marks are gathered from the
// whole tied note, not from one end of it.
constexpr std::uint8_t kCaesura = fingerprint::kArticulationNumber<stavel_model::notation::articulation::Caesura>;

/// Length and velocity factors of articulation shaping, by articulation number.
constexpr Ratio kLengthFactor[] = {{1, 1}, {1, 1}, {1, 2}, {1, 1}, {3, 4}, {1, 4}, {1, 4}, {1, 1}, {1, 1}, {1, 1}};
// Entries of 1/1 are neutral. Shaping takes the largest velocity factor and the smallest length
// factor among a note's articulations, so factors do not multiply.
constexpr Ratio kVelocityFactor[] = {{9, 8}, {17, 16}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {5, 4}, {1, 1}, {1, 1}};

// Values above the 32-bit maximum become that maximum instead of wrapping to a small number.
std::uint32_t clamp32(std::uint64_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

// Keeps a high-water mark: a smaller value leaves the peak as it was.
void raise(std::uint32_t& peak, std::uint64_t value) {
    peak = std::max(peak, clamp32(value));
}

// Stops at the 64-bit maximum, which lets `check_index_entries` treat that value as a count that
// can no longer be trusted to be exact.
void count(std::uint64_t& counter) {
    counter = base::saturating_add<std::uint64_t>(counter, 1);
}

// The route separates chains whose order keys are equal and is part of the key by which finished
// notes are found again, so both uses must build it here.
NormalizedChainRoute route_of(const WrittenMember& written) {
    return {written.note_index, written.note.instrument, written.note.pitch,
            static_cast<std::uint8_t>(written.note.doubled ? 1 : 0)};
}

/// Whether a member's tie programs (a range of the pass programs) are written, and whether one plays on the pass.
std::pair<bool, bool> programs_on_pass(const NormalizedPerformance& normalized, ListRange range, std::uint32_t pass) {
    // The range is cut to the stored programs, so a start past the end reads as no programs. With
    // 6 programs, start 5 and count 3, `first` is 5 and `last` is min(8, 6) = 6, which leaves one
    // program to test.
    const auto programs = normalized.pass_programs.view();
    const std::size_t first = std::min<std::size_t>(range.start, programs.size());
    const std::size_t last = std::min<std::size_t>(first + range.count, programs.size());
    bool accepts = false;
    for (std::size_t p = first; p < last && !accepts; ++p) {
        accepts = normalized.program_matches(programs[p], pass);
    }
    // An empty range gives {false, false}. {true, false} means that a tie is written but stays
    // silent on this pass, a difference `build_member` needs for its notice.
    return {last > first, accepts};
}

bool is_break(std::uint8_t kind) {
    return kind == kBreathMark || kind == kCaesura;
}

struct ArticulationFlags {
    bool detached = false;
    bool accented = false;
    bool sustained = false;
};

// The flags accumulate over the list, so one note can be detached and accented at once; an empty
// list leaves all three false.
ArticulationFlags flags_of(const std::vector<PerformedArticulation>& articulations) {
    ArticulationFlags flags;
    for (const PerformedArticulation& articulation : articulations) {
        const fingerprint::ArticulationAttack attack = fingerprint::articulation_attack(articulation.kind.kind);
        flags.detached = flags.detached || attack == fingerprint::ArticulationAttack::Detached;
        flags.accented = flags.accented || attack == fingerprint::ArticulationAttack::Accented;
        flags.sustained = flags.sustained || attack == fingerprint::ArticulationAttack::Sustained;
    }
    return flags;
}

/// A note under construction.
struct NoteBuilder {
    // Belongs to the latest member: `extend` overwrites it, even with an empty value.
    std::optional<Ratio> release_velocity;
    // Taken from the first member and left alone by `extend`, because the attack happens there.
    std::vector<PerformedArticulation> accent_articulations;
    // Replaced at each join, so it describes the last member, where the note is released.
    std::vector<PerformedArticulation> length_articulations;
    // Collected over the joined members, as are the fermatas, since a break or hold on a middle
    // member still counts.
    std::vector<PerformedArticulation> break_articulations;
    std::vector<PerformedFermata> fermatas;
    NormalizedChainRoute route;
    InstrumentId instrument;
    SoundingPitch pitch;
    std::uint32_t part = 0;
    std::uint8_t subgroup = 1;
    std::uint8_t group = 1;
    SourceId first_source;
    SourceId last_source;
    // Fixed when the note starts. The checks on `end` compare against it to keep the note's length
    // positive.
    Ratio start;
    Ratio end;
    // The sounding onset of the first member, then the written onset of whichever member joined
    // last. Length shaping starts measuring here.
    Ratio last_onset;
    Ratio last_written_end;
    Ratio velocity;
    // The occurrence in which the note started. It stays the same when later occurrences extend
    // the note, because it is part of the note's identity.
    std::uint32_t occurrence = 0;
    // Starts at one for the member that opens the note; `tie_member_lists` later checks its own
    // list against this count.
    std::uint32_t member_count = 1;
    std::uint32_t last_pass = 1;
    ArticulationFlags flags;

    // Must stay comparable with the keys made in `materialize_occurrence`, which rank chains
    // before their notes are built.
    [[nodiscard]] NoteOrderKey order_key() const {
        return {start, end, part, instrument, pitch, occurrence, first_source};
    }
};

/// A note's end when a member joins it: the member's sounding end if the note starts before it, else its written end
/// if the note starts before that, else the note keeps its end.
enum class JoinedEnd : std::uint8_t { Sounding, Written, Kept };

// For a note starting at 4, a sounding end of 6 gives `Sounding`; a sounding end of 3 with a
// written end of 5 gives `Written`; two ends at or before 4 give `Kept`. The comparisons are
// strict, so an end equal to the start is not accepted.
JoinedEnd joined_end(Ratio note_start, const PreparedMember& member) {
    if (note_start < member.sounding_end) {
        return JoinedEnd::Sounding;
    }
    return note_start < member.written_end ? JoinedEnd::Written : JoinedEnd::Kept;
}

/// What the route order index knows of one member: the final end of the note it will sound in.
struct RouteOrderTerminal {
    // Holds the member's own sounding end until the rehearsal is over, then the end of its whole
    // group.
    Ratio end;
    std::uint32_t occurrence = 0;
    std::uint32_t member = 0;
    // Index into the temporary groups of `build_route_order`; it has no use once the ends are
    // filled in.
    std::uint32_t group = 0;
};

using ChainOrderKey = NoteOrderKey;

/// A run of members of one chain row that join into one note within one occurrence.
struct ChainSummary {
    // A copy, so the summary outlives the chain buffer it was made from. The other members are not
    // stored but read again from the row in `build_chain`.
    PreparedMember first;
    std::uint32_t member_count = 0;
    std::uint32_t last_member = 0;  ///< the last member's id
    std::uint32_t row_start = 0;    ///< the chain row, in `chain_row_member_ids`
    std::uint32_t row_count = 0;
};

/// A chain shed from the selection that continued a note: it is refused like any other.
struct ShedContinuation {
    // Compared with the selection's keys afterwards to tell whether the chain was shed after all.
    std::pair<ChainOrderKey, NormalizedChainRoute> key;
    // The tie key, predecessor and onset are what `drop_continued` needs to find the continued
    // note once the summary is gone.
    AcousticTieKey tie;
    std::optional<SourceId> predecessor;
    Ratio onset;
};

class NoteMaterializer {
  public:
    // Stores references to its arguments, so they must outlive the object. One object serves one
    // run, because builders, counters and the refusal latch are not reset.
    NoteMaterializer(const PreparedInputIndex& input, const navigation::PlayOrder& play_order,
                     const DynamicsIndex& dynamics, const std::set<InstrumentId>& retained,
                     const options::ResolvedPerformanceOptions& options, PlanUsage& usage,
                     DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger)
        : input_(input),
          normalized_(input.normalized()),
          order_(play_order),
          dynamics_(dynamics),
          retained_(retained),
          options_(options),
          limits_(options.resource_limits),
          usage_(usage),
          diagnostics_(diagnostics),
          ledger_(ledger) {}

    // The index check comes first so that an oversized input fails before notes are built, and the
    // route order must exist before the first occurrence ranks its chains. Shaping precedes
    // sorting because it pairs `notes[i]` with `order[i]`; the member lists come last because they
    // refer to final note positions.
    base::Result<MaterializedNotes, options::PerformanceCompileError> run() {
        TRY(check_index_entries());
        build_route_order();
        for (const navigation::MeasureOccurrence& occurrence : order_.occurrences) {
            // Occurrences that are not genuine are skipped here and in `walk_candidates`; the
            // walks must agree on this or their joins would differ.
            if (is_genuine(order_, occurrence)) {
                materialize_occurrence(occurrence);
            }
        }
        report_open_ties();
        std::vector<std::size_t> order = final_builder_order();
        std::vector<PerformedNote> notes;
        std::vector<NormalizedChainRoute> routes;
        notes.reserve(order.size());
        routes.reserve(order.size());
        for (std::size_t b : order) {
            // Moves the lists out of the builder. Its plain fields stay usable, and shaping still
            // reads `last_onset` from it.
            notes.push_back(performed_note(builders_[b]));
            routes.push_back(builders_[b].route);
        }
        report_resources();
        if (options_.articulation_shaping) {
            shape_articulations(notes, order);
        }
        // Sorting again is needed because shaping can change ends. The routes move along, since
        // the lookup pairs the two vectors by index.
        sort_notes(notes, routes);
        const auto lookup = TRY(note_lookup(notes, routes));
        std::vector<PerformedTieMember> tie_members = TRY(tie_member_lists(notes, lookup));
        return MaterializedNotes{std::move(notes), std::move(tie_members)};
    }

  private:
    using NoteKey = std::tuple<std::uint32_t, SourceId, NormalizedChainRoute>;

    /// Calls `visit(occurrence, written member)` for every candidate of the whole play order.
    template <class Visit>
    void walk_candidates(std::uint64_t& structural, Visit visit) const {
        // The fixed order of occurrences, lanes and member ids matters: both callers that join
        // ties depend on a member being met before the one that continues it.
        for (const navigation::MeasureOccurrence& occurrence : order_.occurrences) {
            if (!is_genuine(order_, occurrence)) {
                continue;
            }
            for (const navigation::MeasureLane& lane : order_.lanes_of(occurrence.measure)) {
                for (std::uint32_t id : normalized_.member_ids_for(lane.part, lane.measure)) {
                    const auto written = input_.written_member(id);
                    if (!written) {
                        continue;
                    }
                    // Counted before the candidate rules, so the figure also includes members that
                    // do not play on this pass.
                    count(structural);
                    // The visitor still has to place the member, which can fail, so a visit is not
                    // yet a sounding note.
                    if (plays(*written, occurrence)) {
                        visit(occurrence, *written);
                    }
                }
            }
        }
    }

    /// Places a member in an occurrence. A member that opens a measure reached by a jump forward (a later ending,
    /// a coda) and has no tie written into it still takes up a tie held into that jump: a score writes the tie into
    /// the measure that follows in writing, the first ending, and a player holds the note into the second as well.
    std::optional<PreparedMember> place(const WrittenMember& written, const navigation::MeasureOccurrence& occurrence,
                                        DiagnosticCollector* diagnostics) const {
        // Callers pass a null collector when they repeat a placement, so that a finding is not
        // raised again for the same member and occurrence.
        auto member = prepare_occurrence_member(normalized_, written, occurrence, diagnostics);
        // The onset must equal the occurrence's start exactly; a member later in the measure does
        // not take up the held tie.
        if (member && !member->has_incoming && member->written_onset == occurrence.start &&
            entered_by_forward_jump(order_.occurrences.view(), occurrence)) {
            // `has_incoming` stays false on purpose: if no tie turns out to be open, the member
            // simply starts a note and `build_member` raises no notice about a missing
            // continuation.
            member->incoming_accepts = true;
        }
        return member;
    }

    /// The candidate rules beyond the structure: a kept instrument, and the member's own pass list.
    bool plays(const WrittenMember& written, const navigation::MeasureOccurrence& occurrence) const {
        // The set test comes first, and the program is looked up by the member's position in the
        // normalized arrays.
        return retained_.contains(written.note.instrument) &&
               normalized_.program_matches(normalized_.member_programs[written.member.position].program,
                                           occurrence.pass);
    }

    // Counts the members that can be placed and fails the compile if their index entries exceed
    // the limit, unlike the note and tie limits, which shorten the result and report it.
    base::Result<void, options::PerformanceCompileError> check_index_entries() {
        std::uint64_t placed = 0;
        walk_candidates(usage_.index_check_members_seen,
                        [&](const navigation::MeasureOccurrence& occurrence, const WrittenMember& written) {
                            if (place(written, occurrence, nullptr)) {
                                count(placed);
                            }
                        });
        // A counter at its maximum may have saturated, so the true number is unknown and an
        // accounting error is returned in place of a limit error.
        if (placed == UINT64_MAX) {
            return base::fail(options::PerformanceCompileError{
                options::compile_error::PlanAccountingOverflow{PlanResource::IndexEntries}});
        }
        // A placed member is charged two entries: 600 members request 1200, which fails under a
        // limit of 1000 and passes under one of 1200.
        const std::uint64_t requested = base::saturating_mul<std::uint64_t>(placed, 2);
        // Stored before the comparison, so the usage figures show the request even when it is
        // refused.
        usage_.note_index_entries = requested;
        if (requested > limits_.max_index_entries) {
            return base::fail(
                options::resource_limit_error(PlanResource::IndexEntries, limits_.max_index_entries, requested));
        }
        return {};
    }

    /// The final end of every member's note as it would be joined without any limit, so that chains can be
    /// ordered by the note order before any note exists.
    void build_route_order() {
        // The two times that `joined_end` and its result need; a group stands for one note of the
        // rehearsal.
        struct Group {
            Ratio start;
            Ratio end;
        };
        std::vector<Group> groups;
        // A separate index keeps the rehearsal from leaving ties in `ties_`, which must be empty
        // when building begins.
        OpenTieIndex open;
        walk_candidates(usage_.route_order_members_seen, [&](const navigation::MeasureOccurrence& occurrence,
                                                             const WrittenMember& written) {
            const auto member = place(written, occurrence, nullptr);
            if (!member) {
                return;
            }
            const AcousticTieKey key = AcousticTieKey::of(written.note);
            std::optional<std::size_t> group;
            if (member->incoming_accepts) {
                // Without a usage argument, this take is not charged to the plan's figures; the
                // one in `build_member` is.
                group = open.take(key, written.predecessor, member->written_onset, nullptr);
            }
            if (group) {
                Group& joined = groups[*group];
                // Uses the same rule as `extend`, so that the predicted end agrees with the end
                // the note gets when nothing is refused.
                switch (joined_end(joined.start, *member)) {
                    case JoinedEnd::Sounding:
                        joined.end = member->sounding_end;
                        break;
                    case JoinedEnd::Written:
                        joined.end = member->written_end;
                        break;
                    case JoinedEnd::Kept:
                        break;
                }
            } else {
                // Without an open tie to take, the member starts a group, even if it was written
                // as a continuation.
                group = groups.size();
                groups.push_back({member->sounding_onset, member->sounding_end});
            }
            terminals_.push_back({member->sounding_end, occurrence.index, written.member.position, clamp32(*group)});
            count(usage_.route_order_terminals);
            // Registered after the member has joined, under its written end, where the next
            // member's written onset has to match.
            if (member->outgoing_accepts) {
                open.register_open(key, member->written_end, written.member.source, *group);
            }
        });
        // Earlier members learn their note's end only after the walk. Three tied members ending at
        // 1, 2 and 3 first hold those values, then all hold 3.
        for (RouteOrderTerminal& terminal : terminals_) {
            terminal.end = groups[terminal.group].end;
        }
        // `terminal_end` searches by this same pair, so the two projections must change together.
        std::ranges::sort(terminals_, {},
                          [](const RouteOrderTerminal& t) { return std::pair(t.occurrence, t.member); });
    }

    std::optional<Ratio> terminal_end(std::uint32_t occurrence, std::uint32_t member) const {
        // A lower bound can land on the next larger pair, so both parts are compared before the
        // end is used. A pair without a terminal gives no value, and the caller falls back to the
        // sounding end.
        const auto found =
            std::ranges::lower_bound(terminals_, std::pair(occurrence, member), {},
                                     [](const RouteOrderTerminal& t) { return std::pair(t.occurrence, t.member); });
        if (found == terminals_.end() || found->occurrence != occurrence || found->member != member) {
            return std::nullopt;
        }
        return found->end;
    }

    // Dropped builders stay in the vector until `compact` so that indices remain valid, and
    // therefore have to be subtracted here.
    [[nodiscard]] std::uint64_t live_notes() const { return builders_.size() - dropped_count_; }

    /// The chains an occurrence may still admit, plus one so that admission sees that more existed.
    std::uint64_t selection_limit() const {
        // A built member uses up one tie member and one source association, so the smaller limit
        // governs both.
        const std::uint64_t member_budget = std::min(limits_.max_tie_members, limits_.max_source_associations);
        const std::uint64_t members_left = member_budget - std::min(member_budget, live_tie_members_);
        // An open tie adds room because a chain that continues a note needs no new slot. With 100
        // notes allowed, 98 live and 3 ties open, 5 chains may fit; with 10 members left, the
        // limit is min(10, 5) + 1 = 6.
        const std::uint64_t notes_left = base::saturating_add<std::uint64_t>(
            limits_.max_notes - std::min<std::uint64_t>(limits_.max_notes, live_notes()), ties_.open_count());
        return base::saturating_add<std::uint64_t>(std::min(members_left, notes_left), 1);
    }

    /// Per occurrence: which notes the chains already claimed, and how far each tie queue was read.
    struct Claims {
        // Prevents two chains of the occurrence from being ranked as continuations of the same
        // note.
        std::set<std::size_t> notes;
        // One cursor per tie queue, so a later chain goes on reading where the previous one
        // stopped and does not rescan claimed entries.
        std::map<std::pair<AcousticTieKey, Ratio>, std::size_t> cursors;
    };

    // Predicts which open note a chain will continue, without taking the tie. The tie has to stay
    // open, because the chain may yet be refused and `build_member` or `drop_continued` takes it
    // later.
    std::optional<std::size_t> claim(const PreparedMember& first, Claims& claims) const {
        const AcousticTieKey key = AcousticTieKey::of(first.written.note);
        if (first.written.predecessor) {
            const auto note = ties_.open_for(key, first.written_onset, *first.written.predecessor);
            // A failed insert means another chain has claimed the note; this one is then ranked as
            // if it started a note.
            if (note && claims.notes.insert(*note).second) {
                return note;
            }
            return std::nullopt;
        }
        const auto* queue = ties_.queue(key, first.written_onset);
        if (!queue) {
            return std::nullopt;
        }
        // A queue seen for the first time gets a cursor of zero from the map.
        std::size_t& cursor = claims.cursors[{key, first.written_onset}];
        while (cursor < queue->size()) {
            const auto& [source, note] = (*queue)[cursor++];
            // A queue entry can be stale, so it counts only while its source still leads to the
            // same open note. Rejected entries are passed for good because the cursor has already
            // advanced.
            if (ties_.open_for(key, first.written_onset, source) == note && claims.notes.insert(note).second) {
                return note;
            }
        }
        return std::nullopt;
    }

    // Works in two phases: the rows are first cut into chains and ranked without changing notes,
    // then the ranked chains are admitted. Admitting while scanning would give scarce budget to
    // whichever row came first.
    void materialize_occurrence(const navigation::MeasureOccurrence& occurrence) {
        // Computed once, before building changes the counters it depends on.
        const std::uint64_t limit = selection_limit();
        // The map's order is the admission order, and its last entry is the first to be shed.
        std::map<std::pair<ChainOrderKey, NormalizedChainRoute>, ChainSummary> selection;
        std::vector<ShedContinuation> shed;
        Claims claims;

        const auto summarize = [&](std::vector<PreparedMember>& chain, std::uint32_t row_start,
                                   std::uint32_t row_count) {
            // The closing call after a row may find nothing collected, for instance when no member
            // of the row plays on this pass.
            if (chain.empty()) {
                return;
            }
            count(usage_.chains_summarized);
            raise(usage_.live_tie_members_peak, base::saturating_add<std::uint64_t>(live_tie_members_, 1));
            const PreparedMember& first = chain.front();
            const std::optional<std::size_t> claimed = first.incoming_accepts ? claim(first, claims) : std::nullopt;
            // The rehearsed end covers members in later occurrences too, so a long tied note ranks
            // by its full extent and not by the part in this measure.
            const Ratio final_end =
                terminal_end(occurrence.index, first.written.member.position).value_or(first.sounding_end);
            ChainOrderKey order_key;
            if (claimed) {
                const NoteBuilder& note = builders_[*claimed];
                // Takes the rehearsed end if it lies after the note's start, else the note's
                // current end if that does. For a note from 2 to 5, a final end of 8 gives 8,
                // while a final end of 1 gives 5.
                const Ratio end = note.start < final_end ? final_end : note.start < note.end ? note.end : final_end;
                // A continuation is ranked under the identity of its note: a note begun at 2 and
                // continued at 4 keeps the start 2 in its key.
                order_key = {note.start,       end, note.part, note.instrument, note.pitch, note.occurrence,
                             note.first_source};
            } else {
                const NormalizedNote& note = first.written.note;
                order_key = {first.sounding_onset, final_end,        note.part_index, note.instrument,
                             note.pitch,           occurrence.index, note.source};
            }
            std::pair key{std::move(order_key), route_of(first.written)};
            // Made before the key is moved and the chain cleared, since `first` refers into the
            // chain.
            const ChainSummary summary{first, clamp32(chain.size()), chain.back().written.member.position, row_start,
                                       row_count};
            // Noted for each claimed chain in advance, because a later arrival may still push it
            // out of the selection. Those that remain selected are removed from this list
            // afterwards.
            if (claimed) {
                shed.push_back(
                    {key, AcousticTieKey::of(first.written.note), first.written.predecessor, first.written_onset});
            }
            // An equal key already in the map keeps its summary, as `emplace` does not overwrite.
            selection.emplace(std::move(key), summary);
            raise(usage_.chain_selection_peak, selection.size());
            // Sheds the highest key as soon as the limit is passed, which bounds the map's size.
            // With a limit of 6, the seventh chain pushes out whichever of the seven ranks last.
            // The limit is at least one, so a last entry exists.
            if (selection.size() > limit) {
                selection.erase(std::prev(selection.end()));
                truncated_ = true;
            }
            // Empties the caller's buffer, so the next run of the same row starts fresh.
            chain.clear();
        };

        for (const navigation::MeasureLane& lane : order_.lanes_of(occurrence.measure)) {
            for (const NormalizedChainRowRef& row : chain_rows_of(lane.part, lane.measure)) {
                std::vector<PreparedMember> chain;
                for (std::uint32_t id : row_members(row)) {
                    const auto written = input_.written_member(id);
                    if (!written) {
                        continue;
                    }
                    count(usage_.chain_members_seen);
                    if (!plays(*written, occurrence)) {
                        continue;
                    }
                    // Counted before the placement itself, so members that `place` turns down are
                    // included.
                    count(usage_.chain_members_placed);
                    // The collector is passed here because this is the first placement of the
                    // member in the building phase; `build_chain` repeats it silently.
                    auto member = place(*written, occurrence, &diagnostics_);
                    if (!member) {
                        continue;
                    }
                    // A member that does not continue the previous one closes the run, so one row
                    // can yield several chains.
                    if (!chain.empty() && !continues(chain.back(), *member)) {
                        summarize(chain, row.start, row.count);
                    }
                    chain.push_back(*member);
                }
                // The last run of the row has no following member to close it.
                summarize(chain, row.start, row.count);
            }
        }

        // Runs in key order, so when room is short the lower keys get it.
        for (const auto& [key, summary] : selection) {
            admit(key, summary, occurrence);
        }
        // A continuation shed from the selection is refused too: its note is dropped whole rather than left
        // without the members that were to follow.
        std::erase_if(shed, [&](const ShedContinuation& chain) { return selection.contains(chain.key); });
        // Dropping takes ties, and a tie without a named predecessor can depend on the order of
        // the takes, so the refused chains are handled in note order.
        std::ranges::sort(shed, {}, &ShedContinuation::key);
        for (const ShedContinuation& chain : shed) {
            drop_continued(chain.tie, chain.predecessor, chain.onset);
        }
        // Waits until building and dropping are done, because both use builder indices that this
        // step renumbers.
        compact();
    }

    /// Consecutive placed members of a chain row join while the tie between them plays on this pass.
    static bool continues(const PreparedMember& previous, const PreparedMember& current) {
        // Both sides of the tie must play, and the acoustic keys must agree. The written times
        // must meet exactly: a member ending at 3/2 is continued at 3/2, not at 7/4. A named
        // predecessor must also be the previous member.
        return previous.outgoing_accepts && current.incoming_accepts &&
               AcousticTieKey::of(previous.written.note) == AcousticTieKey::of(current.written.note) &&
               current.written_onset == previous.written_end &&
               (!current.written.predecessor || *current.written.predecessor == previous.written.member.source);
    }

    std::span<const NormalizedChainRowRef> chain_rows_of(std::uint32_t part, std::uint32_t measure) const {
        const auto rows = normalized_.chain_rows.view();
        const auto key = [](const NormalizedChainRowRef& row) { return std::pair(row.part, row.measure); };
        const auto query = std::pair(part, measure);
        // Two binary searches find the run of rows with this part and measure, which requires the
        // rows to be sorted by that pair. No match gives an empty span.
        const auto first = std::ranges::lower_bound(rows, query, {}, key);
        const auto last = std::ranges::upper_bound(first, rows.end(), query, {}, key);
        return {first, last};
    }

    std::span<const std::uint32_t> row_members(const NormalizedChainRowRef& row) const {
        const auto ids = normalized_.chain_row_member_ids.view();
        // Start and count are cut to the stored ids: start 10 with count 4 among 12 ids yields two
        // ids, and a start past the end yields none.
        const std::size_t first = std::min<std::size_t>(row.start, ids.size());
        return ids.subspan(first, std::min<std::size_t>(row.count, ids.size() - first));
    }

    void drop(std::size_t note) {
        // A second drop of the same note would subtract its members twice.
        if (dropped_[note]) {
            return;
        }
        dropped_[note] = true;
        ++dropped_count_;
        // Returns the note's members to the budget, including those built in earlier occurrences;
        // the minimum keeps the unsigned counter from wrapping below zero.
        live_tie_members_ -= std::min<std::uint64_t>(live_tie_members_, builders_[note].member_count);
    }

    /// A refused chain that continues a note takes that note's tie and drops the note whole.
    void drop_continued(const AcousticTieKey& key, const std::optional<SourceId>& predecessor, Ratio onset) {
        // Taking the tie closes it, so a later chain cannot continue the dropped note. If no tie
        // matches, nothing is dropped.
        if (const auto note = ties_.take(key, predecessor, onset, &usage_)) {
            drop(*note);
        }
    }

    // A chain that takes up no tie can be refused without touching existing notes.
    void refuse_continuation(const PreparedMember& first) {
        if (first.incoming_accepts) {
            drop_continued(AcousticTieKey::of(first.written.note), first.written.predecessor, first.written_onset);
        }
    }

    void admit(const std::pair<ChainOrderKey, NormalizedChainRoute>& /*key*/, const ChainSummary& chain,
               const navigation::MeasureOccurrence& occurrence) {
        // Once a chain has exceeded the member budget, later ones are refused as well, in this and
        // following occurrences, so a shorter chain cannot slip in after a longer one was turned
        // away.
        if (refusal_latch_) {
            refuse_continuation(chain.first);
            return;
        }
        // Only chains that cannot continue a note are stopped here, and the latch stays open: a
        // later chain in the order may still extend a note without needing a slot.
        if (!chain.first.incoming_accepts && live_notes() >= limits_.max_notes) {
            truncated_ = true;
            return;
        }
        const std::uint64_t members = base::saturating_add<std::uint64_t>(live_tie_members_, chain.member_count);
        const std::uint64_t budget = std::min(limits_.max_tie_members, limits_.max_source_associations);
        if (members > budget) {
            // Remembers the largest request for each limit it exceeds. With 95 live members and a
            // chain of 10, limits of 100 and 104 both record 105; with limits of 100 and 110, the
            // first alone does.
            if (members > limits_.max_tie_members) {
                tie_members_requested_ = std::max(tie_members_requested_.value_or(0), members);
            }
            if (members > limits_.max_source_associations) {
                associations_requested_ = std::max(associations_requested_.value_or(0), members);
            }
            // Comes before the latch is set, so the chain that triggers it also drops the note it
            // would have continued.
            refuse_continuation(chain.first);
            refusal_latch_ = true;
            return;
        }
        build_chain(chain, occurrence);
    }

    void build_chain(const ChainSummary& chain, const navigation::MeasureOccurrence& occurrence) {
        // `row_members` reads just the start and count, so the other fields of this rebuilt row
        // can stay zero.
        const NormalizedChainRowRef row{0, 0, 0, chain.row_start, chain.row_count};
        const std::uint32_t first_id = chain.first.written.member.position;
        for (std::uint32_t id : row_members(row)) {
            const auto written = input_.written_member(id);
            // The row may hold several chains, and the id bounds pick out this one: in a row with
            // positions 10 to 15, a chain from 13 to 15 skips 10 to 12. The pass test repeats the
            // selection's rule so that the same members are met.
            if (!written || written->member.position < first_id || written->member.position > chain.last_member ||
                !plays(*written, occurrence)) {
                continue;
            }
            // A placement that failed during selection fails again here, and its finding has
            // already been raised.
            if (const auto member = place(*written, occurrence, nullptr)) {
                build_member(*member, occurrence);
            }
        }
    }

    // Extends the open note whose tie the member takes, or starts a new one, and then leaves its
    // own tie open for the next member. Members of one chain find each other through `ties_` just
    // as chains of different occurrences do.
    void build_member(const PreparedMember& member, const navigation::MeasureOccurrence& occurrence) {
        const WrittenMember& written = member.written;
        const AcousticTieKey key = AcousticTieKey::of(written.note);
        std::optional<std::size_t> note;
        if (member.incoming_accepts) {
            note = ties_.take(key, written.predecessor, member.written_onset, &usage_);
            // A note dropped earlier in this occurrence still has its builder but must not grow
            // again, so the member starts afresh.
            if (note && dropped_[*note]) {
                note.reset();
            }
        }
        if (note) {
            extend(builders_[*note], member, occurrence);
        } else {
            // Checked again because `admit` lets a chain with an incoming tie pass when the notes
            // are full, and that tie may turn out not to be open.
            if (live_notes() >= limits_.max_notes) {
                truncated_ = true;
                return;
            }
            if (member.has_incoming) {
                // The two notices differ in cause: the tie plays on this pass but no open note was
                // found, or the tie does not play on this pass at all.
                const bool accepted = member.incoming_accepts;
                push_plan_diagnostic(diagnostics_, diagnostic_severity::kNotice, written.member.source,
                                     accepted ? DiagnosticKind(diagnostic::TieContinuationMissing{occurrence.pass})
                                              : DiagnosticKind(diagnostic::TieContinuationInactive{occurrence.pass}),
                                     DiagnosticCode::plain(accepted ? diagnostic_code::kUnmatchedTie
                                                                    : diagnostic_code::kContinuationInactive));
            }
            // The new note's index is the size before the push.
            note = builders_.size();
            builders_.push_back(start_note(member, occurrence));
            // Grows in step with `builders_`, since both are read with the same index.
            dropped_.push_back(false);
            raise(usage_.live_notes_peak, live_notes());
            raise(usage_.note_builders_peak, builders_.size());
        }
        // Charged for starting and extending members alike, matching the note's `member_count`,
        // which `drop` subtracts.
        live_tie_members_ = base::saturating_add<std::uint64_t>(live_tie_members_, 1);
        raise(usage_.live_tie_members_peak, live_tie_members_);
        if (member.outgoing_accepts) {
            // Registered with this member's source, so a following member that names its
            // predecessor can find the tie.
            ties_.register_open(key, member.written_end, written.member.source, *note);
        }
    }

    // An empty result means that no value was written, which leaves the choice of a fallback to
    // the caller.
    std::optional<Ratio> velocity_of(const std::optional<Ratio>& percent, const SourceId& source) {
        if (!percent) {
            return std::nullopt;
        }
        return dynamic_velocity(*percent, source, diagnostics_);
    }

    NoteBuilder start_note(const PreparedMember& member, const navigation::MeasureOccurrence& occurrence) {
        const WrittenMember& written = member.written;
        const SourceId& source = written.member.source;
        NoteBuilder note;
        // A dynamic written on the note itself wins. Otherwise the dynamics index supplies the
        // level for the part at the sounding onset.
        note.velocity = velocity_of(written.written.playback.dynamics, source)
                            .value_or(dynamics_.value_at(source.part, member.sounding_onset));
        note.release_velocity = velocity_of(written.written.playback.end_dynamics, source);
        note.accent_articulations = performed_articulations(written.written, source, member.written_end);
        // With one member, attack and release fall on the same written note, so both lists begin
        // equal.
        note.length_articulations = note.accent_articulations;
        for (const PerformedArticulation& articulation : note.accent_articulations) {
            if (is_break(articulation.kind.kind)) {
                note.break_articulations.push_back(articulation);
            }
        }
        note.fermatas = performed_fermatas(written.written, source, member.written_end);
        // Taken from the first member; later members do not change how the note is attacked.
        note.flags = flags_of(note.accent_articulations);
        note.route = route_of(written);
        note.instrument = written.note.instrument;
        note.pitch = written.note.pitch;
        note.part = written.note.part_index;
        note.subgroup = written.note.staff;
        note.group = written.note.voice;
        note.first_source = source;
        note.last_source = source;
        note.start = member.sounding_onset;
        note.end = member.sounding_end;
        // For an untied note shaping thus measures from where it really sounds, not from its
        // written position.
        note.last_onset = member.sounding_onset;
        note.last_written_end = member.written_end;
        note.occurrence = occurrence.index;
        note.last_pass = occurrence.pass;
        return note;
    }

    // Moves the note's end and its release properties to the joining member, while the start,
    // velocity, pitch and attack flags stay with the first.
    void extend(NoteBuilder& note, const PreparedMember& member, const navigation::MeasureOccurrence& occurrence) {
        const WrittenMember& written = member.written;
        const SourceId& source = written.member.source;
        const JoinedEnd joined = joined_end(note.start, member);
        if (joined == JoinedEnd::Sounding) {
            note.end = member.sounding_end;
        } else {
            // Reached when the sounding end does not lie after the note's start. A warning is
            // raised in both remaining cases, with a code that tells which end was used.
            if (joined == JoinedEnd::Written) {
                note.end = member.written_end;
            }
            push_plan_diagnostic(diagnostics_, diagnostic_severity::kWarning, source,
                                 diagnostic::TieExtensionConflict{note.start, member.sounding_end, member.written_end},
                                 DiagnosticCode::plain(joined == JoinedEnd::Written ? diagnostic_code::kWrittenEndUsed
                                                                                    : diagnostic_code::kEndKept));
        }
        note.last_source = source;
        note.member_count = base::saturating_add<std::uint32_t>(note.member_count, 1);
        note.last_onset = member.written_onset;
        note.last_written_end = member.written_end;
        note.last_pass = occurrence.pass;
        // A last member without an end dynamic clears the value of the member before it.
        note.release_velocity = velocity_of(written.written.playback.end_dynamics, source);
        // Replaces the list, while the breaks below and the fermatas are appended.
        note.length_articulations = performed_articulations(written.written, source, member.written_end);
        for (const PerformedArticulation& articulation : note.length_articulations) {
            if (is_break(articulation.kind.kind)) {
                note.break_articulations.push_back(articulation);
            }
        }
        std::ranges::move(performed_fermatas(written.written, source, member.written_end),
                          std::back_inserter(note.fermatas));
    }

    /// Removes the notes dropped in this occurrence and renumbers the open ties.
    void compact() {
        if (dropped_count_ == 0) {
            return;
        }
        // Maps old indices to new ones, with no value for a dropped note. With note 1 of four
        // dropped, the map reads 0, none, 1, 2.
        std::vector<std::optional<std::size_t>> renumbered(builders_.size());
        std::vector<NoteBuilder> kept;
        kept.reserve(builders_.size() - dropped_count_);
        for (std::size_t b = 0; b < builders_.size(); ++b) {
            if (!dropped_[b]) {
                renumbered[b] = kept.size();
                kept.push_back(std::move(builders_[b]));
            }
        }
        // The builders, flags and tie indices must change together; a tie with an old index would
        // extend the wrong note.
        builders_ = std::move(kept);
        dropped_.assign(builders_.size(), false);
        dropped_count_ = 0;
        ties_.remap_builders(renumbered);
    }

    void report_open_ties() {
        // Members whose tie was already reported as unterminated are collected first, so the same
        // source does not get a second warning.
        std::set<SourceId> reported;
        for (const PerformanceDiagnostic& stored : diagnostics_.kept()) {
            if (std::holds_alternative<diagnostic::UnterminatedTie>(stored.kind) && stored.source) {
                reported.insert(*stored.source);
            }
        }
        // The indices are valid because the last occurrence ended with `compact`, and the builders
        // have not been reordered.
        for (std::size_t note : ties_.open_notes()) {
            const NoteBuilder& builder = builders_[note];
            if (!reported.contains(builder.last_source)) {
                push_plan_diagnostic(diagnostics_, diagnostic_severity::kWarning, builder.last_source,
                                     diagnostic::OpenTieAtEnd{builder.last_pass},
                                     DiagnosticCode::plain(diagnostic_code::kUnterminatedTie));
            }
        }
    }

    std::vector<std::size_t> final_builder_order() {
        std::vector<std::size_t> order(builders_.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts indices and leaves the builders in place. Equal keys keep the order in which the
        // notes were built.
        std::ranges::stable_sort(
            order, [&](std::size_t a, std::size_t b) { return builders_[a].order_key() < builders_[b].order_key(); });
        // Cuts from the end of the note order, so the lowest keys are retained.
        if (order.size() > limits_.max_notes) {
            order.resize(limits_.max_notes);
            truncated_ = true;
        }
        return order;
    }

    // Consumes the builder's lists, so it is to be called once per builder.
    static PerformedNote performed_note(NoteBuilder& builder) {
        PerformedNote note;
        note.occurrence = builder.occurrence;
        note.source = builder.first_source;
        note.lineage = {PerformanceNoteOrigin::Written, builder.first_source, builder.pitch, 0};
        note.part = builder.part;
        note.subgroup = builder.subgroup;
        note.group = builder.group;
        note.instrument = builder.instrument;
        note.sounding_pitch = builder.pitch;
        note.start = builder.start;
        note.end = builder.end;
        // The nominal times and velocity keep the values before shaping; `shape_articulations`
        // computes from them and writes to `end` and `velocity`.
        note.nominal_start = builder.start;
        note.nominal_end = builder.end;
        note.velocity = builder.velocity;
        note.nominal_velocity = builder.velocity;
        note.release_velocity = builder.release_velocity;
        note.detached = builder.flags.detached;
        note.accented = builder.flags.accented;
        note.sustained = builder.flags.sustained;
        note.accent_articulations = SharedList(std::move(builder.accent_articulations));
        note.length_articulations = SharedList(std::move(builder.length_articulations));
        note.break_articulations = SharedList(std::move(builder.break_articulations));
        note.fermatas = SharedList(std::move(builder.fermatas));
        note.tie_member_count = builder.member_count;
        return note;
    }

    void report_resources() {
        // Chains are shed without counting how many there were, so the request is given as one
        // more than the limit, the least that could have exceeded it.
        if (truncated_) {
            report_overflow(diagnostics_, ledger_, PlanResource::Notes, limits_.max_notes,
                            std::uint64_t{limits_.max_notes} + 1);
        }
        // These two hold the largest member total that was refused, and stay empty if the budget
        // was never exceeded.
        if (tie_members_requested_) {
            report_overflow(diagnostics_, ledger_, PlanResource::TieMembers, limits_.max_tie_members,
                            *tie_members_requested_);
        }
        if (associations_requested_) {
            report_overflow(diagnostics_, ledger_, PlanResource::SourceAssociations, limits_.max_source_associations,
                            *associations_requested_);
        }
    }

    /// Staccato and its kin shorten a note from its last onset, never past the next note of its staff and voice;
    /// accents strengthen its attack.
    void shape_articulations(std::vector<PerformedNote>& notes, const std::vector<std::size_t>& order) const {
        // Starts are gathered by part, staff and voice, so notes of another voice do not shorten a
        // note.
        std::map<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>, std::vector<Ratio>> starts;
        for (const PerformedNote& note : notes) {
            starts[{note.part, note.subgroup, note.group}].push_back(note.start);
        }
        for (auto& [group, list] : starts) {
            // Sorting allows the binary search below, and removing duplicates leaves one entry for
            // the notes of a chord.
            std::ranges::sort(list);
            const auto [first, last] = std::ranges::unique(list);
            list.erase(first, last);
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            PerformedNote& note = notes[i];
            // Starting at one means that the minimum can shorten a note but not lengthen it.
            // Factors of 1/2 and 3/4 together give 1/2, not 3/8.
            Ratio length_factor(1, 1);
            for (const PerformedArticulation& articulation : note.length_articulations) {
                // Articulation numbers beyond the table have no effect.
                if (articulation.kind.kind < std::size(kLengthFactor)) {
                    length_factor = std::min(length_factor, kLengthFactor[articulation.kind.kind]);
                }
            }
            // Starting at one means that the maximum can strengthen an attack but not weaken it;
            // 9/8 and 5/4 together give 5/4.
            Ratio velocity_factor(1, 1);
            for (const PerformedArticulation& articulation : note.accent_articulations) {
                if (articulation.kind.kind < std::size(kVelocityFactor)) {
                    velocity_factor = std::max(velocity_factor, kVelocityFactor[articulation.kind.kind]);
                }
            }
            // Valid only while `notes` has the order in which it was made from `order`, hence
            // before `sort_notes`.
            const Ratio last_onset = builders_[order[i]].last_onset;
            // Only the stretch after the last onset is scaled. A tied note from 0 to 6 whose last
            // member begins at 4 ends at 4 + 2 * 1/2 = 5 with a factor of 1/2, not at 3.
            Ratio shaped = last_onset + (note.nominal_end - last_onset) * length_factor;
            const std::vector<Ratio>& group = starts[{note.part, note.subgroup, note.group}];
            // Finds the first start strictly later than this note's, so chord members do not cut
            // each other. The cap applies with a length factor of one as well.
            if (const auto next = std::ranges::upper_bound(group, note.start); next != group.end()) {
                shaped = std::min(shaped, *next);
            }
            // A shaped end at or before the start would leave no duration, so the nominal end is
            // used instead.
            note.end = note.start < shaped ? shaped : note.nominal_end;
            note.velocity = clamp_level(note.nominal_velocity * velocity_factor);
        }
    }

    static void sort_notes(std::vector<PerformedNote>& notes, std::vector<NormalizedChainRoute>& routes) {
        std::vector<std::size_t> order(notes.size());
        std::iota(order.begin(), order.end(), 0);
        // Orders indices first, so that notes and routes can be rearranged by the same
        // permutation.
        std::ranges::stable_sort(
            order, [&](std::size_t a, std::size_t b) { return note_order_key(notes[a]) < note_order_key(notes[b]); });
        std::vector<PerformedNote> sorted_notes;
        std::vector<NormalizedChainRoute> sorted_routes;
        sorted_notes.reserve(notes.size());
        sorted_routes.reserve(notes.size());
        for (std::size_t i : order) {
            sorted_notes.push_back(std::move(notes[i]));
            sorted_routes.push_back(routes[i]);
        }
        for (std::size_t i = 0; i < sorted_notes.size(); ++i) {
            // A note's id equals its position in the sorted list, so ids have to be given after
            // the last reordering.
            sorted_notes[i].id = clamp32(i);
        }
        notes = std::move(sorted_notes);
        routes = std::move(sorted_routes);
    }

    /// Every note by (occurrence, first member, route); a note met twice breaks the tie arena.
    static base::Result<std::map<NoteKey, std::size_t>, options::PerformanceCompileError> note_lookup(
        const std::vector<PerformedNote>& notes, const std::vector<NormalizedChainRoute>& routes) {
        // The two vectors are parallel; a difference in size would pair notes with the wrong
        // routes.
        if (notes.size() != routes.size()) {
            return base::fail(options::invariant_error(options::PlanInvariant::TieArenaRange, 0));
        }
        std::map<NoteKey, std::size_t> lookup;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // Two notes under one key could not be told apart when members are assigned to them,
            // so this fails the compile and names the note.
            if (!lookup.emplace(NoteKey{notes[i].occurrence, notes[i].source, routes[i]}, i).second) {
                return base::fail(
                    options::invariant_error(options::PlanInvariant::TieArenaRange, clamp32(i), notes[i].source));
            }
        }
        return lookup;
    }

    /// The written members of every note, found by joining the candidates once more over the finished notes.
    base::Result<std::vector<PerformedTieMember>, options::PerformanceCompileError> tie_member_lists(
        std::vector<PerformedNote>& notes, const std::map<NoteKey, std::size_t>& lookup) {
        // One list per finished note, filled in walk order and joined into a single array at the
        // end.
        std::vector<std::vector<PerformedTieMember>> lists(notes.size());
        // This time the open ties carry positions in the sorted notes, not builder indices, which
        // is why `ties_` cannot be reused.
        OpenTieIndex open;
        walk_candidates(usage_.tie_list_members_seen, [&](const navigation::MeasureOccurrence& occurrence,
                                                          const WrittenMember& written) {
            const auto member = place(written, occurrence, nullptr);
            if (!member) {
                return;
            }
            const AcousticTieKey key = AcousticTieKey::of(written.note);
            std::optional<std::size_t> note;
            if (member->incoming_accepts) {
                note = open.take(key, written.predecessor, member->written_onset, &usage_);
            }
            if (!note) {
                // A member that takes no tie must be the first of a note, and is looked up by the
                // identity that note kept from its start.
                const auto found = lookup.find(NoteKey{occurrence.index, written.member.source, route_of(written)});
                if (found == lookup.end()) {
                    // The note was refused, dropped or cut. Returning before the tie is registered
                    // keeps its later members from being attached through it.
                    return;
                }
                note = found->second;
            }
            lists[*note].push_back(
                {member->written_onset, member->written_end, written.member.source, occurrence.index});
            if (member->outgoing_accepts) {
                open.register_open(key, member->written_end, written.member.source, *note);
            }
        });
        std::vector<PerformedTieMember> members;
        for (std::size_t n = 0; n < notes.size(); ++n) {
            const auto& list = lists[n];
            // Confirms that this join agrees with the one that built the notes, by count and by
            // first member. A mismatch is an invariant error, because the ranges in the notes
            // would be wrong.
            if (list.empty() || list.size() != notes[n].tie_member_count || list.front().source != notes[n].source) {
                return base::fail(
                    options::invariant_error(options::PlanInvariant::TieArenaRange, clamp32(n), notes[n].source));
            }
            // Each note refers to a range of the shared array: lists of 2, 3 and 1 members start
            // at 0, 2 and 5.
            notes[n].tie_member_start = clamp32(members.size());
            members.insert(members.end(), list.begin(), list.end());
        }
        return members;
    }

    const PreparedInputIndex& input_;
    const NormalizedPerformance& normalized_;
    const navigation::PlayOrder& order_;
    const DynamicsIndex& dynamics_;
    const std::set<InstrumentId>& retained_;
    const options::ResolvedPerformanceOptions& options_;
    const options::PlanResourceLimits& limits_;
    PlanUsage& usage_;
    DiagnosticCollector& diagnostics_;
    ResourceOverflowLedger& ledger_;

    // Sorted by occurrence and member once `build_route_order` returns, and not changed after
    // that.
    std::vector<RouteOrderTerminal> terminals_;
    // Indices into this vector are held by `ties_` and by the claims of the current occurrence, so
    // it may shrink or be reordered only in `compact`.
    std::vector<NoteBuilder> builders_;
    std::vector<bool> dropped_;
    std::size_t dropped_count_ = 0;
    OpenTieIndex ties_;
    // Members of the notes that are built and not dropped; it is compared with the limits for tie
    // members and source associations.
    std::uint64_t live_tie_members_ = 0;
    bool truncated_ = false;
    // Stays set for the rest of the run once a chain has exceeded the member budget.
    bool refusal_latch_ = false;
    std::optional<std::uint64_t> tie_members_requested_;
    std::optional<std::uint64_t> associations_requested_;
};

}  // namespace

// Computes a member's written and sounding times in one occurrence and which of its ties play on
// that pass. It gives no value when the member cannot sound as an ordinary note, and a null
// collector suppresses the findings but not the checks.
std::optional<PreparedMember> prepare_occurrence_member(const NormalizedPerformance& normalized,
                                                        const WrittenMember& written,
                                                        const navigation::MeasureOccurrence& occurrence,
                                                        DiagnosticCollector* diagnostics) {
    // Grace notes are passed over without a finding, since being one is no error.
    if (score::is_grace(written.written.kind)) {
        return std::nullopt;
    }
    const NormalizedTieMember& member = written.member;
    PreparedMember prepared{written};
    prepared.written_onset = occurrence.start + qstamp_offset(member.onset.offset);
    prepared.written_end = occurrence.start + qstamp_offset(member.end.offset);
    // The written span must start within or after the occurrence's start and have a positive
    // length; without it there is nothing to fall back on, so the member is left out.
    if (prepared.written_onset < occurrence.start || !(prepared.written_onset < prepared.written_end)) {
        if (diagnostics) {
            push_plan_diagnostic(*diagnostics, 2, member.source, diagnostic::InvalidWrittenPosition{},
                                 DiagnosticCode::plain(diagnostic_code::kSilentNote));
        }
        return std::nullopt;
    }
    const Ratio sounding_onset = prepared.written_onset + qstamp_offset(member.attack);
    const Ratio sounding_end = prepared.written_end + qstamp_offset(member.release);
    // Both sounding times are rejected together. In an occurrence from 8 to 12, a member written
    // from 8 to 9 with an attack of -1/4 would sound from 31/4, before the occurrence, so it plays
    // from 8 to 9. The end may lie past the occurrence.
    if (sounding_onset < occurrence.start || !(sounding_onset < occurrence.end) || !(sounding_onset < sounding_end)) {
        prepared.sounding_onset = prepared.written_onset;
        prepared.sounding_end = prepared.written_end;
        if (diagnostics) {
            push_plan_diagnostic(*diagnostics, 1, member.source,
                                 diagnostic::SoundingTimesRejected{sounding_onset, sounding_end},
                                 DiagnosticCode::plain(diagnostic_code::kWrittenEndUsed));
        }
    } else {
        prepared.sounding_onset = sounding_onset;
        prepared.sounding_end = sounding_end;
    }
    const NormalizedMemberProgram& programs = normalized.member_programs[member.position];
    // The start edge of a tie leaves this member and the stop edge arrives at it, hence outgoing
    // here and incoming below.
    std::tie(prepared.has_outgoing, prepared.outgoing_accepts) =
        programs_on_pass(normalized, programs.start_edge_programs, occurrence.pass);
    std::tie(prepared.has_incoming, prepared.incoming_accepts) =
        programs_on_pass(normalized, programs.stop_edge_programs, occurrence.pass);
    return prepared;
}

std::vector<PerformedArticulation> performed_articulations(const score::Note& note, const SourceId& member,
                                                           Ratio qstamp) {
    std::vector<PerformedArticulation> articulations;
    articulations.reserve(note.articulations.size());
    for (std::size_t k = 0; k < note.articulations.size(); ++k) {
        // The id is the member's with the component and ordinal replaced, so two articulations of
        // one note stay distinct.
        SourceId source = member;
        source.component = ComponentKind::Articulation;
        source.ordinal = k;
        const auto& kind = note.articulations[k].kind;
        articulations.push_back(
            {source, {fingerprint::articulation_number(kind), fingerprint::articulation_value(kind)}, qstamp});
    }
    return articulations;
}

// Works like `performed_articulations`, with the fermata's index as the ordinal. The position
// passed in is the same for the whole list; the callers here give the member's written end.
std::vector<PerformedFermata> performed_fermatas(const score::Note& note, const SourceId& member, Ratio qstamp) {
    std::vector<PerformedFermata> fermatas;
    fermatas.reserve(note.fermatas.size());
    for (std::size_t k = 0; k < note.fermatas.size(); ++k) {
        SourceId source = member;
        source.component = ComponentKind::Fermata;
        source.ordinal = k;
        const notation::FermataMark& mark = note.fermatas[k];
        fermatas.push_back(
            {source, qstamp, mark.shape, static_cast<std::uint8_t>(mark.inverted ? 1 : 0), std::nullopt});
    }
    return fermatas;
}

base::Result<MaterializedNotes, options::PerformanceCompileError> materialize_notes(
    const PreparedInputIndex& input, const navigation::PlayOrder& play_order, const DynamicsIndex& dynamics,
    const std::set<InstrumentId>& retained_instruments, const options::ResolvedPerformanceOptions& options,
    PlanUsage& usage, DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger) {
    // The materializer is a temporary that lives for this one call, so its references to the
    // arguments do not outlast them.
    return NoteMaterializer(input, play_order, dynamics, retained_instruments, options, usage, diagnostics, ledger)
        .run();
}

}  // namespace stavel_performance::plan
