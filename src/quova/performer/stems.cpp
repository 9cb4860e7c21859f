/*
 * Splits one parsed performance into two-track files that share its timing and its tempo track.
 * The conductor is chosen first, because both the count of sounding tracks and the copying loop
 * leave it out. The result is all or nothing: one part that cannot be written empties the whole
 * list.
 */
#include "quova/performer/stems.h"

#include <algorithm>
#include <variant>

#include "base/midi_file.h"

namespace quova_performer::stems {

namespace {

bool has_tempo(const base::MidiTrack& track) {
    return std::ranges::any_of(
        track.events, [](const base::MidiEvent& e) { return std::holds_alternative<base::SetTempo>(e.message); });
}

bool sounds(const base::MidiTrack& track) {
    return std::ranges::any_of(track.events, [](const base::MidiEvent& e) {
        const auto* on = std::get_if<base::NoteOn>(&e.message);
        // A note-on with velocity 0 is MIDI's other form of note-off, so it does not make a track
        // sound.
        return on != nullptr && on->velocity > 0;
    });
}

}  // namespace

std::vector<std::vector<std::uint8_t>> split_by_part(std::span<const std::uint8_t> smf) {
    auto file = base::read_midi_file(smf);
    if (!file || file->tracks.empty()) {
        return {};
    }
    auto found = std::ranges::find_if(file->tracks, has_tempo);
    const auto conductor =
        found == file->tracks.end() ? std::size_t{0} : static_cast<std::size_t>(found - file->tracks.begin());
    std::size_t sounding = 0;
    for (std::size_t t = 0; t < file->tracks.size(); ++t) {
        if (t != conductor && sounds(file->tracks[t])) {
            ++sounding;
        }
    }
    // The count only decides whether to split at all; once two tracks sound, the loop below writes
    // a file for a silent track too.
    if (sounding < 2) {
        return {};
    }
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t t = 0; t < file->tracks.size(); ++t) {
        if (t == conductor) {
            continue;
        }
        base::MidiFile part;
        part.format = base::MidiFileFormat::Simultaneous;
        part.timing = file->timing;
        part.tracks = {file->tracks[conductor], file->tracks[t]};
        auto bytes = base::write_midi_file(part);
        if (!bytes) {
            return {};
        }
        files.push_back(std::move(*bytes));
    }
    return files;
}

}  // namespace quova_performer::stems
