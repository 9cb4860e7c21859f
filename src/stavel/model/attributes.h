// What a measure's attributes say besides time: clefs, key signatures, transposition, staff details, measure styles
// and the part's grouping symbol. Each is the payload of its own event (one per staff it applies to), except the
// part symbol, which belongs to the part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"

namespace stavel_model::music {

using ratio::Ratio;

enum class ClefSign : std::uint8_t { G, F, C, Percussion, Tab, None };

struct Clef {
    ClefSign sign = ClefSign::G;
    std::optional<std::int16_t> line;  ///< staff line of the sign from the bottom line as 1; not filled in when absent
    std::int8_t octave_change = 0;     ///< octaves from written to sounding

    friend constexpr bool operator==(const Clef&, const Clef&) = default;
};

enum class CancelLocation : std::uint8_t { Left, Right, BeforeBarline };

/// The naturals that cancel the previous key.
struct KeyCancel {
    std::int8_t fifths = 0;  ///< the key being cancelled
    CancelLocation location = CancelLocation::Left;

    friend constexpr bool operator==(const KeyCancel&, const KeyCancel&) = default;
};

/// A key on the circle of fifths: positive counts sharps, negative flats.
struct TraditionalKey {
    std::int8_t fifths = 0;
    std::optional<KeyCancel> cancel;

    friend constexpr bool operator==(const TraditionalKey&, const TraditionalKey&) = default;
};

/// An accidental of an explicit key, with an optional SMuFL glyph name that overrides its glyph.
struct KeyAccidental {
    notation::Accidental accidental = notation::Accidental::Sharp;
    std::optional<std::string> smufl;

    friend bool operator==(const KeyAccidental&, const KeyAccidental&) = default;
};

/// One altered step of an explicit key.
struct KeyAlteration {
    Step step = Step::C;
    Ratio alter;  ///< semitones, exact: 1/2 is a quarter tone
    std::optional<KeyAccidental> accidental;

    friend bool operator==(const KeyAlteration&, const KeyAlteration&) = default;
};

/// A key given as its altered steps, in document order; never empty as read.
struct NonTraditionalKey {
    std::vector<KeyAlteration> alterations;

    friend bool operator==(const NonTraditionalKey&, const NonTraditionalKey&) = default;
};

using KeySignatureKind = std::variant<TraditionalKey, NonTraditionalKey>;

namespace key_mode {
struct None {  ///< no mode written
    friend constexpr bool operator==(const None&, const None&) = default;
};
struct Major {
    friend constexpr bool operator==(const Major&, const Major&) = default;
};
struct Minor {
    friend constexpr bool operator==(const Minor&, const Minor&) = default;
};
/// Any other mode name, such as a church mode, as written. An `Other` "major" is not `Major`.
struct Other {
    std::string text;

    friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace key_mode

using KeyMode = std::variant<key_mode::None, key_mode::Major, key_mode::Minor, key_mode::Other>;

/// Where one accidental of the key signature is placed.
struct KeyOctave {
    std::uint16_t number = 1;  ///< 1-based position of the accidental in the key signature
    std::int8_t octave = 4;
    bool cancel = false;  ///< the placement applies to the cancelling naturals

    friend constexpr bool operator==(const KeyOctave&, const KeyOctave&) = default;
};

struct KeySignature {
    KeySignatureKind kind;
    KeyMode mode;
    std::vector<KeyOctave> octaves;  ///< document order; empty when none is written

    friend bool operator==(const KeySignature&, const KeySignature&) = default;
};

enum class TransposeDouble : std::uint8_t { Below, Above };

/// The written-to-sounding transposition of a part or of one staff.
struct Transpose {
    std::optional<std::string> id;
    std::optional<std::uint8_t> number;  ///< the staff it applies to; absent for the whole part
    std::optional<std::int32_t> diatonic;
    Ratio chromatic;  ///< semitones, exact: -2.5 is -5/2
    std::int8_t octave_change = 0;
    std::optional<TransposeDouble> double_octave;  ///< octave doubling

    friend bool operator==(const Transpose&, const Transpose&) = default;
};

enum class StaffType : std::uint8_t { Regular, Ossia, Cue, Editorial, Alternate };
enum class ShowFrets : std::uint8_t { Numbers, Letters };

/// The open pitch of one string of a tablature staff.
struct StaffTuning {
    std::uint8_t line = 1;  ///< the string's staff line, from 1
    Step step = Step::C;
    Ratio alter;
    std::int8_t octave = 4;

    friend constexpr bool operator==(const StaffTuning&, const StaffTuning&) = default;
};

/// The details of the event's staff.
struct StaffDetails {
    std::optional<StaffType> staff_type;
    std::optional<std::uint8_t> staff_lines;  ///< at least 1
    std::vector<StaffTuning> staff_tunings;   ///< document order
    std::optional<std::uint8_t> capo;         ///< capo fret; 0 allowed
    std::optional<Ratio> staff_size;          ///< percent of the normal size, greater than 0
    std::optional<ShowFrets> show_frets;
    std::optional<bool> print_object;
    std::optional<bool> print_spacing;  ///< space kept for an unprinted staff

    friend bool operator==(const StaffDetails&, const StaffDetails&) = default;
};

enum class MeasureStylePhase : std::uint8_t { Start, Stop };

/// A measure style applies to the event's staff from the event's offset on.
namespace measure_style {
struct MultipleRest {
    std::uint32_t count = 1;  ///< measures of the multimeasure rest, at least 1
    std::optional<bool> use_symbols;

    friend constexpr bool operator==(const MultipleRest&, const MultipleRest&) = default;
};
struct MeasureRepeat {
    MeasureStylePhase phase = MeasureStylePhase::Start;
    std::uint8_t slashes = 1;    ///< at least 1
    std::uint32_t measures = 1;  ///< how many measures are repeated, at least 1

    friend constexpr bool operator==(const MeasureRepeat&, const MeasureRepeat&) = default;
};
struct BeatRepeat {
    MeasureStylePhase phase = MeasureStylePhase::Start;
    std::uint8_t slashes = 1;  ///< at least 1
    std::optional<NoteBase> slash_type;
    std::uint8_t slash_dots = 0;
    bool use_dots = false;

    friend constexpr bool operator==(const BeatRepeat&, const BeatRepeat&) = default;
};
struct Slash {
    MeasureStylePhase phase = MeasureStylePhase::Start;
    std::optional<NoteBase> slash_type;
    std::uint8_t slash_dots = 0;
    bool use_stems = false;
    bool use_dots = false;

    friend constexpr bool operator==(const Slash&, const Slash&) = default;
};
}  // namespace measure_style

using MeasureStyle = std::variant<measure_style::MultipleRest, measure_style::MeasureRepeat, measure_style::BeatRepeat,
                                  measure_style::Slash>;

/// The symbol drawn at the left of a multi-staff part.
enum class PartSymbol : std::uint8_t { None, Brace, Bracket, Line, Square };

}  // namespace stavel_model::music
