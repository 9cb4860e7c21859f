/*
 * Turns a key and the facts about a note into an exact ratio for varying its timing or velocity.
 * The two public wrappers hash those facts into a 32-byte message, each under its own domain.
 * transform_sample computes the HMAC of that digest together with the sample kind, and
 * sample_of_mac maps the result to a ratio. No state is kept between calls, so samples can be
 * asked for in any order.
 */
#include "stavel/performance/fingerprint/keyed_samples.h"

#include <string_view>

#include "base/sha2.h"
#include "stavel/performance/fingerprint/canonical_stream.h"

namespace stavel_performance::fingerprint {

using stavel_model::ratio::Ratio;

namespace {

constexpr std::string_view kSampleDomain = "stavel/performance-transform-sample";
constexpr std::uint32_t kSampleVersion = 1;
constexpr std::int64_t kModulus = (std::int64_t{1} << 62) - 1;

MessageDigest message_digest(std::string_view domain, const std::array<std::uint8_t, 32>& identity,
                             std::uint32_t occurrence, Ratio start, std::uint32_t note_id) {
    Sha256 hasher;
    write_stream_start(hasher, domain, 1);
    write_bytes(hasher, identity);
    write_u32(hasher, occurrence);
    write_ratio(hasher, start);
    write_u32(hasher, note_id);
    return hasher.finish();
}

}  // namespace

Ratio transform_sample(const TransformKey& key, SampleKind kind, const MessageDigest& message) {
    // The MAC's message carries no item tags: the domain, a zero byte, the version, the kind and the digest with
    // its length, integers little-endian.
    std::array<std::uint8_t, kSampleDomain.size() + 1 + 4 + 1 + 8 + 32> bytes{};
    // The 35-character domain makes the array 81 bytes long, and the writes below must fill it
    // exactly: one too few leaves a zero byte at the end, one too many runs past it.
    std::size_t at = 0;
    for (char c : kSampleDomain) {
        bytes[at++] = static_cast<std::uint8_t>(c);
    }
    bytes[at++] = 0;
    for (int i = 0; i < 4; ++i) {
        bytes[at++] = static_cast<std::uint8_t>(kSampleVersion >> (8 * i));
    }
    bytes[at++] = static_cast<std::uint8_t>(kind);
    for (int i = 0; i < 8; ++i) {
        // message.size() is 32, so the length is the byte 0x20 followed by seven zero bytes.
        bytes[at++] = static_cast<std::uint8_t>(std::uint64_t{message.size()} >> (8 * i));
    }
    for (std::uint8_t byte : message) {
        bytes[at++] = byte;
    }
    return sample_of_mac(base::hmac_sha256(key, bytes));
}

Ratio sample_of_mac(const std::array<std::uint8_t, 32>& mac) {
    std::uint64_t head = 0;
    for (int i = 0; i < 8; ++i) {
        head = (head << 8) | mac[static_cast<std::size_t>(i)];
    }
    // Dropping two bits leaves v at most 2^62 - 1, so 2 * v cannot overflow. A MAC that starts
    // with 0x80 and seven zero bytes gives v = 2^61 and the sample 1 / M, the smallest above zero.
    const auto v = static_cast<std::int64_t>(head >> 2);
    // 2v - M lies in [-M, M] and so fits 64 bits; it is odd, so the sample is never zero.
    return Ratio(2 * v - kModulus, kModulus);
}

Ratio transform_timing_sample(const TransformKey& key, const std::array<std::uint8_t, 32>& identity,
                              std::uint32_t occurrence, Ratio start, std::uint32_t note_id) {
    return transform_sample(
        key, SampleKind::Timing,
        message_digest("stavel/performance-transform-timing-message", identity, occurrence, start, note_id));
}

Ratio transform_velocity_sample(const TransformKey& key, const std::array<std::uint8_t, 32>& identity,
                                std::uint32_t occurrence, Ratio onset, std::uint32_t note_id) {
    return transform_sample(
        key, SampleKind::Velocity,
        message_digest("stavel/performance-transform-velocity-message", identity, occurrence, onset, note_id));
}

}  // namespace stavel_performance::fingerprint
