/*
 * Settles what is known about a note before it is placed: whether it prints, which stem direction
 * was already chosen, and whether a rest stands for its whole measure. Grouping a chord relies on
 * the printing test; the stem and rest queries work independently. Nothing is stored between
 * calls.
 */
#include "stavel/layout/placement/note_requests.h"

#include <algorithm>
#include <variant>

namespace stavel_layout::placed {

namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;

bool is_printed(const score::Note& note) {
    return note.print_object && note.print_spacing;
}

ChordNoteGroups printed_chord_groups(const score::event::Chord& chord) {
    ChordNoteGroups groups;
    for (std::size_t i = 0; i < chord.members.size(); ++i) {
        const auto& member = chord.members[i];
        // The index counts skipped members too: with the first of three notes hidden, the others
        // keep 1 and 2. A chord with nothing printed yields an empty map.
        if (is_printed(member.note)) {
            groups[{member.staff, member.voice}].emplace_back(i, &member.note);
        }
    }
    return groups;
}

std::optional<chords::StemDirection> stem_request(const std::map<StemGroupKey, chords::StemDirection>& prepared,
                                                  const BeamStemDirections& beams, const StemRequestKey& key) {
    const StemGroupKey group{key.part, key.measure, key.staff, key.voice, key.onset, key.grace};
    if (const auto found = prepared.find(group); found != prepared.end()) {
        return found->second;
    }
    if (const auto found = beams.find(BeamDirectionKey{key.staff_number, key.voice, key.onset}); found != beams.end()) {
        return found->second;
    }
    return std::nullopt;
}

bool is_whole_measure_rest(const score::Measure& measure, const score::Event& event, const score::Note& note,
                           const Ratio& measure_duration) {
    if (note.display_pitch() || event.offset != Ratio(0, 1)) {
        return false;
    }
    // Written as the measure's own rest, it is one whatever its length and whatever the other voices hold.
    if (note.measure_rest) {
        return true;
    }
    if (note.duration != measure_duration) {
        return false;
    }
    return std::ranges::none_of(measure.events, [&](const score::Event& other) {
        // The event is told from its neighbours by address, so the caller must pass the element of
        // measure.events itself; a copy would find its original and make the result false.
        return &other != &event && other.staff == event.staff &&
               (std::holds_alternative<score::Note>(other.kind) ||
                std::holds_alternative<score::event::Chord>(other.kind));
    });
}

}  // namespace stavel_layout::placed
