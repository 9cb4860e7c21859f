/*
 * Turns a score into the flat, indexed tables of a `NormalizedPerformance`. A `Work` object
 * gathers instruments, note candidates, ties, diagnostics and overflows while the parts are walked
 * in playback order. The candidates are then joined into tie chains and sorted, and only after
 * that are locations, pass programs and member orders derived, because these refer to notes and
 * members by index. Exceeded limits are recorded along the way; a strict run turns them into a
 * failure, and any other run into diagnostics.
 */
#include "stavel/performance/normalize/normalize.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/fingerprint/source_fingerprint.h"
#include "stavel/performance/normalize/instruments.h"
#include "stavel/performance/normalize/normalization_accounts.h"
#include "stavel/performance/normalize/note_collection.h"
#include "stavel/performance/normalize/pass_program.h"
#include "stavel/performance/normalize/score_event_timeline.h"
#include "stavel/performance/normalize/smallest_keys.h"
#include "stavel/performance/normalize/tie_chains.h"

namespace stavel_performance::normalize {

namespace score = stavel_model::score;
namespace music = stavel_model::music;
using options::PlanResource;

namespace {

// Saturates at the 32-bit maximum instead of wrapping to a small index.
std::uint32_t clamp32(std::size_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

/// Everything one normalization builds.
struct Work {
    // A reference, so the score must outlive the work. The timeline entries point into it as well.
    const score::Score& score;
    NormalizationBounds bounds;
    NormalizationDiagnostics diagnostics;
    NormalizationOverflows overflows;
    std::vector<NormalizedInstrument> instruments;
    CandidateMap candidates;
    SemanticTieArena arena;
    // Handed to the note sinks during the walk and checked against the index-entry limit
    // afterwards.
    std::uint64_t largest_note_lists = 0;
    std::uint64_t model_warning_count = 0;

    // Candidates and tie arena each get the index-entry bound, which is the 32-bit maximum when
    // there are no limits.
    Work(const score::Score& s, NormalizationBounds b)
        : score(s),
          bounds(b),
          diagnostics(b.limits ? std::optional(b.limits->max_diagnostics) : std::nullopt),
          candidates(b.index_entries()),
          arena(b.index_entries()) {}

    /// Records an overflow when a count is above its limit; nothing is recorded without limits.
    void check(PlanResource resource, std::uint64_t count) {
        // A count equal to the limit is still allowed: with a limit of 100, a count of 100 records
        // nothing and 101 records an overflow.
        if (bounds.limits && count > bounds.limits->limit(resource)) {
            overflows.record(resource, bounds.limits->limit(resource), count);
        }
    }
    void record_cut(PlanResource resource) {
        if (bounds.limits) {
            const std::uint32_t limit = bounds.limits->limit(resource);
            // For places that know something was cut but not how much: one above the limit is the
            // smallest count that exceeds it, so 500 is recorded as 501. Widening first keeps the
            // sum from wrapping at the 32-bit maximum.
            overflows.record(resource, limit, std::uint64_t{limit} + 1);
        }
    }
};

std::uint64_t instrument_demand(const score::Score& score) {
    std::uint64_t demand = 0;
    for (const score::Part& part : score.parts) {
        // A part without instrument labels counts as one, matching the default instrument that
        // `initial_instruments` gives it. Parts with 0 and 3 labels need 4.
        demand = base::saturating_add<std::uint64_t>(demand, std::max<std::size_t>(1, part.labels.instruments.size()));
    }
    return demand;
}

void add_model_warnings(Work& work) {
    std::vector<score::ModelWarning> warnings;
    if (work.bounds.limits) {
        // The bounded validation returns at most a limited list but a separate total, and the
        // total is what gets reported.
        score::BoundedWarnings bounded = work.score.validate_with_maximum(work.bounds.limits->max_diagnostics);
        work.model_warning_count = bounded.total;
        warnings = std::move(bounded.warnings);
    } else {
        warnings = work.score.validate();
        work.model_warning_count = warnings.size();
    }
    for (score::ModelWarning& warning : warnings) {
        work.diagnostics.push(diagnostic::ModelWarning{std::move(warning)},
                              DiagnosticCode::plain(diagnostic_code::kModelWarning), std::nullopt);
    }
    // `push` has counted the warnings in the list, so only the rest is added: with 50 in total and
    // 20 returned, 30 are added here. The minimum keeps the unsigned difference from wrapping.
    // Moving the warnings out did not change the size of the vector.
    work.diagnostics.count_unkept(work.model_warning_count -
                                  std::min<std::uint64_t>(work.model_warning_count, warnings.size()));
}

/// The events of a part that matter for playback, in the order they take effect: by measure and onset, a
/// transposition or sound element before the notes at its onset.
struct TimelineKey {
    std::uint32_t measure = 0;
    Ratio onset;
    std::uint8_t sounding = 0;  ///< `kSoundSetting` or `kSoundingNote`
    std::uint32_t event = 0;

    // The default comparison follows the order in which the fields are declared, so moving a field
    // changes the playback order. The event index comes last and makes keys unique within a part.
    friend constexpr auto operator<=>(const TimelineKey&, const TimelineKey&) = default;
};

// A note needs a pitch or an unpitched position to sound, which leaves out rests; cue notes are
// left out even when they have one.
bool plays(const score::Note& note) {
    const bool cue = std::holds_alternative<score::note_kind::Cue>(note.kind) ||
                     std::holds_alternative<score::note_kind::GraceCue>(note.kind);
    return (note.pitch || note.unpitched) && !cue;
}

// A timeline's classes, sorted on: a transposition or sound element before a note or chord at the same onset.
constexpr std::uint8_t kSoundSetting = 0;
constexpr std::uint8_t kSoundingNote = 1;

// An event without a class never enters the timeline, so `walk_part` does not see it.
std::optional<std::uint8_t> timeline_class(const score::Event& event) {
    return std::visit(
        base::overloaded{
            [](const score::Note& note) -> std::optional<std::uint8_t> {
                return plays(note) ? std::optional<std::uint8_t>(kSoundingNote) : std::nullopt;
            },
            [](const score::event::Chord& chord) -> std::optional<std::uint8_t> {
                // One playing member is enough to keep the whole chord; `walk_part` then passes
                // all of its members to `collect_note`.
                const bool any = std::ranges::any_of(chord.members, [](const auto& m) { return plays(m.note); });
                return any ? std::optional<std::uint8_t>(kSoundingNote) : std::nullopt;
            },
            [](const music::Transpose&) -> std::optional<std::uint8_t> { return kSoundSetting; },
            [](const score::DirectionMark& direction) -> std::optional<std::uint8_t> {
                // A direction matters here only for its sound actions, so one without them is
                // dropped.
                return direction.sound.actions.empty() ? std::nullopt : std::optional<std::uint8_t>(kSoundSetting);
            },
            [](const auto&) -> std::optional<std::uint8_t> { return std::nullopt; },
        },
        event.kind);
}

std::vector<std::pair<TimelineKey, const score::Event*>> part_timeline(Work& work, const score::Part& part) {
    const std::uint64_t bound = work.bounds.index_entries();
    // Each class has a bound of its own, so a flood of sound settings cannot take the room of the
    // notes. Together the two can hold up to twice the bound.
    SmallestKeys<TimelineKey, const score::Event*> sounding(bound);
    SmallestKeys<TimelineKey, const score::Event*> other(bound);
    for (std::uint32_t m = 0; m < part.measures.size(); ++m) {
        const auto& events = part.measures[m].events;
        for (std::uint32_t e = 0; e < events.size(); ++e) {
            if (const auto kind = timeline_class(events[e])) {
                (*kind == kSoundingNote ? sounding : other).insert({m, events[e].offset, *kind, e}, &events[e]);
            }
        }
    }
    // A cut in either class is recorded as one overflow, since the exact demand is not known here.
    if (sounding.dropped() || other.dropped()) {
        work.record_cut(PlanResource::IndexEntries);
    }
    std::vector<std::pair<TimelineKey, const score::Event*>> entries(sounding.entries().begin(),
                                                                     sounding.entries().end());
    entries.insert(entries.end(), other.entries().begin(), other.entries().end());
    // The entries were gathered class by class, so they are sorted again to put each setting back
    // among the notes it affects.
    std::ranges::sort(entries, {}, &std::pair<TimelineKey, const score::Event*>::first);
    return entries;
}

/// The transposition in force: a staff's own, else the part's.
struct TransposeState {
    std::optional<music::Transpose> part_wide;
    std::map<std::uint8_t, music::Transpose> by_staff;

    // A staff without an entry of its own gets the part's transposition, which is empty until one
    // has been seen.
    [[nodiscard]] std::optional<music::Transpose> for_staff(std::uint8_t staff) const {
        if (auto found = by_staff.find(staff); found != by_staff.end()) {
            return found->second;
        }
        return part_wide;
    }
};

// Goes through the timeline once while keeping the transposition and the instrument addresses
// current. A note is collected with the state left by the entries before it, so the result depends
// on the order set by `TimelineKey`.
void walk_part(Work& work, const score::Part& part, std::uint32_t part_index,
               std::vector<NormalizedInstrument>& instruments, const InstrumentLookup& lookup) {
    bool missing_declaration_reported = false;
    // The count of labels is passed separately because the instrument list can be shorter when the
    // budget ran out.
    PartCollection collection{part_index, part.labels.instruments.size(), instruments, lookup,
                              missing_declaration_reported};
    NoteSinks sinks{work.candidates, work.arena, work.diagnostics, work.bounds.index_entries(),
                    work.largest_note_lists};
    TransposeState transpose;
    // Transpositions and sound actions share this one count and its bound.
    std::uint64_t changes = 0;
    const std::uint64_t change_bound = work.bounds.index_entries();
    for (const auto& [key, event] : part_timeline(work, part)) {
        std::visit(base::overloaded{
                       [&](const score::Note& note) {
                           // A single note uses member 0, as the first note of a chord does; the
                           // event index tells them apart.
                           collect_note(note, {key.measure, key.event, 0, event->staff, event->voice, event->offset},
                                        transpose.for_staff(event->staff), collection, sinks);
                       },
                       [&](const score::event::Chord& chord) {
                           // Looked up once, since the members of a chord share the event's staff.
                           const auto transposition = transpose.for_staff(event->staff);
                           for (std::size_t member = 0; member < chord.members.size(); ++member) {
                               collect_note(chord.members[member].note,
                                            {key.measure, key.event, member, event->staff, event->voice, event->offset},
                                            transposition, collection, sinks);
                           }
                       },
                       [&](const music::Transpose& change) {
                           // This leaves only the visitor: later notes are still collected, with
                           // the last transposition that was accepted.
                           if (changes >= change_bound) {
                               return;
                           }
                           ++changes;
                           if (change.number) {
                               transpose.by_staff.insert_or_assign(*change.number, change);
                           } else {
                               // A change for the whole part replaces the staff changes before it.
                               // If staff 2 had its own, it follows the part again until another
                               // change names it.
                               transpose.by_staff.clear();
                               transpose.part_wide = change;
                           }
                       },
                       [&](const score::DirectionMark& direction) {
                           // A sound element limited to some passes does not route: a note's address is fixed.
                           if (direction.navigation.time_only) {
                               return;
                           }
                           for (const auto& action : direction.sound.actions) {
                               // Tested for each action, so a direction can be applied in part:
                               // with a bound of 5 and 4 changes made, only the first of three
                               // actions takes effect.
                               if (changes >= change_bound) {
                                   return;
                               }
                               ++changes;
                               apply_action(action, instruments, lookup);
                           }
                       },
                       [](const auto&) {},
                   },
                   event->kind);
    }
}

// Prepares each part's instruments, applies the part's own routing actions and then walks its
// events. The instrument and routing budgets run across all parts, so earlier parts use them
// first.
void collect_parts(Work& work) {
    std::uint64_t routing = 0;
    for (const score::Part& part : work.score.parts) {
        routing = base::saturating_add<std::uint64_t>(routing, part.labels.playback.actions.size());
    }
    // Checks the full demand before any action is applied, because the loop below stops at the
    // budget and would not show the excess.
    work.check(PlanResource::IndexEntries, routing);
    std::uint64_t routing_budget = work.bounds.index_entries();
    for (std::uint32_t p = 0; p < work.score.parts.size(); ++p) {
        const score::Part& part = work.score.parts[p];
        // What earlier parts have left: with a limit of 10 and 8 instruments stored, this part may
        // add 2. The minimum keeps the subtraction from wrapping.
        const std::uint64_t remaining =
            work.bounds.instruments() - std::min<std::uint64_t>(work.bounds.instruments(), work.instruments.size());
        std::vector<NormalizedInstrument> instruments = initial_instruments(part, p, remaining);
        // Built after the list is complete, because it stores positions in it and views of its
        // ids. The actions below change addresses but neither ids nor order.
        const InstrumentLookup lookup = InstrumentLookup::build(instruments);
        const auto& actions = part.labels.playback.actions;
        for (std::size_t a = 0; a < actions.size() && a < routing_budget; ++a) {
            apply_action(actions[a], instruments, lookup);
        }
        // Lowered by at most what is left: with a budget of 5 and 8 actions, 5 were applied and 0
        // remain for later parts.
        routing_budget -= std::min<std::uint64_t>(routing_budget, actions.size());
        // Stored before the walk, so the result holds the addresses given by the part's own
        // actions. Sound elements met in the walk change only the local list.
        work.instruments.insert(work.instruments.end(), instruments.begin(), instruments.end());
        // A part that got no instrument contributes no notes.
        if (!instruments.empty()) {
            walk_part(work, part, p, instruments, lookup);
        }
    }
}

/// Notes sorted by their first member's written place, members and edges renumbered to follow.
void order_notes(TieChains& chains) {
    std::vector<std::uint32_t> order(chains.notes.size());
    std::iota(order.begin(), order.end(), 0);
    // Ends with instrument, doubling and pitch so that notes written at the same place still get a
    // defined order.
    const auto key_of = [&](std::uint32_t n) {
        const NormalizedNote& note = chains.notes[n];
        return CandidateKey{note.part_index,    note.onset.measure, note.onset.offset, note.source.event,
                            note.source.member, note.instrument,    note.doubled,      note.pitch};
    };
    // Sorts indexes rather than notes, since each note's members and edges have to be copied along
    // with it. Notes with equal keys keep their earlier order.
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return key_of(a) < key_of(b); });
    TieChains sorted;
    sorted.notes.reserve(chains.notes.size());
    sorted.tie_members.reserve(chains.tie_members.size());
    sorted.tie_edges.reserve(chains.tie_edges.size());
    for (std::uint32_t n : order) {
        NormalizedNote note = chains.notes[n];
        const std::uint32_t old_members = note.members.start;
        const auto new_members = clamp32(sorted.tie_members.size());
        for (std::uint32_t i = 0; i < note.members.count; ++i) {
            NormalizedTieMember member = chains.tie_members[old_members + i];
            // Keeps a member's position equal to its index in the rebuilt list.
            member.position = clamp32(sorted.tie_members.size());
            sorted.tie_members.push_back(std::move(member));
        }
        const auto new_edges = clamp32(sorted.tie_edges.size());
        for (std::uint32_t i = 0; i < note.edges.count; ++i) {
            NormalizedTieEdge edge = chains.tie_edges[note.edges.start + i];
            // Moves the index from the old member run to the new one: if the note's members
            // started at 10 and now start at 4, an edge on member 12 ends up on 6.
            edge.member = edge.member - old_members + new_members;
            sorted.tie_edges.push_back(std::move(edge));
        }
        note.members.start = new_members;
        // Set only after the copying loops, because the edge loop still reads the old start.
        note.edges.start = new_edges;
        sorted.notes.push_back(note);
    }
    chains = std::move(sorted);
}

// Returns indexes sorted by part and then id, leaving the list itself alone since notes refer to
// instruments by position. An instrument without an id sorts before those that have one.
std::vector<std::uint32_t> instrument_order(const std::vector<NormalizedInstrument>& instruments) {
    std::vector<std::uint32_t> order(instruments.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(instruments[a].part_index, instruments[a].score_instrument_id) <
               std::tie(instruments[b].part_index, instruments[b].score_instrument_id);
    });
    return order;
}

