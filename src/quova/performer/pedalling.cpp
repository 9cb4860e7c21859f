/*
 * Finds which score parts are pianos, which track carries the pedal of a MIDI channel that has
 * piano notes, and which controller movements the written pedal marks turn into. The part flags
 * feed the owner search as an index by part number, so their order has to match the part numbers
 * in the track table. Turning marks into events is independent of both and keeps one piece of
 * state, whether the pedal is down.
 */
#include "quova/performer/pedalling.h"

#include <cmath>
#include <string>

#include "base/checked.h"
#include "base/text_case.h"
#include "quova/performer/pedal.h"

namespace quova_performer {

namespace pedalling {

std::vector<bool> piano_parts(std::string_view musicxml) {
    auto document = base::XmlDocument::parse(musicxml);
    if (!document) {
        return {};
    }
    return piano_parts(*document);
}

std::vector<bool> piano_part_flags(std::string_view musicxml) {
    return piano_parts(musicxml);
}

std::vector<bool> piano_parts(const base::XmlDocument& document) {
    std::vector<bool> flags;
    for (base::XmlNode part : document.document_node().descendant_elements("score-part")) {
        base::XmlNode name = part.child("part-name");
        auto text = name ? name.text() : std::nullopt;
        // A part without a readable name still gets a flag, false, so that flag n goes on
        // describing the nth score-part.
        flags.push_back(text && base::to_lowercase(*text).find("piano") != std::string::npos);
    }
    return flags;
}

namespace {

/// The part a note plays: its track's part, or its channel number on a track without one.
std::size_t part_of(const TrackParts& track_parts, std::size_t track, std::uint8_t channel) {
    if (track < track_parts.size() && track_parts[track].has_value()) {
        return *track_parts[track];
    }
    return channel;
}

}  // namespace

std::map<std::uint8_t, PedalOwner> pedal_owners(std::span<const base::MidiTrack> tracks, const TrackParts& track_parts,
                                                const std::vector<bool>& piano) {
    struct First {
        std::uint64_t tick = 0;
        std::size_t track = 0;
    };
    std::map<std::uint8_t, First> first;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::uint64_t tick = 0;
        std::map<std::uint8_t, std::uint64_t> own;
        for (const base::MidiEvent& event : tracks[t].events) {
            // Deltas are summed before the filter below, since skipped events also move time
            // forward.
            tick += event.delta;
            const auto* on = std::get_if<base::NoteOn>(&event.message);
            // A note-on with velocity 0 is a note-off in MIDI, so it can't count as a first note.
            if (on == nullptr || on->velocity == 0) {
                continue;
            }
            const std::size_t part = part_of(track_parts, t, on->channel);
            if (part < piano.size() && piano[part]) {
                own.try_emplace(on->channel, tick);
            }
        }
        for (auto [channel, at] : own) {
            auto [it, inserted] = first.try_emplace(channel, First{at, t});
            // Tracks are visited in index order and only a strictly earlier tick replaces the
            // holder, which leaves a tie with the lower track.
            if (!inserted && at < it->second.tick) {
                it->second = First{at, t};
            }
        }
    }
    std::map<std::uint8_t, PedalOwner> owners;
    for (auto [channel, f] : first) {
        owners[channel] = {f.track, part_of(track_parts, f.track, channel)};
    }
    return owners;
}

}  // namespace pedalling

namespace pedal {

std::vector<PedalEvent> pedal_events(std::span<const PedalMark> marks, std::uint64_t gap, std::uint64_t end,
                                     double ticks_per_quarter) {
    // With a gap of 0 the lift and the new press would share a tick and the pedal might not be
    // heard to change.
    const std::uint64_t lift = std::max<std::uint64_t>(gap, 1);
    std::vector<PedalEvent> events;
    bool down = false;
    for (const PedalMark& mark : marks) {
        // Positions before the start, and NaN, which fmax discards, become tick 0.
        const std::uint64_t tick =
            base::saturating_cast<std::uint64_t>(std::fmax(std::round(mark.position * ticks_per_quarter), 0.0));
        switch (mark.kind) {
            case PedalMarkKind::Start:
                // A start while the pedal is down acts as a change: at quarter 2 with 480 ticks
                // and a gap of 10, up at 960 and down at 970.
                if (down) {
                    events.push_back({tick, kPedalUp});
                    events.push_back({tick + lift, kPedalDown});
                } else {
                    events.push_back({tick, kPedalDown});
                }
                down = true;
                break;
            case PedalMarkKind::Stop:
                events.push_back({tick, kPedalUp});
                down = false;
                break;
            case PedalMarkKind::Change:
                events.push_back({tick, kPedalUp});
                events.push_back({tick + lift, kPedalDown});
                down = true;
                break;
            case PedalMarkKind::Continue:
                break;
        }
    }
    if (down) {
        events.push_back({end, kPedalUp});
    }
    return events;
}

}  // namespace pedal

}  // namespace quova_performer
