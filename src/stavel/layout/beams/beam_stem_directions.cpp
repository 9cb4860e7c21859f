/*
 * Picks one stem direction per beam group within each voice's lane and writes it into the notes
 * that have no stem in the score. All groups of a lane are judged and described first, because a
 * group that is not a phrase takes its direction from another descriptor of the same lane. Kneed
 * groups are then written at once, staff by staff, while the other decisions are collected and
 * applied at the end of the lane. Where no direction is found, the notes keep the one they came
 * with.
 */
#include "stavel/layout/beams/beam_stem_directions.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/beams/beam_context.h"
#include "stavel/layout/beams/beamed_lanes.h"

namespace stavel_layout::beams {

namespace {

using chords::SimultaneousNoteInput;
using chords::StemDirection;
using prepare::OnsetGroups;
using stavel_model::notation::Beam;
using stavel_model::notation::BeamFan;
using stavel_model::notation::StemValue;

// A stem value other than up or down gives no vote here, yet the note still has a stem, so the
// writing steps below, which test `note.stem` itself, leave it alone.
std::optional<StemDirection> written_stem(const SimultaneousNoteInput& input) {
    if (!input.note.stem) {
        return std::nullopt;
    }
    switch (input.note.stem->value) {
        case StemValue::Up:
            return StemDirection::Up;
        case StemValue::Down:
            return StemDirection::Down;
        default:
            return std::nullopt;
    }
}

// The notes of the lane's voice at each of the group's onsets.
template <class Visit>
void for_each_note(OnsetGroups& groups, std::span<const LaneEntry* const> entries, std::uint8_t voice, Visit visit) {
    // Keys without an onset group are skipped. The visitor gets a mutable reference to each note
    // of the voice at the onset, including notes that carry no beam mark themselves.
    for (const LaneEntry* entry : entries) {
        const auto found = groups.find(entry->key);
        if (found == groups.end()) {
            continue;
        }
        for (SimultaneousNoteInput& input : found->second) {
            if (input.voice == voice) {
                visit(input);
            }
        }
    }
}

// A group whose notes stand on more than one staff, with no agreeing written stems, is kneed between the staves: the
// notes of its upper staff hang their stems down to the beam and those of the lower staves raise them to it.
struct GroupDecision {
    GroupStemDirection direction = GroupStemDirection::Mixed;
    std::optional<std::uint8_t> kneed_upper_staff;  ///< set for a group kneed between staves
};

// The rules apply in order: agreeing written stems, staff crossing, a shared voice side, then
// pitch. Written stems that disagree fall through to the later rules, whose result still reaches
// only the notes without a stem.
GroupDecision group_direction(OnsetGroups& groups, std::span<const LaneEntry* const> entries, std::uint8_t voice) {
    std::optional<StemDirection> agreed;
    bool written = false;
    bool disagree = false;
    bool any_note = false;
    std::int32_t above = 0;
    std::int32_t below = 0;
    std::optional<StemDirection> side;
    bool sided = true;
    for_each_note(groups, entries, voice, [&](const SimultaneousNoteInput& input) {
        // Holds only while each note so far has a side equal to the previous note's; the first
        // note has nothing to compare with. Once false it stays false.
        sided = sided && input.voice_side && (!any_note || side == input.voice_side);
        side = input.voice_side;
        if (const auto stem = written_stem(input)) {
            if (written && agreed != stem) {
                disagree = true;
            }
            written = true;
            agreed = stem;
        }
        // Distances are signed: notes 3 above and 1 below the middle give above 3 and below 1, so
        // stems go down; a single note 2 below gives -2 and 2, so its stem goes up.
        const std::int32_t middle = attributes::middle_position(input.staff_lines);
        if (!any_note) {
            above = input.staff_position - middle;
            below = middle - input.staff_position;
        }
        any_note = true;
        above = std::max(above, input.staff_position - middle);
        below = std::max(below, middle - input.staff_position);
    });
    if (written && !disagree) {
        return {*agreed == StemDirection::Up ? GroupStemDirection::Up : GroupStemDirection::Down, std::nullopt};
    }
    // Also catches an empty group, for which the minmax below would have no element to refer to.
    if (!any_note) {
        return {};
    }
    const auto [lowest, highest] = std::ranges::minmax(entries, {}, [](const LaneEntry* e) { return e->key.staff; });
    if (lowest->key.staff != highest->key.staff) {
        return {GroupStemDirection::Mixed, lowest->key.staff};
    }
    // On a staff that two voices share, the group takes its voice's side, where the pitch rule would beam a lower
    // voice above the staff through the upper one.
    if (sided) {
        return {*side == StemDirection::Up ? GroupStemDirection::Up : GroupStemDirection::Down, std::nullopt};
    }
    // The note farthest from the middle of the staff decides; a tie goes down.
    return {above >= below ? GroupStemDirection::Down : GroupStemDirection::Up, std::nullopt};
}

// Needs at least one entry, since start, staff and marks for the kind come from the first and the
// end from the last. `single_staff` and `unfanned` can only be cleared in the loops: one entry on
// another staff, or one fanned mark, is enough.
BeamContextDescriptor describe(std::span<const LaneEntry* const> entries, GroupStemDirection direction) {
    base::invariant(!entries.empty(), "nonempty beam group");
    BeamContextDescriptor descriptor;
    descriptor.start = entries.front()->key.position;
    descriptor.end = entries.back()->key.position;
    descriptor.kind = context_kind(entries.size(), primary_pair(entries.front()->marks));
    descriptor.stem_direction = direction;
    descriptor.staff = entries.front()->key.staff;
    for (const LaneEntry* entry : entries) {
        descriptor.single_staff = descriptor.single_staff && entry->key.staff == descriptor.staff;
        for (const Beam& mark : entry->marks) {
            descriptor.levels.insert(mark.number);
            descriptor.unfanned = descriptor.unfanned && mark.fan == BeamFan::None;
        }
    }
    return descriptor;
}

}  // namespace

void normalize_beam_stem_directions(OnsetGroups& groups, const stavel_model::music::TimeSignature& time) {
    for (const auto& [voice, entries] : beamed_lanes(groups)) {
        std::vector<std::optional<PrimaryPair>> pairs;
        pairs.reserve(entries.size());
        for (const LaneEntry& entry : entries) {
            pairs.push_back(primary_pair(entry.marks));
        }
        // These three lists share one index per group; the pointers refer to elements of
        // `entries`, which must not change while they are in use.
        std::vector<std::vector<const LaneEntry*>> beam_groups;
        std::vector<BeamContextDescriptor> descriptors;
        std::vector<std::optional<std::uint8_t>> kneed;
        for (const auto& positions : explicit_beam_group_indices(pairs)) {
            std::vector<const LaneEntry*> members;
            for (const std::size_t position : positions) {
                base::invariant(position < entries.size(), "a beam group entry lies in its lane");
                members.push_back(&entries[position]);
            }
            const GroupDecision decision = group_direction(groups, members, voice);
            descriptors.push_back(describe(members, decision.direction));
            kneed.push_back(decision.kneed_upper_staff);
            beam_groups.push_back(std::move(members));
        }
        std::vector<std::pair<std::size_t, StemDirection>> decisions;
        for (std::size_t i = 0; i < beam_groups.size(); ++i) {
            // A kneed group has no single direction, so it never looks for one in a neighbouring
            // context, even when it is not a phrase.
            if (const auto upper = kneed[i]) {
                for_each_note(groups, beam_groups[i], voice, [upper](SimultaneousNoteInput& input) {
                    if (!input.note.stem) {
                        input.stem_direction = input.staff == *upper ? StemDirection::Down : StemDirection::Up;
                    }
                });
                continue;
            }
            std::optional<std::size_t> deciding = i;
            // A phrase decides for itself. Any other kind depends on a compatible context and does
            // not fall back to its own direction, so without one its notes stay as they are.
            if (descriptors[i].kind != BeamContextKind::Phrase) {
                deciding = nearest_compatible_beam_context(descriptors, i, time, GroupStemDirection::Mixed);
            }
            if (!deciding || descriptors[*deciding].stem_direction == GroupStemDirection::Mixed) {
                continue;
            }
            decisions.emplace_back(i, descriptors[*deciding].stem_direction == GroupStemDirection::Up
                                          ? StemDirection::Up
                                          : StemDirection::Down);
        }
        for (const auto& [group, direction] : decisions) {
            for_each_note(groups, beam_groups[group], voice, [direction](SimultaneousNoteInput& input) {
                if (!input.note.stem) {
                    input.stem_direction = direction;
                }
            });
        }
    }
}

}  // namespace stavel_layout::beams
