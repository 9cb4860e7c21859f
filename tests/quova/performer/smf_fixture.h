// Small Standard MIDI Files for the humaniser's tests, written from events at absolute ticks.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "base/midi_file.h"

namespace quova_performer_tests {

using TimedMessage = std::pair<std::uint64_t, base::MidiMessage>;

// Turns absolute ticks into the deltas a MIDI track stores: events at 0, 480 and 960 get 0, 480
// and 480. The list must already be in ascending tick order, because the difference is unsigned
// and is narrowed to 32 bits. It is taken by value so that the messages can be moved out.
inline base::MidiTrack track_of(std::vector<TimedMessage> events, bool end_of_track = true) {
    base::MidiTrack track;
    std::uint64_t previous = 0;
    for (auto& [tick, message] : events) {
        track.events.push_back({static_cast<std::uint32_t>(tick - previous), std::move(message)});
        previous = tick;
    }
    if (end_of_track) {
        // Delta 0 puts the end marker on the tick of the last event, so the track gains no
        // trailing silence.
        track.events.push_back({0, base::EndOfTrack{}});
    }
    return track;
}

inline base::MidiFile file_of(std::vector<base::MidiTrack> tracks, std::uint16_t tpq = 480,
                              base::MidiFileFormat format = base::MidiFileFormat::Simultaneous) {
    base::MidiFile file;
    file.format = format;
    file.timing = base::MetricalTiming{tpq};
    file.tracks = std::move(tracks);
    return file;
}

inline std::vector<std::uint8_t> bytes_of(const base::MidiFile& file) {
    return base::write_midi_file(file).value();
}

/// Every event of a track at its absolute tick.
inline std::vector<TimedMessage> timed(const base::MidiTrack& track) {
    std::vector<TimedMessage> out;
    std::uint64_t tick = 0;
    for (const auto& e : track.events) {
        tick += e.delta;
        out.emplace_back(tick, e.message);
    }
    return out;
}

inline base::MidiFile read(const std::vector<std::uint8_t>& bytes) {
    return base::read_midi_file(bytes).value();
}

/// A note as (onset tick, release tick, velocity) for a key and channel, read back FIFO from a track.
struct PlayedNote {
    std::uint64_t on = 0;
    std::uint64_t off = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const PlayedNote&, const PlayedNote&) = default;
};

// Open notes are kept as indexes into the result, since a pointer would go stale when the vector
// grows. A note that is never released keeps an off tick of 0.
inline std::vector<PlayedNote> notes_of(const base::MidiTrack& track) {
    std::vector<PlayedNote> notes;
    std::vector<std::size_t> open;
    for (const auto& [tick, message] : timed(track)) {
        // A note-on with velocity 0 is a release in MIDI, so it falls through to the matching
        // below.
        if (const auto* on = std::get_if<base::NoteOn>(&message); on != nullptr && on->velocity > 0) {
            open.push_back(notes.size());
            notes.push_back({tick, 0, on->key, on->velocity});
            continue;
        }
        std::uint8_t key = 0;
        if (const auto* off = std::get_if<base::NoteOff>(&message)) {
            key = off->key;
        } else if (const auto* on = std::get_if<base::NoteOn>(&message)) {
            key = on->key;
        } else {
            continue;
        }
        // The first match from the front is the oldest open note. With key 60 struck at 0 and 10
        // and released at 20 and 30, the notes become 0 to 20 and 10 to 30. A release that matches
        // no open note is ignored.
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (notes[*it].key == key) {
                notes[*it].off = tick;
                open.erase(it);
                break;
            }
        }
    }
    return notes;
}

}  // namespace quova_performer_tests
