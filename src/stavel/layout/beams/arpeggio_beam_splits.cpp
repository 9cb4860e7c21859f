/*
 * Finds the arpeggios whose notes lie on more than one staff and cuts the running beams just
 * before the chords that carry them. The groups are first scanned for such arpeggios, then each
 * voice's lane is walked in pairs of neighbouring entries. Cuts are made on the lane entries'
 * marks, so a later pair sees what an earlier cut left, and the changed marks are copied back to
 * the notes once the lane is done.
 */
#include "stavel/layout/beams/arpeggio_beam_splits.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/beams/beamed_lanes.h"

namespace stavel_layout::beams {

namespace {

using chords::SimultaneousNoteInput;
using prepare::OnsetGroups;
using stavel_model::notation::Beam;
using stavel_model::notation::BeamMark;
using stavel_model::ratio::Ratio;

// (onset, arpeggio number) → the lowest and highest staff whose notes there carry that arpeggio.
using ArpeggioStaves = std::map<std::pair<Ratio, std::uint8_t>, std::pair<std::uint8_t, std::uint8_t>>;

// Widens a staff range for each onset and arpeggio number. Notes on staves 1 and 2 give {1, 2},
// which stays; notes on staff 1 alone give {1, 1}, which is erased at the end.
ArpeggioStaves cross_staff_arpeggios(const OnsetGroups& groups) {
    ArpeggioStaves staves;
    for (const auto& [key, inputs] : groups) {
        for (const SimultaneousNoteInput& input : inputs) {
            for (const auto& mark : input.note.arpeggiations) {
                const auto [entry, inserted] = staves.try_emplace({key.position, mark.number}, key.staff, key.staff);
                if (!inserted) {
                    entry->second.first = std::min(entry->second.first, key.staff);
                    entry->second.second = std::max(entry->second.second, key.staff);
                }
            }
        }
    }
    std::erase_if(staves, [](const auto& entry) { return entry.second.first == entry.second.second; });
    return staves;
}

// The pointer reaches into `marks`, so it must not be used after the list is cleared or resized.
Beam* first_at_level(std::vector<Beam>& marks, std::uint8_t level) {
    const auto found = std::ranges::find(marks, level, &Beam::number);
    return found == marks.end() ? nullptr : &*found;
}

// The beam at this level runs on from the mark before into the mark after.
bool runs_into(const Beam& before, const Beam& after) {
    // Both sides must agree: an End followed by a Begin is already a break, and a repeater on
    // either side is left uncut.
    return !before.repeater && !after.repeater &&
           (before.value == BeamMark::Begin || before.value == BeamMark::Continue) &&
           (after.value == BeamMark::Continue || after.value == BeamMark::End);
}

// A note whose primary beam became a hook is beamed no more: it takes a flag.
void drop_if_primary_is_hook(std::vector<Beam>& marks) {
    const Beam* primary = first_at_level(marks, 1);
    if (primary != nullptr && (primary->value == BeamMark::ForwardHook || primary->value == BeamMark::BackwardHook)) {
        marks.clear();
    }
}

// Cuts every level that runs from `before` into `after`.
void cut_between(std::vector<Beam>& before, std::vector<Beam>& after) {
    // The primary check has to wait until every level is cut, since it may clear the lists that
    // `mark` and `next` point into.
    for (Beam& mark : before) {
        Beam* next = first_at_level(after, mark.number);
        if (next == nullptr || !runs_into(mark, *next)) {
            continue;
        }
        // Cutting Begin, Continue, Continue, End before the third note gives Begin, End, Begin,
        // End. A level that only began at the note before has no partner left there, so it becomes
        // a hook pointing back.
        mark.value = mark.value == BeamMark::Continue ? BeamMark::End : BeamMark::BackwardHook;
        next->value = next->value == BeamMark::End ? BeamMark::ForwardHook : BeamMark::Begin;
    }
    drop_if_primary_is_hook(before);
    drop_if_primary_is_hook(after);
}

}  // namespace

bool split_beams_at_cross_staff_arpeggios(OnsetGroups& groups) {
    const ArpeggioStaves arpeggios = cross_staff_arpeggios(groups);
    if (arpeggios.empty()) {
        return false;
    }
    // Whether the voice's notes at the entry carry a cross-staff arpeggio.
    const auto arpeggiated = [&](std::uint8_t voice, const LaneEntry& entry) {
        return std::ranges::any_of(groups.at(entry.key), [&](const SimultaneousNoteInput& input) {
            return input.voice == voice && std::ranges::any_of(input.note.arpeggiations, [&](const auto& mark) {
                       return arpeggios.contains({entry.key.position, mark.number});
                   });
        });
    };
    Lanes lanes = beamed_lanes(groups);
    bool changed = false;
    for (auto& [voice, entries] : lanes) {
        std::set<std::size_t> rewritten;
        for (std::size_t k = 1; k < entries.size(); ++k) {
            LaneEntry& previous = entries[k - 1];
            LaneEntry& current = entries[k];
            // Entries at one onset, such as a voice's notes on two staves, are never cut from each
            // other; the break falls only between different onsets.
            if (!arpeggiated(voice, current) || !(previous.key.position < current.key.position)) {
                continue;
            }
            const Beam* from = first_at_level(previous.marks, 1);
            const Beam* into = first_at_level(current.marks, 1);
            if (from == nullptr || into == nullptr || !runs_into(*from, *into)) {
                continue;
            }
            // With Begin, Continue, End and both later notes arpeggiated, the first cut clears
            // note one and turns note two into a Begin; the second cut then clears notes two and
            // three.
            cut_between(previous.marks, current.marks);
            rewritten.insert(k - 1);
            rewritten.insert(k);
        }
        for (const std::size_t position : rewritten) {
            base::invariant(position < entries.size(), "a rewritten beam entry lies in its lane");
            const LaneEntry& entry = entries[position];
            for (SimultaneousNoteInput& input : groups.at(entry.key)) {
                // Other voices can share this onset and staff, so only this lane's notes take the
                // new marks.
                if (input.voice == voice) {
                    input.note.beams = entry.marks;
                }
            }
            changed = true;
        }
    }
    return changed;
}

}  // namespace stavel_layout::beams
