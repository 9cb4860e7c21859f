// Kinds of scene objects that have no single score source, and the index words that keep their synthetic keys
// apart. Kind codes and index words are part of the object key, which the scene keeps in an ordered map.
#pragma once

#include <algorithm>
#include <cstdint>

namespace stavel_layout::scene {

enum class SyntheticKind : std::uint8_t {
    StaffLines = 0,  ///< the staff lines of a lane, or one column's piece of them
    Barline = 1,
    RepeatSign = 2,
    Ending = 3,  ///< the first piece of an ending bracket
    LedgerLine = 4,
    Continuation = 6,       ///< a later piece of a mark drawn across systems: slur, tie, line, lyric line, ending
    GroupSymbol = 7,        ///< a brace, bracket, line or square; its index is the part-group number
    GroupBarline = 8,       ///< a barline drawn through several staves
    BoundaryAttribute = 9,  ///< a courtesy clef, key or time at a system boundary, or the staff strip under it
    BaseSymbol = 10,        ///< a rest, clef, key or time signature that matched no score event
    Fermata = 11,           ///< a placed fermata that no note of its staff carries; keyed by measure and lane
};

/// The index of a group symbol that is a part's own brace or bracket rather than a part group's.
inline constexpr std::uint32_t kPartOwnSymbol = 0xFFFF'FFFFu;

/// Which kind of mark a continuation piece belongs to; it fills the top four bits of the piece's index word, so
/// that the counters of different kinds of mark never give the same key.
enum class ContinuationTag : std::uint8_t {
    WavyLine = 1,
    Hairpin = 2,
    DirectionLine = 3,
    LyricLine = 4,  ///< hyphens and extenders of a lyric
    Glissando = 5,  ///< glissandos and slides
    Arc = 6,        ///< hammer-ons and pull-offs
    Tuplet = 7,
    PedalLine = 8,
    FiguredBassLine = 10,
    Ending = 11,  ///< the later pieces of an ending bracket
};

inline constexpr std::uint32_t kContinuationCounterLimit = (1u << 28) - 1;

/// The index word of the `counter`-th continuation piece of one kind of mark; the counter saturates at 28 bits.
[[nodiscard]] constexpr std::uint32_t continuation_index(ContinuationTag tag, std::uint64_t counter) {
    const auto low = static_cast<std::uint32_t>(std::min<std::uint64_t>(counter, kContinuationCounterLimit));
    return (static_cast<std::uint32_t>(tag) << 28) | low;
}

/// The kind of mark a continuation piece's index word names.
[[nodiscard]] constexpr std::uint32_t continuation_tag_bits(std::uint32_t index) {
    return index >> 28;
}

inline constexpr std::uint32_t kStaffColumnLimit = (1u << 24) - 1;

/// The index word of one column's piece of the staff lines: the staff in the top eight bits, the column, which
/// saturates at 24 bits, below.
[[nodiscard]] constexpr std::uint32_t staff_piece_index(std::uint8_t staff, std::uint64_t column) {
    const auto low = static_cast<std::uint32_t>(std::min<std::uint64_t>(column, kStaffColumnLimit));
    return (static_cast<std::uint32_t>(staff) << 24) | low;
}

}  // namespace stavel_layout::scene
