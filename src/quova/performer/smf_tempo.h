// The timing of a Standard MIDI File as the humaniser reads it: tempo and time-signature maps, the conductor
// track's tempo, ticks to seconds, and the rebuilt conductor tempo of a humanised performance.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/midi_file.h"
#include "quova/performer/options.h"
#include "quova/performer/phrase.h"
#include "quova/performer/rules.h"
#include "quova/performer/tempo_words.h"

namespace quova_performer::smf_tempo {

inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500'000;  // 120 beats a minute
inline constexpr std::uint16_t kTimeCodeTicksPerQuarter = 480;
inline constexpr std::uint32_t kLargestTempo = 16'777'215;  // 24 bits

struct TempoPoint {
    std::uint64_t tick = 0;
    std::uint32_t microseconds_per_quarter = kDefaultMicrosPerQuarter;
    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};
using TempoList = std::vector<TempoPoint>;

struct MeterPoint {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;  // the note value: 4 for quarters; 255 for any exponent of 8 or more
    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

/// Ticks per quarter note of a file: 480 for time-code timing, else the header's value raised to at least 1.
[[nodiscard]] std::uint16_t ticks_per_quarter(const base::MidiFile& file);

/// Every Set Tempo of every track, by tick (track order, then event order, at equal ticks); [(0, 500,000)] when
/// there is none. A file that does not parse gives that list at 480 ticks a quarter.
[[nodiscard]] std::pair<TempoList, std::uint16_t> tempo_map(std::span<const std::uint8_t> smf);
/// Every Time Signature of every track, by tick; empty for a file without one or one that does not parse.
[[nodiscard]] std::vector<MeterPoint> time_signature_map(std::span<const std::uint8_t> smf);

/// The tempo of the first track that sets one, and that track's index; [(0, 500,000)] and 0 when none does.
[[nodiscard]] std::pair<TempoList, std::size_t> conductor_tempo(const base::MidiFile& file);

/// The tempo in force at a tick; the first entry's before it, 500,000 for an empty list.
[[nodiscard]] std::uint32_t tempo_at(const TempoList& tempo, std::uint64_t tick);
/// Seconds from tick 0 to a (fractional) tick position under the list.
[[nodiscard]] double seconds_at_tick(const TempoList& tempo, double ticks_per_quarter, double tick);

/// Everything the rebuilt conductor tempo is shaped by.
struct TempoShaping {
    const HumanizeOptions* options = nullptr;
    double intensity = 0.0;
    double rit_start = kInfinity;  // start of the automatic final ritardando, infinite when there is none
    const tempo_words::TempoCurve* curve = nullptr;
    const phrase::PhraseLevels* phrases = nullptr;
    const rules::RulePlan* rules = nullptr;
};

/// Scores longer than this keep their written tempo.
inline constexpr double max_shaped_quarters = 100'000.0;

/// The new conductor tempo, sampled every half quarter and at every place the shaping bends; empty when nothing
/// shapes the tempo, which keeps the file's own tempo events.
[[nodiscard]] TempoList build_tempo_map(const TempoList& conductor, double ticks_per_quarter, double total_quarters,
                                        const TempoShaping& shaping);

}  // namespace quova_performer::smf_tempo
