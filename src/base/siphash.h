// SipHash with a 128-bit key and a 64-bit result. SipHash-1-3 (one compression round per 8-byte word, three
// finalisation rounds) is the one the program stores; the round counts are parameters so that the published
// SipHash-2-4 test vectors check the same code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
  public:
    constexpr SipHasher(std::uint64_t key0, std::uint64_t key1)
        : v0_(key0 ^ 0x736f6d6570736575),
          v1_(key1 ^ 0x646f72616e646f6d),
          v2_(key0 ^ 0x6c7967656e657261),
          v3_(key1 ^ 0x7465646279746573) {}

    constexpr SipHasher& update(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes) {
            add_byte(byte);
        }
        return *this;
    }

    constexpr SipHasher& update(std::string_view text) {
        for (char c : text) {
            add_byte(static_cast<std::uint8_t>(c));
        }
        return *this;
    }

    /// Feeds the eight little-endian bytes of a 64-bit value.
    constexpr SipHasher& update_u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            add_byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }

    /// The hash of everything fed so far; the hasher itself is left as it was and may be fed further.
    [[nodiscard]] constexpr std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        // The last word holds the message length modulo 256 in its top byte above the leftover bytes.
        std::uint64_t last = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
        v3 ^= last;
        for (int i = 0; i < CompressionRounds; ++i) {
            round(v0, v1, v2, v3);
        }
        v0 ^= last;
        v2 ^= 0xff;
        for (int i = 0; i < FinalizationRounds; ++i) {
            round(v0, v1, v2, v3);
        }
        return v0 ^ v1 ^ v2 ^ v3;
    }

  private:
    static constexpr void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    constexpr void add_byte(std::uint8_t byte) {
        tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
        ++length_;
        if (length_ % 8 == 0) {
            v3_ ^= tail_;
            for (int i = 0; i < CompressionRounds; ++i) {
                round(v0_, v1_, v2_, v3_);
            }
            v0_ ^= tail_;
            tail_ = 0;
        }
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

/// SipHash-1-3 of `bytes` under the key (key0, key1).
[[nodiscard]] constexpr std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1,
                                                std::span<const std::uint8_t> bytes) {
    return SipHasher13(key0, key1).update(bytes).finish();
}

}  // namespace base
