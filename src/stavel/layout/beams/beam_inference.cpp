/*
 * Decides which notes of a measure get automatic beams and writes the marks into them.
 * infer_automatic_beams first walks the onset groups, noting lanes that already carry marks and
 * gathering one note per onset for the others; then it passes each lane still open to
 * automatic_beams, and last copies the resulting marks back by note source. voices_writing_beams
 * looks through a whole part for the set of voices that step must leave alone.
 */
#include "stavel/layout/beams/beam_inference.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/layout/beams/automatic_beams.h"

namespace stavel_layout::beams {

namespace {

using chords::SimultaneousNoteInput;
using stavel_model::score::Lyric;

// A note written without a stem has nothing for a beam to join; it stands apart from its neighbours.
bool stemless(const stavel_model::score::Note& note) {
    // An absent stem record counts as stemmed; only an explicit None makes the note stemless.
    return note.stem && note.stem->value == stavel_model::notation::StemValue::None;
}

bool carries_verse_one_syllable(const stavel_model::score::Note& note) {
    return std::ranges::any_of(note.lyrics, [](const Lyric& lyric) { return lyric.verse == 1 && !lyric.text.empty(); });
}

}  // namespace

std::set<std::uint8_t> voices_writing_beams(const stavel_model::score::Part& part) {
    std::set<std::uint8_t> voices;
    const auto look_at = [&](const stavel_model::score::Note& note, std::uint8_t voice) {
        if (!note.beams.empty() && !stavel_model::score::is_grace(note.kind)) {
            voices.insert(voice);
        }
    };
    for (const auto& measure : part.measures) {
        for (const auto& event : measure.events) {
            if (const auto* note = std::get_if<stavel_model::score::Note>(&event.kind)) {
                look_at(*note, event.voice);
            } else if (const auto* chord = std::get_if<stavel_model::score::event::Chord>(&event.kind)) {
                // A chord member has its own voice and is judged by that, not by the event's
                // voice.
                for (const auto& member : chord->members) {
                    look_at(member.note, member.voice);
                }
            }
        }
    }
    return voices;
}

void infer_automatic_beams(prepare::OnsetGroups& groups, const stavel_model::music::TimeSignature& time,
                           const std::set<std::uint8_t>& writing_beams) {
    using Lane = std::pair<std::uint8_t, std::uint8_t>;  // (staff, voice)
    std::set<Lane> explicit_lanes;
    std::map<Lane, std::vector<AutomaticBeamNote>> lane_notes;
    for (const auto& [key, inputs] : groups) {
        std::map<std::uint8_t, std::vector<const SimultaneousNoteInput*>> voices;
        for (const SimultaneousNoteInput& input : inputs) {
            voices[input.voice].push_back(&input);
        }
        for (const auto& [voice, members] : voices) {
            const Lane lane{key.staff, voice};
            // One mark, on a grace note too, settles the lane for the whole measure. Notes
            // gathered from earlier onsets stay in lane_notes and are dropped later through
            // explicit_lanes.
            if (std::ranges::any_of(members, [](const auto* input) { return !input->note.beams.empty(); })) {
                explicit_lanes.insert(lane);
                continue;
            }
            const SimultaneousNoteInput* lowest = nullptr;
            for (const SimultaneousNoteInput* input : members) {
                if (stavel_model::score::is_grace(input->note.kind)) {
                    continue;
                }
                // The source breaks a tie in staff position, so input order does not matter: of
                // positions -2 and 3, the note at -2 wins.
                if (lowest == nullptr ||
                    std::tie(input->staff_position, input->source) < std::tie(lowest->staff_position, lowest->source)) {
                    lowest = input;
                }
            }
            // The stem is tested on the chosen note only: when the lowest note is stemless the
            // whole onset is left out, and no other chord member takes its place.
            if (lowest != nullptr && !stemless(lowest->note)) {
                lane_notes[lane].push_back({.source = lowest->source,
                                            .onset = key.position,
                                            .duration = lowest->note.written.ratio(),
                                            .note_type = lowest->note.written.base,
                                            .lyric_break = carries_verse_one_syllable(lowest->note)});
            }
        }
    }
    AutomaticBeams beams;
    for (const auto& [lane, notes] : lane_notes) {
        // This can be decided only after all onsets are read, since a mark at the last one also
        // counts for the first.
        if (explicit_lanes.contains(lane) || writing_beams.contains(lane.second)) {
            continue;
        }
        beams.merge(automatic_beams(notes, time));
    }
    if (beams.empty()) {
        return;
    }
    for (auto& [key, inputs] : groups) {
        for (SimultaneousNoteInput& input : inputs) {
            if (const auto found = beams.find(input.source); found != beams.end()) {
                input.note.beams = *found->second;
            }
        }
    }
}

}  // namespace stavel_layout::beams
