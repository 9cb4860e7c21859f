// Reproducible variation: a keyed sample is an HMAC-SHA-256 of a canonical message under a 32-byte key, mapped to
// an exact rational between -1 and +1 that is never zero. The same score, options and key always give the same
// samples, on every machine and in every run.
#pragma once

#include <array>
#include <cstdint>

#include "stavel/model/ratio.h"

namespace stavel_performance::fingerprint {

using TransformKey = std::array<std::uint8_t, 32>;
using MessageDigest = std::array<std::uint8_t, 32>;

/// What a sample varies.
enum class SampleKind : std::uint8_t { Timing = 0, Velocity = 1 };

/// The sample a MAC gives: (2v - M) / M for M = 2^62 - 1 and v its first eight bytes, big-endian, shifted right by
/// two. The 2^62 values are evenly spaced and symmetric around zero.
[[nodiscard]] stavel_model::ratio::Ratio sample_of_mac(const std::array<std::uint8_t, 32>& mac);

/// The sample of an HMAC-SHA-256 under `key` of the sample domain, `kind` and `message`.
[[nodiscard]] stavel_model::ratio::Ratio transform_sample(const TransformKey& key, SampleKind kind,
                                                          const MessageDigest& message);

/// The timing sample of one cohort of notes: its score revision, the occurrence of its first note, the exact start
/// of that note and the smallest note id among its notes.
[[nodiscard]] stavel_model::ratio::Ratio transform_timing_sample(const TransformKey& key,
                                                                 const std::array<std::uint8_t, 32>& identity,
                                                                 std::uint32_t occurrence,
                                                                 stavel_model::ratio::Ratio start,
                                                                 std::uint32_t note_id);

/// The velocity twin of the timing sample, under a message domain of its own.
[[nodiscard]] stavel_model::ratio::Ratio transform_velocity_sample(const TransformKey& key,
                                                                   const std::array<std::uint8_t, 32>& identity,
                                                                   std::uint32_t occurrence,
                                                                   stavel_model::ratio::Ratio onset,
                                                                   std::uint32_t note_id);

}  // namespace stavel_performance::fingerprint
