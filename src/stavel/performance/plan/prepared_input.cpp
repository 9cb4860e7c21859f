/*
 * Checks that tie members point at real notes, then resolves a member id to its note, program and
 * written note. Building stops at the first bad source; lookups still check each index and return
 * none when a link fails.
 */
#include "stavel/performance/plan/prepared_input.h"

#include "base/checked.h"
#include "stavel/model/source_note.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;

namespace {

// The component kind is tested as well as the lookup, so a source for another component is refused
// even if `note_at` finds a note.
bool names_a_note(const score::Score& score, const SourceId& source) {
    return source.component.kind() == stavel_model::identity::ComponentKind::Notehead &&
           score::note_at(score, source) != nullptr;
}

}  // namespace

base::Result<PreparedInputIndex, options::PerformanceCompileError> PreparedInputIndex::build(
    const score::Score& score, const NormalizedPerformance& normalized) {
    for (std::size_t k = 0; k < normalized.tie_members.size(); ++k) {
        const SourceId& source = normalized.tie_members[k].source;
        if (!names_a_note(score, source)) {
            return base::fail(options::invariant_error(options::PlanInvariant::NormalizedInputAuthority,
                                                       base::saturating_cast<std::uint32_t>(k), source));
        }
    }
    // The index stores pointers to both arguments, so they must outlive it and the references in
    // each `WrittenMember` it returns.
    return PreparedInputIndex(score, normalized);
}

std::optional<WrittenMember> PreparedInputIndex::written_member(std::uint32_t id) const {
    const NormalizedPerformance& input = *normalized_;
    if (id >= input.tie_members.size()) {
        return std::nullopt;
    }
    const NormalizedTieMember& member = input.tie_members[id];
    // The location and program lists are indexed by the member's own `position`, not by `id`, so
    // it needs its own bounds check against both.
    const std::uint32_t own = member.position;
    if (own >= input.member_locations.size() || own >= input.member_programs.size()) {
        return std::nullopt;
    }
    const std::uint32_t note_index = input.member_locations[own].note;
    if (note_index >= input.notes.size() ||
        member.source.component.kind() != stavel_model::identity::ComponentKind::Notehead) {
        return std::nullopt;
    }
    const score::Note* written = score::note_at(*score_, member.source);
    if (!written) {
        return std::nullopt;
    }
    return WrittenMember{input.notes[note_index], member, *written, input.member_programs[own].previous, note_index};
}

}  // namespace stavel_performance::plan
