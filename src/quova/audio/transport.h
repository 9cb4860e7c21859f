// What hosted instruments and effects are told of the musical transport: the tempo, the time signature and the
// position in the bar, block by block, and the frames inside a block where the tempo or the meter changes.
// Offline renders follow the authored tempo; real-time playback follows the effective clock and its override.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "quova/audio/effective_clock.h"
#include "quova/audio/tempo.h"

namespace quova_audio::transport {

struct MeterPoint {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

/// A score's tempo and meters in MIDI form.
struct TempoContext {
    std::vector<tempo::TempoPoint> tempos;
    std::vector<MeterPoint> meters;  // by tick
    std::uint16_t ticks_per_quarter = 480;

    /// One tempo at tick 0, no meters, 480 ticks a quarter; a tempo that is not a positive finite number is 120.
    [[nodiscard]] static TempoContext constant(double bpm);
    [[nodiscard]] tempo::BeatClock clock() const;

    friend bool operator==(const TempoContext&, const TempoContext&) = default;
};

struct BlockTransport {
    double tempo_bpm = 120.0;
    std::uint32_t numerator = 4;    // at least 1
    std::uint32_t denominator = 4;  // at least 1
    friend bool operator==(const BlockTransport&, const BlockTransport&) = default;
};

struct TempoChange {
    double bpm = 120.0;
    std::uint32_t offset = 0;
};
struct TimeSignatureChange {
    std::uint32_t offset = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};
struct MusicalPosition {
    double quarter_notes = 0.0;
    double bar_start_quarter_notes = 0.0;
    std::uint32_t offset = 0;
};

/// The transport last sent to one destination; reset it (after a seek) to have the next block report again.
struct LastSentTransport {
    std::uint64_t tempo_bits = 0;  // the exact pattern of the tempo last sent
    bool tempo_known = false;
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

/// A transport command staged for one real-time block.
struct TransportCommand {
    enum class Kind : std::uint8_t { Tempo, TimeSignature };
    Kind kind = Kind::Tempo;
    double bpm = 0.0;
    std::uint32_t offset = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

/// The meter in force at a tick: the last point not after it, 4/4 before the first; 0 reads as 1.
[[nodiscard]] BlockTransport meter_at(std::span<const MeterPoint> meters, std::uint64_t tick);

[[nodiscard]] BlockTransport transport_for_block(const tempo::BeatClock& clock, std::span<const MeterPoint> meters,
                                                 std::uint16_t ticks_per_quarter, std::uint64_t frame,
                                                 std::uint32_t sample_rate);

[[nodiscard]] BlockTransport effective_transport_for_frame(const effective_clock::EffectiveClock& clock,
                                                           std::span<const MeterPoint> meters,
                                                           std::uint16_t ticks_per_quarter, std::uint64_t frame);

[[nodiscard]] MusicalPosition musical_position_command(std::span<const MeterPoint> meters,
                                                       std::uint16_t ticks_per_quarter, std::uint32_t offset,
                                                       double quarter_notes);

/// Reports each change of tempo or meter inside an offline block, visiting the block's first frame and then every
/// boundary in order; the consumer receives the offset of each change.
void for_each_transport_command(const tempo::BeatClock& clock, std::span<const MeterPoint> meters,
                                std::uint16_t ticks_per_quarter, std::uint64_t start_frame, std::uint64_t frames,
                                std::uint32_t sample_rate, LastSentTransport& last,
                                const std::function<void(std::uint32_t offset)>& consumer);

/// The same for one real-time block under the effective clock: the changes go into `staged` while it has room,
/// and a change that does not fit sets `overflow`. Allocates nothing.
void for_each_effective_transport_command(const effective_clock::EffectiveClock& clock,
                                          std::span<const MeterPoint> meters, std::uint16_t ticks_per_quarter,
                                          std::uint64_t start_frame, std::uint64_t frames, LastSentTransport& last,
                                          std::span<TransportCommand> staged, std::size_t& staged_count,
                                          bool& overflow);

/// The offline consumer: collects split offsets, skipping one equal to the last recorded.
struct SplitOffsets {
    std::vector<std::uint32_t> offsets;
    void record(std::uint32_t offset) {
        if (offsets.empty() || offsets.back() != offset) {
            offsets.push_back(offset);
        }
    }
};

}  // namespace quova_audio::transport
