// The 64-bit FNV-1a hash: a cheap, stable digest for identities that are not security relevant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

/// An FNV-1a state. It may start from another basis than the standard one, and a digest continued over further
/// bytes feeds them to the same state: h = (h xor byte) * prime, modulo 2^64.
class Fnv1a64 {
  public:
    static constexpr std::uint64_t offset_basis = 0xcbf29ce484222325;
    static constexpr std::uint64_t prime = 0x100000001b3;

    constexpr Fnv1a64() = default;
    constexpr explicit Fnv1a64(std::uint64_t state) : state_(state) {}

    constexpr Fnv1a64& update(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes) {
            state_ = (state_ ^ byte) * prime;
        }
        return *this;
    }

    constexpr Fnv1a64& update(std::string_view text) {
        for (char c : text) {
            state_ = (state_ ^ static_cast<std::uint8_t>(c)) * prime;
        }
        return *this;
    }

    /// Feeds the eight little-endian bytes of a 64-bit value.
    constexpr Fnv1a64& update_u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            state_ = (state_ ^ ((value >> (8 * i)) & 0xff)) * prime;
        }
        return *this;
    }

    [[nodiscard]] constexpr std::uint64_t value() const { return state_; }

  private:
    std::uint64_t state_ = offset_basis;
};

[[nodiscard]] constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    return Fnv1a64().update(bytes).value();
}

[[nodiscard]] constexpr std::uint64_t fnv1a64(std::string_view text) {
    return Fnv1a64().update(text).value();
}

}  // namespace base
