/*
 * Checks that a normalized performance is consistent in itself and agrees with its score, and
 * reports written notes that will stay silent. The structural checks run in a fixed order, because
 * later ones index lists with values that earlier ones have bounded. They stop at the first
 * failure, which is returned as one kind of invariant error with an index and sometimes a source.
 * The diagnostic check validates the score again and compares the warnings with those carried in
 * the input. The silence report never fails; it just adds diagnostics.
 */
#include "stavel/performance/plan/input_checks.h"

#include <tuple>
#include <vector>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
using options::PlanInvariant;
using stavel_model::identity::ComponentKind;

namespace {

using CheckResult = base::Result<void, options::PerformanceCompileError>;

// Values too large for 32 bits become the largest 32-bit value instead of wrapping round to a
// small index that looks valid.
std::uint32_t clamp32(std::size_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

// The index names the failing entry where there is one. Many checks pass the size of the note list
// instead, one past its last entry, when the failure is not tied to a single note.
CheckResult authority_error(std::size_t index, std::optional<SourceId> source = std::nullopt) {
    return base::fail(options::invariant_error(PlanInvariant::NormalizedInputAuthority, clamp32(index), source));
}

/// start + count within `size`, without 32-bit overflow.
bool range_fits(std::uint32_t start, std::uint32_t count, std::size_t size) {
    // The builtin returns true on overflow, so `end` is compared only when the sum is exact. A
    // start of 4294967295 with count 2 is refused rather than wrapping to 1.
    std::uint32_t end = 0;
    return !__builtin_add_overflow(start, count, &end) && end <= size;
}

// The two kinds without a pass list must have an empty range at 0, so that each has one single
// form. A pass list must be non-empty, lie inside the pool, and rise strictly from 1 or more: {1,
// 3} is valid, while {0, 2}, {2, 2} and {3, 1} are not.
bool valid_program(const NormalizedPassProgram& program, std::span<const std::uint32_t> pool) {
    switch (program.kind) {
        case NormalizedPassProgram::Kind::AllPasses:
        case NormalizedPassProgram::Kind::Invalid:
            return program.passes.start == 0 && program.passes.count == 0;
        case NormalizedPassProgram::Kind::Passes:
            break;
        // A kind outside the enum's named values is refused, not treated as a pass list.
        default:
            return false;
    }
    if (program.passes.count == 0 || !range_fits(program.passes.start, program.passes.count, pool.size())) {
        return false;
    }
    const auto passes = pool.subspan(program.passes.start, program.passes.count);
    if (passes.front() == 0) {
        return false;
    }
    // Comparing neighbours is enough to rule out duplicates as well as disorder. With the first
    // pass not 0, no later one can be 0 either.
    for (std::size_t i = 1; i < passes.size(); ++i) {
        if (passes[i] <= passes[i - 1]) {
            return false;
        }
    }
    return true;
}

// With the right size, no id out of range and none repeated, each id below `count` must occur
// exactly once. The bound is tested first because it guards the read of `seen`.
bool is_permutation(std::span<const std::uint32_t> ids, std::size_t count) {
    if (ids.size() != count) {
        return false;
    }
    std::vector<bool> seen(count, false);
    for (std::uint32_t id : ids) {
        if (id >= count || seen[id]) {
            return false;
        }
        seen[id] = true;
    }
    return true;
}

// Equal neighbours pass; a caller that needs a strict order must use keys that cannot be equal.
template <class KeyOf>
bool ascending(std::span<const std::uint32_t> ids, KeyOf key_of) {
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (key_of(ids[i]) < key_of(ids[i - 1])) {
            return false;
        }
    }
    return true;
}

// Each member must store its own index and come from a notehead. The comparison uses the clamped
// index, as positions are 32 bits wide.
CheckResult check_members(const NormalizedPerformance& input) {
    for (std::size_t k = 0; k < input.tie_members.size(); ++k) {
        const NormalizedTieMember& member = input.tie_members[k];
        if (member.position != clamp32(k) || member.source.component.kind() != ComponentKind::Notehead) {
            return authority_error(k, member.source);
        }
    }
    return {};
}

// `member` and `edge` are where the next note's ranges must start, so the notes' ranges follow
// each other without gap or overlap. If note 0 has members from 0 with count 3, note 1 must start
// at 3.
CheckResult check_notes(const NormalizedPerformance& input) {
    std::uint32_t member = 0;
    std::uint32_t edge = 0;
    for (std::size_t n = 0; n < input.notes.size(); ++n) {
        const NormalizedNote& note = input.notes[n];
        const bool members_fit = note.members.start == member && note.members.count > 0 &&
                                 range_fits(note.members.start, note.members.count, input.tie_members.size());
        const bool edges_fit =
            note.edges.start == edge && range_fits(note.edges.start, note.edges.count, input.tie_edges.size());
        // The order of these tests matters: the first member is read only once its range is known
        // to be non-empty and inside the list. That member must have the same source as the note.
        if (!members_fit || !edges_fit || input.tie_members[note.members.start].source != note.source) {
            return authority_error(n, note.source);
        }
        // The sums here cannot overflow, because range_fits has accepted both ranges. A tie edge
        // must point to a member of its own note.
        for (std::uint32_t e = note.edges.start; e < note.edges.start + note.edges.count; ++e) {
            const std::uint32_t target = input.tie_edges[e].member;
            if (target < note.members.start || target >= note.members.start + note.members.count) {
                return authority_error(n, note.source);
            }
        }
        member = note.members.start + note.members.count;
        edge = note.edges.start + note.edges.count;
    }
    const std::size_t members = input.tie_members.size();
    // The cursors must end at the list sizes, or some members or edges would belong to no note.
    // The two parallel lists need one entry per member, which lets later checks use one index for
    // all three.
    if (member != members || edge != input.tie_edges.size() || input.member_locations.size() != members ||
        input.member_programs.size() != members) {
        return authority_error(input.notes.size());
    }
    return {};
}

// Checks that a member's location leads back to the same member. If its note's members start at 3
// and its chain position is 1, it must be member 4.
CheckResult check_locations(const NormalizedPerformance& input) {
    for (std::size_t k = 0; k < input.member_locations.size(); ++k) {
        const MemberLocation& location = input.member_locations[k];
        if (location.note >= input.notes.size()) {
            return authority_error(input.notes.size());
        }
        const ListRange members = input.notes[location.note].members;
        if (location.chain_position >= members.count ||
            base::saturating_add(members.start, location.chain_position) != clamp32(k)) {
            return authority_error(input.notes.size());
        }
    }
    return {};
}

// The four id lists must each name every member exactly once. The remaining lists are checked for
// size and bounds only, so a repeated id in them would not be noticed here.
CheckResult check_index_lists(const NormalizedPerformance& input) {
    const std::size_t members = input.tie_members.size();
    for (const auto* ids :
         {&input.member_ids, &input.route_member_ids, &input.acoustic_route_member_ids, &input.chain_row_member_ids}) {
        if (!is_permutation(ids->view(), members)) {
            return authority_error(input.notes.size());
        }
    }
    const auto below = [](const SharedList<std::uint32_t>& ids, std::size_t bound) {
        return std::ranges::all_of(ids, [&](std::uint32_t id) { return id < bound; });
    };
    const bool rows_name_notes = std::ranges::all_of(
        input.chain_rows, [&](const NormalizedChainRowRef& row) { return row.note < input.notes.size(); });
    if (input.score_events_by_measure.size() != input.score_events.size() ||
        input.instrument_order.size() != input.instruments.size() ||
        !below(input.instrument_order, input.instruments.size()) ||
        !below(input.score_events_by_measure, input.score_events.size()) || !rows_name_notes) {
        return authority_error(input.notes.size());
    }
    return {};
}

// Needs the earlier checks: ids are below the member count, each member has a location, and each
// location names an existing note. Without them the key functions could read past the lists.
CheckResult check_orders(const NormalizedPerformance& input) {
    const auto& members = input.tie_members;
    const auto& locations = input.member_locations;
    const auto note_of = [&](std::uint32_t m) -> const NormalizedNote& { return input.notes[locations[m].note]; };
    // The keys end with note and chain position, which together identify one member. No two keys
    // are equal, so exactly one order of the ids passes although `ascending` accepts ties. The
    // same holds for the two route orders below.
    const bool by_position = ascending(input.member_ids.view(), [&](std::uint32_t m) {
        const SourceId& source = members[m].source;
        return std::tuple(source.part, source.measure, members[m].onset.offset, source.event, source.member,
                          locations[m].note, locations[m].chain_position);
    });
    const bool by_route = ascending(input.route_member_ids.view(), [&](std::uint32_t m) {
        const NormalizedNote& note = note_of(m);
        return std::tuple(members[m].source, note.instrument, note.pitch, note.doubled, locations[m].note,
                          locations[m].chain_position);
    });
    // Has the same key as the route order except that it uses the acoustic pitch, so notes that
    // differ only in spelling are told apart by the later fields.
    const bool by_acoustic_route = ascending(input.acoustic_route_member_ids.view(), [&](std::uint32_t m) {
        const NormalizedNote& note = note_of(m);
        return std::tuple(members[m].source, note.instrument, note.pitch.acoustic(), note.doubled, locations[m].note,
                          locations[m].chain_position);
    });
    if (!by_position || !by_route || !by_acoustic_route) {
        return authority_error(input.notes.size());
    }
    return {};
}

// The members' own programs are checked first, then the edge programs they refer to. Those lie in
// one list, for each member its outgoing ones directly followed by its incoming ones.
CheckResult check_programs(const NormalizedPerformance& input) {
    const auto pool = input.pass_numbers.view();
    for (const NormalizedMemberProgram& program : input.member_programs) {
        if (!valid_program(program.program, pool)) {
            return authority_error(input.notes.size());
        }
    }
    std::uint32_t running = 0;
    for (std::size_t k = 0; k < input.member_programs.size(); ++k) {
        const NormalizedMemberProgram& program = input.member_programs[k];
        const ListRange outgoing = program.start_edge_programs;
        const ListRange incoming = program.stop_edge_programs;
        // The outgoing range is checked first so that its end can be computed without overflow. A
        // member with outgoing start 0 and count 2 needs its incoming range to start at 2; if that
        // has count 1, the next member starts at 3.
        if (outgoing.start != running || !range_fits(outgoing.start, outgoing.count, input.pass_programs.size()) ||
            incoming.start != outgoing.start + outgoing.count ||
            !range_fits(incoming.start, incoming.count, input.pass_programs.size())) {
            return authority_error(k);
        }
        // The two ranges touch, so one loop covers both.
        for (std::uint32_t p = outgoing.start; p < incoming.start + incoming.count; ++p) {
            if (!valid_program(input.pass_programs[p], pool)) {
                return authority_error(k);
            }
        }
        running = incoming.start + incoming.count;
    }
    // There must be as many edge programs as tie edges, and the members' ranges must use up the
    // whole list.
    if (input.pass_programs.size() != input.tie_edges.size() || input.pass_programs.size() != running) {
        return authority_error(input.notes.size());
    }
    return {};
}

// The rows must divide the list of row members into consecutive, non-empty ranges. Each member
// must lie in the part, measure and note its row names. Its id can index the member lists because
// check_index_lists has already bounded it.
CheckResult check_chain_rows(const NormalizedPerformance& input) {
    std::uint32_t running = 0;
    const auto rows = input.chain_rows.view();
    const auto row_members = input.chain_row_member_ids.view();
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const NormalizedChainRowRef& row = rows[j];
        const auto key = [](const NormalizedChainRowRef& r) { return std::tuple(r.part, r.measure, r.note); };
        // The comparison of keys is strict, so a note has at most one row for each measure of a
        // part, and the rows are sorted by part, measure and note.
        if (row.start != running || row.count == 0 || !range_fits(row.start, row.count, row_members.size()) ||
            (j > 0 && !(key(rows[j - 1]) < key(row)))) {
            return authority_error(j);
        }
        for (std::uint32_t id : row_members.subspan(row.start, row.count)) {
            const SourceId& source = input.tie_members[id].source;
            if (source.part != row.part || source.measure != row.measure ||
                input.member_locations[id].note != row.note) {
                return authority_error(j);
            }
        }
        running = row.start + row.count;
    }
    // Catches members left over after the last row, and also a non-empty member list with no rows
    // at all.
    if (running != row_members.size()) {
        return authority_error(rows.size());
    }
    return {};
}

}  // namespace

