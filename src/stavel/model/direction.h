// A direction: everything written above or below a staff that is not attached to one note, with the playback data
// of its sound element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/model/color.h"
#include "stavel/model/common_values.h"
#include "stavel/model/metronome.h"
#include "stavel/model/navigation.h"
#include "stavel/model/playback.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"
#include "stavel/model/text_style.h"

namespace stavel_model::score {

/// One dynamic of a dynamics element.
namespace dynamic {
/// One of the 26 standard marks by element name: "p" to "pppppp", "f" to "ffffff", "mp", "mf", "sf", "sfp",
/// "sfpp", "fp", "rf", "rfz", "sfz", "sffz", "fz", "n", "pf", "sfzp".
struct Standard {
    std::string name;

    friend bool operator==(const Standard&, const Standard&) = default;
};
/// An other-dynamics text with its style.
struct Other {
    notation::StyledText text;

    friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace dynamic

using DynamicComponent = std::variant<dynamic::Standard, dynamic::Other>;

enum class WedgeType : std::uint8_t { Crescendo, Diminuendo, Stop, Continue };

/// The pedal kinds; the names are also their display form.
enum class PedalType : std::uint8_t { Start, Stop, Change, Continue, Discontinue, Resume, Sostenuto };

/// "Start", "Stop", "Change", "Continue", "Discontinue", "Resume" or "Sostenuto".
[[nodiscard]] std::string_view to_string(PedalType type);

enum class OctaveShiftDirection : std::uint8_t { Down, Up };
enum class LineEnd : std::uint8_t { None, Up, Down, Both, Arrow };

namespace line_kind {
struct OctaveShift {
    std::uint8_t size = 8;                          ///< 8, 15 or 22
    std::optional<OctaveShiftDirection> direction;  ///< absent on the stop and continue

    friend constexpr bool operator==(const OctaveShift&, const OctaveShift&) = default;
};
struct Bracket {
    std::optional<double> end_length;  ///< staff spaces
    LineEnd line_end = LineEnd::None;

    friend constexpr bool operator==(const Bracket&, const Bracket&) = default;
};
struct Dashes {
    friend constexpr bool operator==(const Dashes&, const Dashes&) = default;
};
}  // namespace line_kind

using LineKind = std::variant<line_kind::OctaveShift, line_kind::Bracket, line_kind::Dashes>;

/// The kinds of direction-type content, in declared order.
namespace direction {
struct Dynamics {
    std::vector<DynamicComponent> marks;  ///< document order, never empty
    notation::StyledText text;            ///< the marks' texts joined, styled as the dynamics element
    std::optional<notation::Placement> placement;
    notation::ManualPosition position;
    std::optional<std::string> id;
    /// Always false as read; no part of the model gives it a value, and its consumers settle what it marks.
    bool unassigned_flag = false;

    friend bool operator==(const Dynamics&, const Dynamics&) = default;
};
struct Words {
    std::string text;                                            ///< as written, never empty
    std::vector<notation::StyledText> styled;                    ///< as read, exactly one entry, role Words
    notation::Placement placement = notation::Placement::Above;  ///< always resolved
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const Words&, const Words&) = default;
};
struct Rehearsal {
    std::string text;                          ///< as written, never empty
    std::vector<notation::StyledText> styled;  ///< as read, exactly one entry, role Rehearsal
    notation::Placement placement = notation::Placement::Above;
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const Rehearsal&, const Rehearsal&) = default;
};
struct SegnoCoda {
    bool coda = false;  ///< false for a segno
    std::optional<std::string> smufl;
    notation::Placement placement = notation::Placement::Above;
    notation::ManualPosition position;
    std::optional<notation::Rgba> color;
    std::optional<std::string> id;

    friend bool operator==(const SegnoCoda&, const SegnoCoda&) = default;
};
struct Metronome {
    MetronomeMark mark;

    friend bool operator==(const Metronome&, const Metronome&) = default;
};
/// A hairpin.
struct Wedge {
    WedgeType wedge_type = WedgeType::Crescendo;
    std::uint8_t number = 1;  ///< the attribute read as an unsigned 8-bit value
    bool niente = false;
    std::optional<double> spread;  ///< staff spaces
    notation::LineStyle line;
    std::optional<notation::Placement> placement;
    notation::ManualPosition position;
    std::optional<std::string> id;

    friend bool operator==(const Wedge&, const Wedge&) = default;
};
struct Pedal {
    PedalType pedal_type = PedalType::Start;
    std::uint8_t number = 1;        ///< 1 to 255
    bool line = false;              ///< pedal lines drawn
    bool sign = false;              ///< pedal signs drawn
    bool abbreviated = false;       ///< short signs
    std::optional<bool> line_attr;  ///< the three attributes as written, before defaults
    std::optional<bool> sign_attr;
    std::optional<bool> abbreviated_attr;
    std::optional<notation::Placement> placement;  ///< the direction's, never the pedal element's
    notation::ManualPosition position;
    std::optional<notation::Rgba> color;
    std::optional<std::string> id;

    friend bool operator==(const Pedal&, const Pedal&) = default;
};
/// Dashes, brackets and octave lines.
struct Line {
    LineKind kind;
    notation::SpannerPhase phase = notation::SpannerPhase::Start;
    std::uint8_t number = 1;  ///< 1 to 255
    notation::LineStyle line;
    std::optional<notation::Placement> placement;
    notation::ManualPosition position;
    std::optional<notation::Rgba> color;
    std::optional<std::string> id;

    friend bool operator==(const Line&, const Line&) = default;
};
}  // namespace direction

using DirectionComponent =
    std::variant<direction::Dynamics, direction::Words, direction::Rehearsal, direction::SegnoCoda,
                 direction::Metronome, direction::Wedge, direction::Pedal, direction::Line>;

enum class TempoSource : std::uint8_t {
    Metronome,  ///< a metronome mark's per-minute value
    Sound,      ///< the sound element's tempo
};

/// The tempo a direction establishes.
struct SemanticTempo {
    ratio::Ratio quarters_per_minute;
    TempoSource source = TempoSource::Metronome;

    friend constexpr bool operator==(const SemanticTempo&, const SemanticTempo&) = default;
};

/// The payload of a direction event: a whole direction, or a bare sound element that carries playback content.
struct DirectionMark {
    std::vector<DirectionComponent> components;  ///< document order; may be empty
    std::optional<notation::Placement> placement;
    std::optional<playback::PlaybackOffset> offset;
    playback::SoundPlayback sound;  ///< the default value when there is no sound element
    NavigationPlayback navigation;
    std::optional<SemanticTempo> semantic_tempo;
    std::optional<std::string> id;

    /// How many single-kind events accompany this direction in its measure: one per dynamics, words, rehearsal
    /// and wedge component, and one for the tempo unless it is a sound tempo limited by time-only.
    [[nodiscard]] std::size_t legacy_projection_count() const;

    friend bool operator==(const DirectionMark&, const DirectionMark&) = default;
};

}  // namespace stavel_model::score
