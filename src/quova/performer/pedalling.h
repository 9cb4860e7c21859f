// Which score parts are pianos and which track carries each piano channel's sustain pedal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/midi_file.h"
#include "base/xml.h"

namespace quova_performer::pedalling {

/// One flag per score-part of the text, in document order: its part name contains "piano" in any case.
/// Empty for text that is not XML.
[[nodiscard]] std::vector<bool> piano_parts(std::string_view musicxml);
[[nodiscard]] std::vector<bool> piano_part_flags(std::string_view musicxml);
[[nodiscard]] std::vector<bool> piano_parts(const base::XmlDocument& document);

struct PedalOwner {
    std::size_t track = 0;
    std::size_t part = 0;
    friend bool operator==(const PedalOwner&, const PedalOwner&) = default;
};

/// The part a track plays, by track index; a track without one plays its notes' channel numbers as parts.
using TrackParts = std::vector<std::optional<std::size_t>>;

/// For each MIDI channel with piano notes: the track whose first piano note on it comes earliest (the earlier
/// track on a tie), and the part that track plays there.
[[nodiscard]] std::map<std::uint8_t, PedalOwner> pedal_owners(std::span<const base::MidiTrack> tracks,
                                                              const TrackParts& track_parts,
                                                              const std::vector<bool>& piano);

}  // namespace quova_performer::pedalling
