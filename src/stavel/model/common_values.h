// The small values that many records of the score share: diatonic steps, written note values, accidentals, symbol
// sizes, spanner and tie phases, placement, and line styles and shapes.
#pragma once

#include <cstdint>
#include <optional>

namespace stavel_model::music {

/// The seven diatonic steps in letter order from C. As semitones above C: C 0, D 2, E 4, F 5, G 7, A 9, B 11.
enum class Step : std::uint8_t { C, D, E, F, G, A, B };

/// Semitones of a step above C in the same octave.
[[nodiscard]] constexpr int semitone(Step step) {
    constexpr int kSemitones[] = {0, 2, 4, 5, 7, 9, 11};
    return kSemitones[static_cast<int>(step)];
}

/// The written note value without dots, longest first. There is nothing longer than the breve.
enum class NoteBase : std::uint8_t {
    Breve,                    ///< 2/1
    Whole,                    ///< 1/1
    Half,                     ///< 1/2
    Quarter,                  ///< 1/4
    Eighth,                   ///< 1/8
    Sixteenth,                ///< 1/16
    ThirtySecond,             ///< 1/32
    SixtyFourth,              ///< 1/64
    OneHundredTwentyEighth,   ///< 1/128
    TwoHundredFiftySixth,     ///< 1/256
    FiveHundredTwelfth,       ///< 1/512
    OneThousandTwentyFourth,  ///< 1/1024
};

}  // namespace stavel_model::music

namespace stavel_model::notation {

/// The accidentals of MusicXML, in its order. `DoubleSharp` (the single x-shaped sign) and `SharpSharp` (two sharps)
/// are different signs.
enum class Accidental : std::uint8_t {
    Sharp,
    Natural,
    Flat,
    DoubleSharp,
    SharpSharp,
    FlatFlat,
    NaturalSharp,
    NaturalFlat,
    QuarterFlat,
    QuarterSharp,
    ThreeQuartersFlat,
    ThreeQuartersSharp,
    SharpDown,
    SharpUp,
    NaturalDown,
    NaturalUp,
    FlatDown,
    FlatUp,
    DoubleSharpDown,
    DoubleSharpUp,
    FlatFlatDown,
    FlatFlatUp,
    ArrowDown,
    ArrowUp,
    TripleSharp,
    TripleFlat,
    SlashQuarterSharp,
    SlashSharp,
    SlashFlat,
    DoubleSlashFlat,
    Sharp1,
    Sharp2,
    Sharp3,
    Sharp5,
    Flat1,
    Flat2,
    Flat3,
    Flat4,
    Sori,
    Koron,
    Other,
};

/// The drawn size of a symbol. A note's size is one of these, and its marks carry their note's size.
enum class SymbolSize : std::uint8_t { Full, Cue, GraceCue, Large };

/// One end of a spanner written as separate start and stop elements and paired by a number.
enum class SpannerPhase : std::uint8_t { Start, Stop, Continue };

/// Above or below the staff; optional wherever an unwritten placement must be told apart.
enum class Placement : std::uint8_t { Above, Below };

enum class LineType : std::uint8_t { Solid, Dashed, Dotted, Wavy };

/// How a line is drawn; the line type an element starts from differs by element.
struct LineStyle {
    LineType line_type = LineType::Solid;
    std::optional<double> dash_length;   ///< staff spaces
    std::optional<double> space_length;  ///< staff spaces

    friend bool operator==(const LineStyle&, const LineStyle&) = default;
};

/// A tuplet bracket is straight unless written curved; a chord line is curved unless written straight.
enum class LineShape : std::uint8_t { Straight, Curved };

}  // namespace stavel_model::notation

namespace stavel_model::score {

/// The phase of a tied arc. Validation pairs the first three and leaves let-ring arcs unpaired.
enum class LifecyclePhase : std::uint8_t { Start, Stop, Continue, LetRing };

}  // namespace stavel_model::score
