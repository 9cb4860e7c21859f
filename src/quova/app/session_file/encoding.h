// The encodings of a session file: text bodies stored plain or as Zstandard, plug-in states as canonical
// base64, the history cap, the interpretation flags, and the schema versions written and accepted.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/session_file/error.h"

namespace quova_app_session_file {

struct EncodedBody {
    std::string encoding;  // "plain" or "zstd"
    std::vector<std::uint8_t> bytes;
};

/// Bodies up to 512 bytes stay plain; longer ones are compressed (level 3) whatever the result's size.
[[nodiscard]] EncodedBody encode_body(std::string_view body);
/// Never decompresses more than the smaller of the remaining budget and the per-row limit, plus one byte.
[[nodiscard]] SessionResult<std::string> decode_body(std::string_view encoding, std::span<const std::uint8_t> bytes,
                                                     std::string_view label, DecodedBudget& budget,
                                                     std::uint64_t row_limit);

[[nodiscard]] std::string data_b64(std::span<const std::uint8_t> bytes);
/// The decoded length of canonical base64, measured without decoding.
[[nodiscard]] SessionResult<std::uint64_t> validated_state_b64_decoded_len(std::string_view text);
[[nodiscard]] SessionResult<std::vector<std::uint8_t>> data_unb64(std::string_view text);

inline constexpr std::size_t kHistoryCap = 50;
/// All rows up to the cap; beyond it the first (oldest) row and the newest 49.
template <class Row>
[[nodiscard]] std::vector<const Row*> capped_history(const std::vector<Row>& rows) {
    std::vector<const Row*> kept;
    if (rows.size() <= kHistoryCap) {
        for (const Row& row : rows) {
            kept.push_back(&row);
        }
        return kept;
    }
    kept.push_back(&rows.front());
    for (std::size_t i = rows.size() - (kHistoryCap - 1); i < rows.size(); ++i) {
        kept.push_back(&rows[i]);
    }
    return kept;
}

/// Seconds since the Unix epoch; 0 before it.
[[nodiscard]] std::int64_t now_unix_secs();

/// Dynamics, accents, articulation, pedal, ritard, phrase, micro-timing, swing and jitter as nine "1"/"0".
[[nodiscard]] std::string interpretation_flags(std::span<const bool> layers);

inline constexpr std::string_view kReaderVersion = "7.0.0";
/// Refuses a file whose minimum reader version has a readable major number above ours.
[[nodiscard]] SessionResult<void> check_reader_version_against(std::string_view file_version,
                                                               std::string_view reader_version = kReaderVersion);

}  // namespace quova_app_session_file
