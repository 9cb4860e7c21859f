// Ornaments written on a note, with their accidental marks and the trill-sound hints for their realisation, and
// the drawing view of tremolos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/color.h"
#include "stavel/model/common_values.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"
#include "stavel/model/text_style.h"

namespace stavel_model::notation {

enum class TurnKind : std::uint8_t {
    Turn,
    InvertedTurn,
    DelayedTurn,
    DelayedInvertedTurn,
    VerticalTurn,
    InvertedVerticalTurn,
};

enum class TremoloType : std::uint8_t { Single, Start, Stop, Unmeasured };

/// The kinds of ornament, numbered 0 to 6 in this order.
namespace ornament {
struct TrillMark {
    friend constexpr bool operator==(const TrillMark&, const TrillMark&) = default;
};
struct Turn {
    TurnKind turn = TurnKind::Turn;
    bool slash = false;  ///< always false on the vertical turns

    friend constexpr bool operator==(const Turn&, const Turn&) = default;
};
struct Mordent {
    bool inverted = false;  ///< an inverted mordent
    bool is_long = false;   ///< the long attribute
    std::optional<Placement> approach;
    std::optional<Placement> departure;

    friend constexpr bool operator==(const Mordent&, const Mordent&) = default;
};
struct Shake {
    friend constexpr bool operator==(const Shake&, const Shake&) = default;
};
struct WavyLine {
    SpannerPhase phase = SpannerPhase::Start;
    std::uint8_t number = 1;  ///< the spanner's level, 1 to 255
    std::optional<std::string> smufl;

    friend bool operator==(const WavyLine&, const WavyLine&) = default;
};
struct Schleifer {
    friend constexpr bool operator==(const Schleifer&, const Schleifer&) = default;
};
struct Tremolo {
    std::uint8_t marks = 0;  ///< strokes, 0 to 8
    TremoloType tremolo_type = TremoloType::Single;
    std::optional<std::string> smufl;

    friend bool operator==(const Tremolo&, const Tremolo&) = default;
};
}  // namespace ornament

using OrnamentKind = std::variant<ornament::TrillMark, ornament::Turn, ornament::Mordent, ornament::Shake,
                                  ornament::WavyLine, ornament::Schleifer, ornament::Tremolo>;

enum class StartNote : std::uint8_t { Upper, Main, Below };
enum class TrillStep : std::uint8_t { Whole, Half, Unison };
/// `None` is the written value "none", unlike an absent attribute.
enum class TwoNoteTurn : std::uint8_t { Whole, Half, None };

/// The trill-sound attributes of an ornament, each as written or absent.
struct TrillSound {
    std::optional<StartNote> start_note;
    std::optional<TrillStep> trill_step;
    std::optional<TwoNoteTurn> two_note_turn;
    std::optional<bool> accelerate;
    std::optional<ratio::Ratio> beats;        ///< at least 2
    std::optional<ratio::Ratio> second_beat;  ///< fraction of the note's duration, 0 to 1
    std::optional<ratio::Ratio> last_beat;    ///< fraction of the note's duration, 0 to 1

    friend bool operator==(const TrillSound&, const TrillSound&) = default;
};

/// An accidental mark attached to an ornament.
struct OrnamentAccidentalMark {
    Accidental accidental = Accidental::Natural;
    std::optional<SymbolSize> size;
    std::optional<bool> parentheses;
    std::optional<bool> bracket;
    std::optional<FontSize> font_size;
    std::optional<Rgba> color;
    std::optional<std::string> smufl;
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const OrnamentAccidentalMark&, const OrnamentAccidentalMark&) = default;
};

/// One ornament. Its own SMuFL glyph name is kept only for wavy lines and tremolos, inside the kind.
struct OrnamentMark {
    OrnamentKind kind;
    TrillSound trill_sound;
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<FontSize> font_size;
    std::optional<Rgba> color;
    std::vector<OrnamentAccidentalMark> accidental_marks;  ///< those that followed it in the same ornaments element
    bool in_chord = false;

    friend bool operator==(const OrnamentMark&, const OrnamentMark&) = default;
};

/// The drawing view of one tremolo ornament: a note holds one per tremolo of its ornaments, in the same order and
/// with equal values.
struct TremoloMark {
    TremoloType tremolo_type = TremoloType::Single;
    std::uint8_t marks = 0;
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<std::string> smufl;

    friend bool operator==(const TremoloMark&, const TremoloMark&) = default;
};

}  // namespace stavel_model::notation