// Inverts the notes' member ranges, so that a member index leads to its note and its place in the
// chain.
std::vector<MemberLocation> member_locations(const TieChains& chains) {
    // The maximum marks a member that no note's range covers.
    std::vector<MemberLocation> locations(chains.tie_members.size(), {UINT32_MAX, UINT32_MAX});
    for (std::uint32_t n = 0; n < chains.notes.size(); ++n) {
        const ListRange members = chains.notes[n].members;
        for (std::uint32_t k = 0; k < members.count; ++k) {
            // A note 3 whose members start at 7 with a count of 2 gives member 7 the pair 3, 0 and
            // member 8 the pair 3, 1.
            locations[members.start + k] = {n, k};
        }
    }
    return locations;
}

std::optional<std::string_view> text_of(const std::optional<SharedText>& text) {
    // A missing text stays missing instead of becoming an empty view. The view borrows from the
    // text it is given.
    return text ? std::optional(text->view()) : std::nullopt;
}

struct Programs {
    std::vector<NormalizedMemberProgram> members;
    std::vector<NormalizedPassProgram> edges;
    // One pool of numbers shared by the programs of members and of edges.
    std::vector<std::uint32_t> pass_numbers;
};

// Compiles the pass text of each member and edge, links the members to their neighbours, and
// regroups the edge programs by member so that each member needs only two ranges.
Programs compile_programs(Work& work, const TieChains& chains) {
    Programs programs;
    bool overflowed = false;
    const std::uint32_t pool_limit = work.bounds.index_entries();
    // Sized up front so that a program has the same index as its member.
    programs.members.resize(chains.tie_members.size());
    for (const NormalizedNote& note : chains.notes) {
        for (std::uint32_t k = 0; k < note.members.count; ++k) {
            const std::uint32_t m = note.members.start + k;
            NormalizedMemberProgram& program = programs.members[m];
            // The ends of a chain lack a neighbour: for members 5 to 7, 5 gets only a next, 6 gets
            // both and 7 gets only a previous. The bounds on `k` also keep the links from crossing
            // into another note's members.
            if (k > 0) {
                program.previous = chains.tie_members[m - 1].source;
            }
            if (k + 1 < note.members.count) {
                program.next = chains.tie_members[m + 1].source;
            }
            program.program = compile_pass_program(text_of(chains.tie_members[m].pass_text), programs.pass_numbers,
                                                   pool_limit, overflowed);
        }
    }
    // Carries a compiled program through the sort below together with its edge's member, kind and
    // original index.
    struct EdgeProgram {
        std::uint32_t member = 0;
        TieEdgeKind kind = TieEdgeKind::Start;
        std::uint32_t edge = 0;
        NormalizedPassProgram program;
    };
    std::vector<EdgeProgram> edges;
    edges.reserve(chains.tie_edges.size());
    for (std::uint32_t e = 0; e < chains.tie_edges.size(); ++e) {
        const NormalizedTieEdge& edge = chains.tie_edges[e];
        edges.push_back({edge.member, edge.kind, e,
                         compile_pass_program(text_of(edge.pass_text), programs.pass_numbers, pool_limit, overflowed)});
    }
    // Groups the edges as the loop below consumes them, which needs `Start` to order before
    // `Stop`. The edge index keeps the original order among equals.
    std::ranges::sort(edges, [](const EdgeProgram& a, const EdgeProgram& b) {
        return std::tie(a.member, a.kind, a.edge) < std::tie(b.member, b.kind, b.edge);
    });
    // A single cursor passes over the sorted edges once, which works because the members are
    // visited in ascending order.
    std::size_t next = 0;
    for (std::uint32_t m = 0; m < programs.members.size(); ++m) {
        NormalizedMemberProgram& program = programs.members[m];
        // Takes the run of edges for this member and kind. With a start and a stop on member 0 and
        // a start on member 2, member 0 gets the ranges 0, 1 and 1, 1 as first and count, member 1
        // gets two empty ones at 2, and member 2 gets 2, 1 and an empty one at 3.
        const auto count_kind = [&](TieEdgeKind kind) {
            const auto start = clamp32(programs.edges.size());
            while (next < edges.size() && edges[next].member == m && edges[next].kind == kind) {
                programs.edges.push_back(edges[next++].program);
            }
            return ListRange{start, clamp32(programs.edges.size()) - start};
        };
        // The two calls move the same cursor, so starts must be taken before stops.
        program.start_edge_programs = count_kind(TieEdgeKind::Start);
        program.stop_edge_programs = count_kind(TieEdgeKind::Stop);
    }
    if (overflowed) {
        work.record_cut(PlanResource::IndexEntries);
    }
    return programs;
}

