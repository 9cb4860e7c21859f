// The lines and techniques of a note: glissandos and slides, string bends, the brass chord lines, and the other
// indications of technical.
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

namespace stavel_model::notation {

enum class PitchTransitionKind : std::uint8_t { Glissando, Slide };

/// One end of a glissando or slide between two notes.
struct PitchTransitionMark {
    PitchTransitionKind kind = PitchTransitionKind::Glissando;
    SpannerPhase phase = SpannerPhase::Start;
    std::uint8_t number = 1;          ///< pairs the start with its stop
    std::optional<std::string> text;  ///< trimmed; absent when empty
    LineStyle line;                   ///< a glissando is wavy unless written, a slide solid
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<Rgba> color;
    std::optional<std::string> id;

    friend bool operator==(const PitchTransitionMark&, const PitchTransitionMark&) = default;
};

enum class ChordLineKind : std::uint8_t { Scoop, Plop, Doit, Falloff };

/// A scoop, plop, doit or falloff.
struct ChordLineMark {
    ChordLineKind kind = ChordLineKind::Scoop;
    LineShape line_shape = LineShape::Curved;
    LineStyle line;
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const ChordLineMark&, const ChordLineMark&) = default;
};

enum class BendShape : std::uint8_t { Curved, Angled };

/// A string bend.
struct BendMark {
    ratio::Ratio alter;  ///< semitones, exact; may be negative or fractional
    bool pre_bend = false;
    bool release = false;
    std::optional<ratio::Ratio> release_offset;  ///< whole notes
    BendShape shape = BendShape::Curved;
    std::optional<std::string> with_bar;  ///< trimmed; absent when empty
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const BendMark&, const BendMark&) = default;
};

enum class HarmonicPitch : std::uint8_t { BasePitch, TouchingPitch, SoundingPitch };
enum class TapHand : std::uint8_t { Left, Right };
/// Whether a woodwind or brass fingering hole is covered, and for a half-covered one which side is filled.
enum class HoleClosed : std::uint8_t { Yes, No, Half };
enum class HoleClosedLocation : std::uint8_t { Right, Bottom, Left, Top };

/// The kinds of technical mark, numbered 0 to 17, then the catch-all and the fingering hole. Texts are trimmed and
/// may be empty.
namespace technical {
struct Fingering {
    std::string text;
    bool substitution = false;
    bool alternate = false;

    friend bool operator==(const Fingering&, const Fingering&) = default;
};
struct String {
    std::string text;  ///< the string number as written

    friend bool operator==(const String&, const String&) = default;
};
struct Fret {
    std::string text;  ///< the fret number as written

    friend bool operator==(const Fret&, const Fret&) = default;
};
struct UpBow {
    friend constexpr bool operator==(const UpBow&, const UpBow&) = default;
};
struct DownBow {
    friend constexpr bool operator==(const DownBow&, const DownBow&) = default;
};
struct Harmonic {
    bool artificial = false;
    std::optional<HarmonicPitch> pitch;

    friend constexpr bool operator==(const Harmonic&, const Harmonic&) = default;
};
struct OpenString {
    friend constexpr bool operator==(const OpenString&, const OpenString&) = default;
};
struct Stopped {
    friend constexpr bool operator==(const Stopped&, const Stopped&) = default;
};
struct SnapPizzicato {
    friend constexpr bool operator==(const SnapPizzicato&, const SnapPizzicato&) = default;
};
struct ThumbPosition {
    friend constexpr bool operator==(const ThumbPosition&, const ThumbPosition&) = default;
};
struct DoubleTongue {
    friend constexpr bool operator==(const DoubleTongue&, const DoubleTongue&) = default;
};
struct TripleTongue {
    friend constexpr bool operator==(const TripleTongue&, const TripleTongue&) = default;
};
struct Heel {
    friend constexpr bool operator==(const Heel&, const Heel&) = default;
};
struct Toe {
    friend constexpr bool operator==(const Toe&, const Toe&) = default;
};
struct Fingernails {
    friend constexpr bool operator==(const Fingernails&, const Fingernails&) = default;
};
struct Tap {
    std::optional<TapHand> hand;
    std::string text;

    friend bool operator==(const Tap&, const Tap&) = default;
};
/// One end of the slur-like pairing of two notes.
struct HammerOn {
    SpannerPhase phase = SpannerPhase::Start;
    std::uint8_t number = 1;
    std::string text;

    friend bool operator==(const HammerOn&, const HammerOn&) = default;
};
struct PullOff {
    SpannerPhase phase = SpannerPhase::Start;
    std::uint8_t number = 1;
    std::string text;

    friend bool operator==(const PullOff&, const PullOff&) = default;
};
/// An element kept by name: pluck, arrow, handbell, other-technical.
struct Other {
    std::string name;
    std::string text;

    friend bool operator==(const Other&, const Other&) = default;
};
/// One hole of a woodwind or brass fingering diagram.
struct Hole {
    HoleClosed closed = HoleClosed::Yes;
    std::optional<HoleClosedLocation> location;  ///< the filled side of a half-covered hole, as written

    friend constexpr bool operator==(const Hole&, const Hole&) = default;
};
}  // namespace technical

using TechnicalKind =
    std::variant<technical::Fingering, technical::String, technical::Fret, technical::UpBow, technical::DownBow,
                 technical::Harmonic, technical::OpenString, technical::Stopped, technical::SnapPizzicato,
                 technical::ThumbPosition, technical::DoubleTongue, technical::TripleTongue, technical::Heel,
                 technical::Toe, technical::Fingernails, technical::Tap, technical::HammerOn, technical::PullOff,
                 technical::Other, technical::Hole>;

/// One other child of technical.
struct TechnicalMark {
    TechnicalKind kind;
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<Rgba> color;
    std::optional<std::string> smufl;
    std::optional<std::string> id;

    friend bool operator==(const TechnicalMark&, const TechnicalMark&) = default;
};

/// A note's lines and techniques; every list empty by default.
struct NoteTechniques {
    std::vector<PitchTransitionMark> pitch_transitions;
    std::vector<BendMark> bends;
    std::vector<ChordLineMark> chord_lines;
    std::vector<TechnicalMark> technical;

    friend bool operator==(const NoteTechniques&, const NoteTechniques&) = default;
};

}  // namespace stavel_model::notation
