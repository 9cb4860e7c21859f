// The identities of a score document's parts, staves, voices and events, compared by numeric value.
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
struct EventId {
    std::uint64_t value = 0;
    friend auto operator<=>(const EventId&, const EventId&) = default;
};

}  // namespace quova_score::ids
