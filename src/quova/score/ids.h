// The identities of a score document's parts, staves, voices, measures and events, compared by numeric value.
// A staff's id is its part's id times 100 plus its position, a voice's its staff's id times 10 plus its position,
// so the ids stay distinct for up to 99 staves a part and 9 voices a staff.
#pragma once

#include <cstdint>

namespace quova_score::ids {

struct PartId {
    std::uint64_t value = 0;
    friend auto operator<=>(const PartId&, const PartId&) = default;
};
struct StaffId {
    std::uint64_t value = 0;
    friend auto operator<=>(const StaffId&, const StaffId&) = default;
};
struct VoiceId {
    std::uint64_t value = 0;
    friend auto operator<=>(const VoiceId&, const VoiceId&) = default;
};
/// The notation model's number of the measure, counted from 1.
struct MeasureId {
    std::uint64_t value = 0;
    friend auto operator<=>(const MeasureId&, const MeasureId&) = default;
};
/// A running number over the whole document from 1, unique within it.
struct EventId {
    std::uint64_t value = 0;
    friend auto operator<=>(const EventId&, const EventId&) = default;
};

inline constexpr std::uint64_t staves_per_part_factor = 100;
inline constexpr std::uint64_t voices_per_staff_factor = 10;

/// The staff at 0-based `position` in its part.
[[nodiscard]] constexpr StaffId staff_id(PartId part, std::uint64_t position) {
    return StaffId{part.value * staves_per_part_factor + position + 1};
}

/// The voice at 0-based `position` on its staff.
[[nodiscard]] constexpr VoiceId voice_id(StaffId staff, std::uint64_t position) {
    return VoiceId{staff.value * voices_per_staff_factor + position + 1};
}

}  // namespace quova_score::ids
