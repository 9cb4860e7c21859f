/*
 * Follows an identity from part to measure, event and member, checking each index before using it.
 * Component and ordinal are ignored, so a notehead and its stem lead to the same note. The pointer
 * refers into the score and must not outlive it.
 */
#include "stavel/model/source_note.h"

#include <variant>

namespace stavel_model::score {

const Note* note_at(const Score& score, const identity::SourceId& source) {
    if (source.part >= score.parts.size() || source.measure >= score.parts[source.part].measures.size()) {
        return nullptr;
    }
    const auto& events = score.parts[source.part].measures[source.measure].events;
    if (source.event >= events.size()) {
        return nullptr;
    }
    const Event& event = events[source.event];
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        // A single note answers only to member 0; member 1 gives null.
        return source.member == 0 ? note : nullptr;
    }
    if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
        return source.member < chord->members.size() ? &chord->members[source.member].note : nullptr;
    }
    return nullptr;
}

}  // namespace stavel_model::score
