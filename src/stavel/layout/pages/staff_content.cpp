/*
 * Decides which events count as music on a staff and collects the part, measure and staff of each
 * into a set that `has_content` then looks up.
 */
#include "stavel/layout/pages/staff_content.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace stavel_layout::pages {

namespace score = stavel_model::score;

namespace {

// A hidden note, or one without a display pitch, does not count.
bool is_shown_pitch(const score::Note& note) {
    return note.print_object && note.display_pitch().has_value();
}

// Events of the kinds after the transposition change (measure styles, tempos, directions, harmony, figured bass,
// wedges) always count.
constexpr std::size_t kFirstAlwaysContentKind = 8;
// Stops the build if a kind added earlier in the variant shifts the indexes. A kind added after
// the transposition change counts as content without any edit here.
static_assert(std::is_same_v<std::variant_alternative_t<kFirstAlwaysContentKind - 1, score::EventKind>,
                             stavel_model::music::Transpose>);

}  // namespace

bool is_staff_content(const score::Event& event) {
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        return is_shown_pitch(*note);
    }
    if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        // A chord with no members, or only hidden ones, gives false.
        return std::ranges::any_of(chord->members, [](const score::ChordMember& m) { return is_shown_pitch(m.note); });
    }
    return event.kind.index() >= kFirstAlwaysContentKind;
}

StaffContentIndex StaffContentIndex::build(const score::Score& score) {
    StaffContentIndex index;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            for (const score::Event& event : measures[m].events) {
                // Chords are taken apart here because `is_staff_content` answers for the chord as
                // a whole. One with shown members on staves 1 and 2 fills both, and the staff of
                // the event itself is not used.
                if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
                    // A chord member stands on its own staff.
                    for (const score::ChordMember& member : chord->members) {
                        if (is_shown_pitch(member.note)) {
                            index.filled_.insert({p, m, member.staff});
                        }
                    }
                } else if (is_staff_content(event)) {
                    index.filled_.insert({p, m, event.staff});
                }
            }
        }
    }
    return index;
}

}  // namespace stavel_layout::pages
