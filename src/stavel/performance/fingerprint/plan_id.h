// The identity of a compiled plan: the digest of its canonical content.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace stavel_performance::fingerprint {

struct PerformancePlanId {
    std::array<std::uint8_t, 32> bytes{};

    friend constexpr auto operator<=>(const PerformancePlanId&, const PerformancePlanId&) = default;
};

/// 64 lowercase hexadecimal digits, byte 0 first.
[[nodiscard]] std::string to_string(const PerformancePlanId& id);

}  // namespace stavel_performance::fingerprint