// Four orderings of the same member indexes, each for a different key, and the rows that divide
// the last one.
struct MemberOrders {
    std::vector<std::uint32_t> by_position;
    std::vector<std::uint32_t> by_route;
    std::vector<std::uint32_t> by_acoustic_route;
    std::vector<std::uint32_t> by_chain_row;
    std::vector<NormalizedChainRowRef> chain_rows;
};

// Each key ends in the note and the chain position, which no two members share, so the unstable
// sorts still give one definite order.
MemberOrders member_orders(const TieChains& chains, const std::vector<MemberLocation>& locations) {
    MemberOrders orders;
    std::vector<std::uint32_t> all(chains.tie_members.size());
    std::iota(all.begin(), all.end(), 0);
    const auto& members = chains.tie_members;
    // Needs each member to belong to a note, since the marker for an unplaced member is not a
    // valid note index.
    const auto note_of = [&](std::uint32_t m) -> const NormalizedNote& { return chains.notes[locations[m].note]; };

    orders.by_position = all;
    std::ranges::sort(orders.by_position, {}, [&](std::uint32_t m) {
        const SourceId& source = members[m].source;
        return std::tuple(source.part, source.measure, members[m].onset.offset, source.event, source.member,
                          locations[m].note, locations[m].chain_position);
    });
    // Begins with the complete source, then tells apart notes from the same source by instrument,
    // pitch and doubling.
    orders.by_route = all;
    std::ranges::sort(orders.by_route, {}, [&](std::uint32_t m) {
        const NormalizedNote& note = note_of(m);
        return std::tuple(members[m].source, note.instrument, note.pitch, note.doubled, locations[m].note,
                          locations[m].chain_position);
    });
    // Same key as the route order except that the pitch is compared by its `acoustic()` value, so
    // differently written pitches with one such value are not separated by spelling.
    orders.by_acoustic_route = all;
    std::ranges::sort(orders.by_acoustic_route, {}, [&](std::uint32_t m) {
        const NormalizedNote& note = note_of(m);
        return std::tuple(members[m].source, note.instrument, note.pitch.acoustic(), note.doubled, locations[m].note,
                          locations[m].chain_position);
    });
    orders.by_chain_row = all;
    // A row is the part of one note's chain that lies in one measure of one part.
    const auto row_of = [&](std::uint32_t m) {
        return std::tuple(members[m].source.part, members[m].source.measure, locations[m].note);
    };
    std::ranges::sort(orders.by_chain_row, {}, [&](std::uint32_t m) {
        return std::tuple_cat(row_of(m), std::tuple(locations[m].chain_position));
    });
    // Cuts the sorted members into runs of equal rows. Rows A, A, B give one entry at 0 with
    // length 2 and one at 2 with length 1. Starting `end` at `i + 1` makes each run at least one
    // long, so the loop advances.
    for (std::size_t i = 0; i < orders.by_chain_row.size();) {
        const auto row = row_of(orders.by_chain_row[i]);
        std::size_t end = i + 1;
        while (end < orders.by_chain_row.size() && row_of(orders.by_chain_row[end]) == row) {
            ++end;
        }
        orders.chain_rows.push_back(
            {std::get<0>(row), std::get<1>(row), std::get<2>(row), clamp32(i), clamp32(end - i)});
        i = end;
    }
    return orders;
}

