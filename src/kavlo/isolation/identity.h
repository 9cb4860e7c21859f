// Fresh session nonces: 32 bytes that two sessions of one process never share and that are never all zero.
#pragma once

#include <array>
#include <cstdint>

namespace kavlo_isolation::identity {

using Nonce = std::array<std::uint8_t, 32>;

/// Four SipHash-1-3 words, each hashing the process id, a process-wide counter value and the word's index under
/// keys drawn once per thread from the system's random source.
[[nodiscard]] Nonce fresh_nonce();

}  // namespace kavlo_isolation::identity