// Keep this order when adding a check: orders, programs and chain rows index lists without testing
// bounds that the checks before them have set.
CheckResult validate_normalized_input_structure(const NormalizedPerformance& input) {
    TRY(check_members(input));
    TRY(check_notes(input));
    TRY(check_locations(input));
    TRY(check_index_lists(input));
    TRY(check_orders(input));
    TRY(check_programs(input));
    TRY(check_chain_rows(input));
    return {};
}

// Compares in three steps: the total number of warnings, the content of those carried at the front
// of the diagnostics, and how many are carried. With resource limits the score returns a bounded
// list, so the total is taken from its separate count and not from the list's size.
CheckResult validate_normalized_diagnostic_authority(const score::Score& score, const NormalizedPerformance& input) {
    std::vector<score::ModelWarning> warnings;
    std::uint64_t total = 0;
    if (input.resource_limits) {
        score::BoundedWarnings bounded = score.validate_with_maximum(input.resource_limits->limits.max_diagnostics);
        warnings = std::move(bounded.warnings);
        total = bounded.total;
    } else {
        warnings = score.validate();
        total = warnings.size();
    }
    if (total != input.model_warning_count) {
        return authority_error(0);
    }
    const auto diagnostics = input.diagnostics.view();
    // Counts the unbroken run of model warnings at the front. One that appears after another kind
    // of diagnostic is not counted.
    std::size_t leading = 0;
    while (leading < diagnostics.size() &&
           std::holds_alternative<diagnostic::ModelWarning>(diagnostics[leading].kind)) {
        ++leading;
    }
    // Compares just the part both lists have; a difference in length is caught by the count check
    // below. The fields other than the warning itself must also have the fixed values of a
    // normalization warning: no source and a default code.
    for (std::size_t j = 0; j < leading && j < warnings.size(); ++j) {
        const PerformanceDiagnostic& carried = diagnostics[j];
        const bool same = carried.stage == diagnostic_stage::kNormalization &&
                          carried.severity == diagnostic_severity::kWarning && !carried.source &&
                          carried.code == DiagnosticCode() &&
                          std::get<diagnostic::ModelWarning>(carried.kind).warning == warnings[j];
        if (!same) {
            return authority_error(j);
        }
    }
    std::size_t expected = warnings.size();
    if (input.resource_limits) {
        // When normalization lost diagnostics, its last kept one says so and takes the place of one warning.
        std::uint32_t room = input.resource_limits->limits.max_diagnostics;
        if (input.diagnostics_observed > room && room > 0) {
            --room;
        }
        // With a maximum of 10 and 12 diagnostics observed, the room is 9, so 10 warnings lead to
        // 9 expected ones. With 3 warnings, all 3 are expected.
        expected = std::min<std::size_t>(warnings.size(), room);
    }
    if (leading != expected) {
        return authority_error(leading);
    }
    return {};
}