/// Reports every exceeded resource and cuts the diagnostics to their limit so that the last kept says so.
void report_overflows(Work& work) {
    if (!work.bounds.limits) {
        return;
    }
    const auto limit_diagnostic = [](PlanResource resource, std::uint32_t limit, std::uint64_t observed) {
        return std::pair(
            diagnostic::ResourceLimit{resource, limit, observed},
            DiagnosticCode::with_byte(diagnostic_code::kResourceLimit, static_cast<std::uint8_t>(resource)));
    };
    // A strict run adds no findings here, because the caller returns the recorded overflow as an
    // error.
    if (!work.bounds.strict) {
        for (const auto& [resource, fact] : work.overflows.facts()) {
            auto [kind, code] = limit_diagnostic(resource, fact.limit, fact.observed);
            work.diagnostics.push(kind, code, std::nullopt);
        }
    }
    const std::uint32_t limit = work.bounds.limits->max_diagnostics;
    // Read after the pushes above, so the resource findings count towards the diagnostics limit
    // too.
    const std::uint64_t observed = work.diagnostics.observed();
    if (observed > limit) {
        // Recorded after the loop, so this resource gets its finding from the lines below and not
        // a second one from the loop.
        work.overflows.record(PlanResource::Diagnostics, limit, observed);
        if (!work.bounds.strict && limit >= 1) {
            auto& kept = work.diagnostics.kept();
            // Makes room for the closing finding: with a limit of 10 and 14 observed, the list is
            // cut to 9 and ends at 10. A limit of 1 leaves only the closing finding.
            kept.resize(std::min<std::size_t>(kept.size(), limit - 1));
            auto [kind, code] = limit_diagnostic(PlanResource::Diagnostics, limit, observed);
            // Added directly and not through `push`, which could refuse it and would raise the
            // observed count.
            kept.push_back({kind, code, std::nullopt, diagnostic_severity::kWarning, diagnostic_stage::kNormalization});
        }
    }
}

}  // namespace

