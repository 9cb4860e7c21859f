// Which piece of a mark drawn across systems a segment is: a hairpin, line, slur or bracket that fits in one
// system is whole; one that crosses system breaks has a first piece, middle pieces and a last piece.
#pragma once

#include <cstdint>

namespace stavel_layout::lines {

enum class SpanPiece : std::uint8_t { Whole = 0, First = 1, Middle = 2, Last = 3 };

/// The piece carries the mark's real start, so its start decoration (a hook, a sign, a label).
[[nodiscard]] constexpr bool carries_start(SpanPiece piece) {
    return piece == SpanPiece::Whole || piece == SpanPiece::First;
}
/// The piece carries the mark's real end.
[[nodiscard]] constexpr bool carries_end(SpanPiece piece) {
    return piece == SpanPiece::Whole || piece == SpanPiece::Last;
}

}  // namespace stavel_layout::lines