// Walks the score as written and not in play order, so a note inside a repeat is reported once.
// Chord members are reported one by one, each under its own member number.
void collect_silence_policy_diagnostics(const score::Score& score, bool realize_grace_notes,
                                        DiagnosticCollector& diagnostics) {
    const auto report = [&](const score::Note& note, const SourceId& source) {
        // Rests make no sound anyway, so they are not reported.
        if (!note.pitch && !note.unpitched) {
            return;
        }
        std::visit(base::overloaded{
                       [](const score::note_kind::Regular&) {},
                       [&](const score::note_kind::Cue&) {
                           push_plan_diagnostic(diagnostics, diagnostic_severity::kNotice, source,
                                                diagnostic::CueNote{},
                                                DiagnosticCode::plain(diagnostic_code::kSilentNote));
                       },
                       [&](const score::note_kind::Grace&) {
                           if (!realize_grace_notes) {
                               push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, source,
                                                    diagnostic::SilentGraceNote{},
                                                    DiagnosticCode::plain(diagnostic_code::kSilentNote));
                           }
                       },
                       [&](const score::note_kind::GraceCue&) {
                           // A grace cue is reported whether or not grace notes are realized,
                           // unlike a plain grace note.
                           push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, source,
                                                diagnostic::SilentGraceNote{},
                                                DiagnosticCode::plain(diagnostic_code::kSilentNote));
                       },
                   },
                   note.kind);
    };
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            const auto& events = measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const SourceId at{clamp32(p), clamp32(m), clamp32(e), 0, ComponentKind::Notehead, 0};
                if (const auto* note = std::get_if<score::Note>(&events[e].kind)) {
                    report(*note, at);
                } else if (const auto* chord = std::get_if<score::event::Chord>(&events[e].kind)) {
                    for (std::size_t member = 0; member < chord->members.size(); ++member) {
                        SourceId source = at;
                        source.member = member;
                        report(chord->members[member].note, source);
                    }
                }
            }
        }
    }
}

}  // namespace stavel_performance::plan
