/*
 * Walks a measure's events in sorted order, gathers beamed ones into groups by staff and voice,
 * and gives each group one stem direction. The first beam mark of an event's first note steers the
 * grouping, while the positions of all its pitched notes enter the decision. Groups are decided
 * when they end, when another begins in the same staff and voice, or when the measure runs out.
 */
#include "stavel/layout/placement/beam_directions.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "stavel/layout/attributes/staff_frame.h"

namespace stavel_layout::placed {

namespace {

namespace score = stavel_model::score;
using stavel_model::notation::BeamMark;
using stavel_model::ratio::Ratio;

/// Fills `notes` with the event's notes, in place of what it held: one list serves every event of a measure.
void event_notes(const score::Event& event, std::vector<const score::Note*>& notes) {
    notes.clear();
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        // The pointers reach into the event, so the measure must outlive the list.
        notes.push_back(note);
    } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        for (const score::ChordMember& member : chord->members) {
            notes.push_back(&member.note);
        }
    }
}

}  // namespace

void assign_beam_direction(std::span<const BeamGroupEntry> group, BeamStemDirections& directions) {
    // How far the highest note lies above its staff's middle and the lowest below it.
    std::optional<std::int32_t> above;
    std::optional<std::int32_t> below;
    for (const BeamGroupEntry& entry : group) {
        // With a middle of 4, positions 3 and 9 give 5 above and 1 below, so the stems go down. A
        // group wholly below the middle has a negative `above`.
        for (const std::int32_t position : entry.positions) {
            above = std::max(above.value_or(position - entry.middle), position - entry.middle);
            below = std::max(below.value_or(entry.middle - position), entry.middle - position);
        }
    }
    // Both distances are set together, so testing `above` also guards `below`.
    const bool down = !above || *above >= *below;
    for (const BeamGroupEntry& entry : group) {
        directions[entry.key] = down ? chords::StemDirection::Down : chords::StemDirection::Up;
    }
}

BeamStemDirections beam_stem_directions(const score::Measure& measure, std::size_t part, std::size_t measure_index,
                                        const attributes::AttrMaps& maps) {
    BeamStemDirections directions;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<BeamGroupEntry>> open;
    std::vector<const score::Note*> notes;
    for (const score::Event* event : measure.sorted_events()) {
        event_notes(*event, notes);
        // Rests and unbeamed events are skipped without closing a group, so a beam can run across
        // them.
        if (notes.empty() || notes.front()->beams.empty()) {
            continue;
        }
        // An offset below zero is raised to zero, and the key holds the raised value; lookups must
        // use the same.
        const Ratio onset = event->offset > Ratio() ? event->offset : Ratio();
        const auto clef = maps.note_clef_at(part, event->staff, measure_index, onset);
        BeamGroupEntry entry{{event->staff, event->voice, onset},
                             {},
                             attributes::middle_position(maps.line_count_at(part, event->staff, measure_index, onset))};
        entry.positions.reserve(notes.size());
        for (const score::Note* note : notes) {
            // A note without a display pitch adds no position, yet its event still receives the
            // group's direction.
            if (const auto pitch = note->display_pitch()) {
                entry.positions.push_back(attributes::staff_position(pitch->step, pitch->octave, clef));
            }
        }
        const auto lane = std::pair{event->staff, event->voice};
        switch (notes.front()->beams.front().value) {
            case BeamMark::Begin:
                // A group still open here is decided by what it has gathered, so its entries keep
                // a direction.
                if (const auto found = open.find(lane); found != open.end()) {
                    assign_beam_direction(found->second, directions);
                    open.erase(found);
                }
                open[lane] = {std::move(entry)};
                break;
            case BeamMark::Continue:
                // Without a beginning, the lookup creates the group, and this event becomes its
                // first entry.
                open[lane].push_back(std::move(entry));
                break;
            case BeamMark::End: {
                auto group = std::move(open[lane]);
                open.erase(lane);
                group.push_back(std::move(entry));
                assign_beam_direction(group, directions);
                break;
            }
            case BeamMark::ForwardHook:
            case BeamMark::BackwardHook:
                // A hook as the first mark is decided alone and leaves an open group untouched.
                assign_beam_direction(std::span(&entry, 1), directions);
                break;
        }
    }
    for (const auto& [lane, group] : open) {
        assign_beam_direction(group, directions);
    }
    return directions;
}

}  // namespace stavel_layout::placed