// Runs the stages in the order their indexes require and moves the results into the performance.
// Failure is possible only in a strict run, at the two points where the recorded overflows are
// examined.
base::Result<NormalizedPerformance, options::PerformanceCompileError> normalize_impl(
    const score::Score& score, const stavel_model::identity::ScoreRevisionId& revision,
    const options::ResolvedPerformanceOptions* options) {
    NormalizationBounds bounds;
    // Without options the run has no limits and is not strict.
    if (options) {
        bounds.limits = options->resource_limits;
        bounds.strict = options->strict;
    }
    Work work(score, bounds);

    work.check(PlanResource::Instruments, instrument_demand(score));
    // The instrument demand is known from the labels alone, so a strict run can fail before any
    // validation or walking.
    if (bounds.strict) {
        if (auto error = work.overflows.strict_error()) {
            return base::fail(*error);
        }
    }
    add_model_warnings(work);
    collect_parts(work);
    // These three counts are known only after the walk. They share one resource, so the overflow
    // record keeps the largest of them.
    work.check(PlanResource::IndexEntries, work.largest_note_lists);
    work.check(PlanResource::IndexEntries, work.candidates.offered());
    work.check(PlanResource::IndexEntries, work.arena.requested());

    TieChains chains =
        build_tie_chains(work.candidates.candidates(), work.arena, bounds.index_entries(), work.diagnostics);
    // Has to come before the locations, programs and orders, which would otherwise point at the
    // old positions.
    order_notes(chains);
    const std::vector<std::uint32_t> instruments_by_id = instrument_order(work.instruments);
    ScoreEventTimeline events = build_score_event_timeline(score, bounds);
    if (events.overflow) {
        // The timeline is built apart from `Work`, so its overflow is copied into the common
        // record here.
        work.overflows.record(PlanResource::IndexEntries, bounds.index_entries(), *events.overflow);
    }
    std::vector<MemberLocation> locations = member_locations(chains);
    Programs programs = compile_programs(work, chains);
    MemberOrders orders = member_orders(chains, locations);

    // Placed after the last stage that can record an overflow, so that the findings and the strict
    // check below cover them all.
    report_overflows(work);
    if (bounds.strict) {
        if (auto error = work.overflows.strict_error()) {
            return base::fail(*error);
        }
    }

    // From here on the working lists are moved out, so nothing below may read them again.
    NormalizedPerformance performance;
    performance.instruments = SharedList(std::move(work.instruments));
    performance.instrument_order = SharedList(instruments_by_id);
    performance.notes = SharedList(std::move(chains.notes));
    performance.tie_members = SharedList(std::move(chains.tie_members));
    performance.tie_edges = SharedList(std::move(chains.tie_edges));
    performance.score_events = SharedList(std::move(events.events));
    performance.score_events_by_measure = SharedList(std::move(events.by_measure));
    performance.member_locations = SharedList(std::move(locations));
    performance.member_programs = SharedList(std::move(programs.members));
    performance.member_ids = SharedList(std::move(orders.by_position));
    performance.route_member_ids = SharedList(std::move(orders.by_route));
    performance.acoustic_route_member_ids = SharedList(std::move(orders.by_acoustic_route));
    performance.chain_row_member_ids = SharedList(std::move(orders.by_chain_row));
    performance.chain_rows = SharedList(std::move(orders.chain_rows));
    performance.pass_programs = SharedList(std::move(programs.edges));
    performance.pass_numbers = SharedList(std::move(programs.pass_numbers));
    // Can be larger than the stored list, since it includes the findings that were counted but not
    // kept.
    performance.diagnostics_observed = work.diagnostics.observed();
    performance.diagnostics = SharedList(std::move(work.diagnostics.kept()));
    performance.revision = revision;
    performance.source_fingerprint = fingerprint::fingerprint_score_source(score);
    performance.model_warning_count = work.model_warning_count;
    if (bounds.limits) {
        // Set only when there are limits, so the strict flag is stored only together with them.
        performance.resource_limits = ResourceBudget{*bounds.limits, bounds.strict};
    }
    return performance;
}

}  // namespace stavel_performance::normalize
