// A score's performance cut into one Standard MIDI File a part (a stem), with the tempo context read back from the
// whole file, and the small facts about stems that the coordinator and the shell keep.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quova/app/playback/performance_midi.h"
#include "quova/audio/tempo.h"
#include "quova/audio/transport.h"

namespace quova_app_playback {

struct MeterPoint {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

/// The tempo map, the time signatures and the resolution of a performance file.
struct TempoContext {
    std::vector<quova_audio::tempo::TempoPoint> tempo;
    std::vector<MeterPoint> meters;
    std::uint16_t ticks_per_quarter = 480;
    friend bool operator==(const TempoContext&, const TempoContext&) = default;
};

struct StemMidis {
    quova_audio::tempo::BeatClock beat_clock;
    std::vector<std::uint8_t> midi;                // the whole performance
    std::vector<std::vector<std::uint8_t>> stems;  // one file a part, in part order
    TempoContext tempo;
};

/// The tempo context of a file; a file that does not parse has one tempo of 120 BPM at 480 ticks a quarter.
[[nodiscard]] TempoContext read_tempo_context(std::span<const std::uint8_t> midi);
/// The same context in the form the audio side plays by.
[[nodiscard]] quova_audio::transport::TempoContext transport_tempo(const TempoContext& tempo);
/// The humanised performance of a MusicXML text and its stems (one file a part track, each with the conductor's
/// tempo and meter; none when fewer than two parts sound), or nothing when it makes no MIDI.
[[nodiscard]] std::optional<StemMidis> prepare_stem_midis(std::string_view musicxml, const Humanization& humanization);
/// The stems that play: the part stems, or the whole performance alone when there are fewer than two.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> playing_stems(StemMidis stems);

/// Per stem, the lowest channel (from 1) of its sounding note-ons; none for a stem without one or unreadable.
[[nodiscard]] std::vector<std::optional<std::uint8_t>> routed_part_channels(
    std::span<const std::vector<std::uint8_t>> stems);

/// Identifies a plug-in state: SipHash-1-3 with zero keys over the length (64-bit little-endian) and the bytes.
[[nodiscard]] std::uint64_t part_state_hash(std::span<const std::uint8_t> state);

}  // namespace quova_app_playback
