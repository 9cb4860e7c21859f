// The score's sustain-pedal marks and the controller values they become.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quova_performer::pedal {

enum class PedalMarkKind : std::uint8_t { Start = 0, Stop = 1, Change = 2, Continue = 3 };

struct PedalMark {
    double position = 0.0;  // quarter notes
    PedalMarkKind kind = PedalMarkKind::Start;
    friend bool operator==(const PedalMark&, const PedalMark&) = default;
};

inline constexpr std::uint8_t kPedalDown = 127;
inline constexpr std::uint8_t kPedalUp = 0;

struct PedalEvent {
    std::uint64_t tick = 0;
    std::uint8_t value = kPedalUp;
    friend bool operator==(const PedalEvent&, const PedalEvent&) = default;
};

/// The pedal movements of a part's marks, in mark order (unsorted): a change lifts the pedal and presses it again
/// `gap` ticks later (at least 1); a pedal still down after the last mark is lifted at `end`.
[[nodiscard]] std::vector<PedalEvent> pedal_events(std::span<const PedalMark> marks, std::uint64_t gap,
                                                   std::uint64_t end, double ticks_per_quarter);

}  // namespace quova_performer::pedal
