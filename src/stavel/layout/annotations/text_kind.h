// What a prepared text object is, and what each of its runs is. The object's kind travels with it from the
// stage that prepares it to the stages that measure, place and paint it.
#pragma once

#include <cstdint>

namespace stavel_layout::annotations {

enum class TextObjectKind : std::uint8_t {
    Credit = 0,  ///< a credit that is none of the three below
    Title = 1,
    Subtitle = 2,
    Composer = 3,
    PartName = 4,
    PartAbbreviation = 5,
    MeasureNumber = 6,
    PageNumber = 7,
    Header = 8,
    Footer = 9,
    Rehearsal = 10,
    Harmony = 11,
    FiguredBass = 12,
    Words = 13,
    DynamicText = 14,  ///< the text pieces of a dynamic, such as "poco" or "sub."
    MetronomeText = 15,
    LyricSyllable = 16,
    LyricHyphen = 17,
    LyricExtender = 18,
};

enum class TextRunKind : std::uint8_t {
    Plain = 0,
    LyricSyllable = 1,
    LyricElision = 2,
    LyricHyphen = 3,
};

/// Which edge, or the middle, of a text stands at the x it is placed at.
enum class TextAlignment : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

}  // namespace stavel_layout::annotations
