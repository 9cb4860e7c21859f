// One lyric syllable of a note, with its text pieces and extender.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/position.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

enum class Syllabic : std::uint8_t { Single, Begin, Middle, End };
enum class LyricExtend : std::uint8_t { None, Start, Continue, Stop };
enum class LyricComponentKind : std::uint8_t { Text, Elision };

/// A text or elision child, styled by its own attributes over the lyric's style.
struct LyricComponent {
    LyricComponentKind kind = LyricComponentKind::Text;
    notation::StyledText text;

    friend bool operator==(const LyricComponent&, const LyricComponent&) = default;
};

struct Lyric {
    /// The number attribute as written; when absent, the lyric's 1-based position among the note's lyrics (capped
    /// at 255) in decimal.
    std::string number;
    /// The number read as an unsigned 8-bit number; else the 1-based position, capped at 255.
    std::uint8_t verse = 1;
    std::optional<std::string> name;
    Syllabic syllabic = Syllabic::Single;
    std::vector<LyricComponent> components;  ///< document order
    std::string text;                        ///< the components' texts joined with nothing between them
    LyricExtend extend = LyricExtend::None;
    bool extender = false;  ///< `extend` is Start or Continue
    notation::ManualPosition position;
    bool print_object = true;
    notation::TextStyleResolution style;

    friend bool operator==(const Lyric&, const Lyric&) = default;
};

}  // namespace stavel_model::score
