// The flat list between horizontal spacing and the scene: every notehead, rest, clef, key and time signature,
// barline, tie, slur, hairpin, text and the like of a layout pass, each reduced to what it is, which part and
// staff it belongs to and where it sits.
//
// x is absolute, in the space of the layout's measures; y grows downward from the top line of the element's staff
// (a five-line staff's lines lie at 0 to 4; `attributes/staff_frame.h` places other staves), so elements do not
// know where their system or staff stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/attributes.h"
#include "stavel/model/barline.h"
#include "stavel/model/common_values.h"
#include "stavel/model/lyric.h"
#include "stavel/model/pitch.h"
#include "stavel/model/time_signature.h"
#include "stavel/model/tuplet.h"

namespace stavel_layout {
struct LayoutMeasure;
}

namespace stavel_layout::placed {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;

namespace kind {

/// One notehead of a note or chord, at the head's x and y.
struct Note {
    std::optional<double> accidental_x;
    std::optional<double> stem_position;  ///< an explicit stem end
    music::Pitch pitch;                   ///< the displayed pitch
    double event_x = 0.0;
    double chord_x = 0.0;
    double dot_x = 0.0;
    bool stem_down = false;
    music::NoteBase duration_type = music::NoteBase::Quarter;
    std::optional<notation::Accidental> accidental;
    std::uint8_t dots = 0;
    std::int8_t ledger_lines = 0;  ///< positive above the staff, negative below
    std::uint8_t voice = 0;
    std::uint8_t staff_lines = 5;  ///< of the note's staff
};
/// y is the middle of the staff, moved by whole spaces to clear other voices; the glyph stands by it as
/// `prepare::rest_origin_y` says.
struct Rest {
    bool measure_rest = false;
    music::NoteBase duration = music::NoteBase::Quarter;
    std::uint8_t dots = 0;
    std::uint8_t voice = 0;
    std::uint8_t staff_lines = 5;  ///< of the rest's staff
};
struct MultiMeasureRest {
    std::uint32_t count = 0;  ///< measures
};
/// The baseline of the count written over a multimeasure rest or a measure repeat, in staff spaces above the top
/// line of its staff: the count stands above the staff, clear of its lines, whatever the sign's own height.
inline constexpr double kCountBaselineAboveStaff = 0.6;
struct MeasureRepeat {
    std::int32_t measures = 1;  ///< 1, 2 or 4
    std::uint8_t slashes = 0;
};
struct SlashRepeat {
    bool dots = false;
    std::uint8_t slashes = 0;
};
struct Staccato {
    bool above = false;
};
struct Accent {
    bool above = false;
};
struct Fermata {
    bool above = false;
    std::string glyph;  ///< the SMuFL glyph of the fermata's shape on its side
};
struct Tie {
    music::Pitch pitch;
    double start_x = 0.0;
    double end_x = 0.0;
    bool above = false;
};
struct Slur {
    double start_x = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    bool above = false;
};
struct Hairpin {
    double start_x = 0.0;
    double end_x = 0.0;
    bool crescendo = false;  ///< else diminuendo
    bool above = false;
};
struct Tuplet {
    double start_x = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;      ///< y at the closing chord
    std::uint8_t count = 3;  ///< the actual notes of the opening note's time modification: the tuplet's number
    stavel_model::score::TupletShowNumber number_display = stavel_model::score::TupletShowNumber::Actual;
    std::optional<bool> bracket;  ///< absent when the score leaves it open
    bool above = false;
};
struct Arpeggio {
    double bottom_y = 0.0;  ///< the element's y is the top
};
struct Brace {
    double height = 0.0;
    double width = 0.0;
};
struct Clef {
    double scale = 1.0;  ///< 0.8 for a change inside a measure
    music::Clef clef;
};
/// A traditional key drawn as a run of sharps or flats.
struct KeyRun {
    music::Clef clef;        ///< the clef in force
    std::int8_t fifths = 0;  ///< negative for flats
};
struct KeySignature {
    music::KeySignature key;  ///< as displayed, with the cancellation of the previous key
    music::Clef clef;
};
struct TwoNumberTime {
    std::uint8_t beats = 0;
    std::uint8_t beat_type = 0;
};
struct TimeSignature {
    music::TimeSignature time;
    music::TimeSymbol symbol = music::TimeSymbol::Normal;
};
struct Barline {
    std::optional<stavel_model::score::BarStyle> style;  ///< the measure's right barline
};
struct Lyric {
    std::string text;
    std::uint8_t verse = 1;
    stavel_model::score::Syllabic syllabic = stavel_model::score::Syllabic::Single;
    stavel_model::score::LyricExtend extend = stavel_model::score::LyricExtend::None;
};
struct Dynamic {
    std::string text;
    bool above = false;
};
/// Words, rehearsal marks, chord symbols and figured-bass figures.
struct Text {
    std::string text;
    bool above = false;
};
/// A metronome mark: a beat unit equals so many per minute.
struct NoteEquals {
    double bpm = 0.0;
    music::NoteBase beat_unit = music::NoteBase::Quarter;
};

}  // namespace kind

/// What an element is. The order of the alternatives is the order in which the painter and the beam stages
/// tell the kinds apart.
using PlacedKind =
    std::variant<kind::Note, kind::Rest, kind::MultiMeasureRest, kind::MeasureRepeat, kind::SlashRepeat, kind::Staccato,
                 kind::Accent, kind::Fermata, kind::Tie, kind::Slur, kind::Hairpin, kind::Tuplet, kind::Arpeggio,
                 kind::Brace, kind::Clef, kind::KeyRun, kind::KeySignature, kind::TwoNumberTime, kind::TimeSignature,
                 kind::Barline, kind::Lyric, kind::Dynamic, kind::Text, kind::NoteEquals>;

struct PlacedElement {
    PlacedKind kind;
    std::size_t part = 0;  ///< also the index of the part's lane
    double x = 0.0;
    double y = 0.0;
    std::uint8_t staff = 0;  ///< within the part, from 0

    /// The boxes of the ledger lines of one notehead whose left edge is at `x`: `ledger_lines` lines above its
    /// staff of `staff_lines` lines when positive, below when negative. Absent when the head, the font's ledger
    /// thickness or extension is unusable, or a box comes out not finite.
    [[nodiscard]] static std::optional<std::vector<shape::Bounds>> ledger_line_bounds(
        std::int8_t ledger_lines, std::uint8_t staff_lines, const metrics::EngravingDefaults& defaults, double x,
        double head_width);
};

/// Whether the kind is drawn as a base symbol (rest, repeat, clef, key, time or metronome mark) that beams must
/// clear.
[[nodiscard]] bool is_base_symbol(const PlacedKind& kind);

/// Room a part's lane needs, raised by placement as it goes; one per part.
struct LaneFlags {
    double above = 0.0;     ///< above the top staff
    double below = 0.0;     ///< below the bottom staff
    bool tempo = false;     ///< the part carries a metronome mark
    bool dynamics = false;  ///< dynamics, hairpins, texts or other directions below the staves
    bool lyrics = false;
};

/// The x of the first measure of every system, in system order.
[[nodiscard]] std::vector<double> system_x_starts(std::span<const LayoutMeasure> measures);

}  // namespace stavel_layout::placed
