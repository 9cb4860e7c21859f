// The channel total of a list of buses, for the worker's checks against a session's channel ceiling.
#pragma once

#include <cstdint>

namespace kavlo_isolation {

/// The sum of every bus's `channel_count`, in 64 bits.
template <class Buses>
[[nodiscard]] std::uint64_t channel_total(const Buses& buses) {
    std::uint64_t total = 0;
    for (const auto& bus : buses) {
        total += bus.channel_count;
    }
    return total;
}

}  // namespace kavlo_isolation
