// The passes an ending (volta bracket) names, read from its number text: "1", "1, 2", or a range such as "1-3",
// which the score writers produce. The reader and the play-order expansion read the text through this one door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace stavel_model::score {

/// The most passes one range may name; a longer range is refused like any unreadable piece.
inline constexpr std::uint32_t kMaximumEndingRange = 256;

/// The most passes one ending may name in all, so that a long number text cannot name millions of passes; a piece
/// that would go past them is refused like any unreadable piece.
inline constexpr std::size_t kMaximumEndingPasses = 256;

/// One comma-separated piece of an ending's number text.
struct EndingNumberPiece {
    std::string_view text;               ///< the piece, trimmed
    std::vector<std::uint32_t> numbers;  ///< its passes in order; empty when the piece is not a usable number
};

/// Splits the trimmed text at every comma. A piece is a positive number (one optional leading "+") or a range of
/// two such numbers joined by "-", first not above last, of at most 256 numbers; the pieces together name at most
/// 256 passes. An empty text has no pieces.
[[nodiscard]] std::vector<EndingNumberPiece> read_ending_numbers(std::string_view text);

}  // namespace stavel_model::score
