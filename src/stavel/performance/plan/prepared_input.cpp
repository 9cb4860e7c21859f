#include "stavel/performance/plan/prepared_input.h"

#include "base/checked.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;

const score::Note* written_note(const score::Score& score, const SourceId& source) {
    if (source.part >= score.parts.size() || source.measure >= score.parts[source.part].measures.size()) {
        return nullptr;
    }
    const auto& events = score.parts[source.part].measures[source.measure].events;
    if (source.event >= events.size()) {
        return nullptr;
    }
    if (const auto* note = std::get_if<score::Note>(&events[source.event].kind)) {
        return source.member == 0 ? note : nullptr;
    }
    if (const auto* chord = std::get_if<score::event::Chord>(&events[source.event].kind)) {
        return source.member < chord->members.size() ? &chord->members[source.member].note : nullptr;
    }
    return nullptr;
}

namespace {

bool names_a_note(const score::Score& score, const SourceId& source) {
    return source.component.kind() == stavel_model::identity::ComponentKind::Notehead &&
           written_note(score, source) != nullptr;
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
    return PreparedInputIndex(score, normalized);
}

std::optional<WrittenMember> PreparedInputIndex::written_member(std::uint32_t id) const {
    const NormalizedPerformance& input = *normalized_;
    if (id >= input.tie_members.size()) {
        return std::nullopt;
    }
    const NormalizedTieMember& member = input.tie_members[id];
    const std::uint32_t own = member.position;
    if (own >= input.member_locations.size() || own >= input.member_programs.size()) {
        return std::nullopt;
    }
    const std::uint32_t note_index = input.member_locations[own].note;
    if (note_index >= input.notes.size() ||
        member.source.component.kind() != stavel_model::identity::ComponentKind::Notehead) {
        return std::nullopt;
    }
    const score::Note* written = written_note(*score_, member.source);
    if (!written) {
        return std::nullopt;
    }
    return WrittenMember{input.notes[note_index], member, *written, input.member_programs[own].previous, note_index};
}

}  // namespace stavel_performance::plan
