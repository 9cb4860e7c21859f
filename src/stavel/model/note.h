// The written note: a single note, rest or unpitched note with everything engraving and performance read of it,
// and the chord member that gathers notes into one chord event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/color.h"
#include "stavel/model/common_values.h"
#include "stavel/model/curves.h"
#include "stavel/model/duration.h"
#include "stavel/model/lyric.h"
#include "stavel/model/marks.h"
#include "stavel/model/note_presentation.h"
#include "stavel/model/ornament.h"
#include "stavel/model/pitch.h"
#include "stavel/model/playback.h"
#include "stavel/model/position.h"
#include "stavel/model/ratio.h"
#include "stavel/model/technique.h"
#include "stavel/model/tuplet.h"

namespace stavel_model::score {

using ratio::Ratio;

/// How a grace note takes its time.
struct GraceSpec {
    std::optional<Ratio> steal_time_previous;   ///< fraction of the previous note, 0 to 1
    std::optional<Ratio> steal_time_following;  ///< fraction of the following note, 0 to 1
    std::optional<Ratio> make_time;             ///< whole notes
    std::optional<bool> slash;

    friend bool operator==(const GraceSpec&, const GraceSpec&) = default;
};

namespace note_kind {
struct Regular {
    friend constexpr bool operator==(const Regular&, const Regular&) = default;
};
struct Cue {
    friend constexpr bool operator==(const Cue&, const Cue&) = default;
};
struct Grace {
    GraceSpec grace;

    friend bool operator==(const Grace&, const Grace&) = default;
};
/// A note that is both a grace note and a cue note.
struct GraceCue {
    GraceSpec grace;

    friend bool operator==(const GraceCue&, const GraceCue&) = default;
};
}  // namespace note_kind

using NoteKind = std::variant<note_kind::Regular, note_kind::Cue, note_kind::Grace, note_kind::GraceCue>;

/// A grace note or a grace cue note: one that takes no written time.
[[nodiscard]] inline bool is_grace(const NoteKind& kind) {
    return std::holds_alternative<note_kind::Grace>(kind) || std::holds_alternative<note_kind::GraceCue>(kind);
}

/// Where an unpitched note is drawn and which instrument plays it.
struct Unpitched {
    std::optional<music::Step> display_step;
    std::optional<std::int8_t> display_octave;
    std::optional<std::string> instrument_id;    ///< the instrument child's id
    std::optional<std::uint8_t> midi_unpitched;  ///< the key the part's instrument list gives for that id

    friend bool operator==(const Unpitched&, const Unpitched&) = default;
};

/// The sounding ties of a note, from its tie children.
struct TieFlags {
    bool start = false;
    bool stop = false;

    [[nodiscard]] constexpr bool empty() const { return !start && !stop; }

    friend constexpr bool operator==(const TieFlags&, const TieFlags&) = default;
};

struct Note {
    // Identity and presentation.
    std::optional<std::string> id;
    notation::ManualPosition position;
    std::optional<notation::Rgba> color;
    bool print_object = true;
    bool print_spacing = true;
    bool print_lyric = true;  ///< as written; when absent, `print_object`
    bool print_dot = true;
    bool print_leger = true;

    NoteKind kind;

    // Sounding content. At most one of pitch and unpitched; a note with neither is a rest.
    std::optional<music::Pitch> pitch;
    std::optional<Unpitched> unpitched;
    /// A rest written as the rest of its whole measure (`<rest measure="yes">`): drawn as a whole rest in the middle
    /// of the measure whatever the meter; it lasts as long as the measure, never deciding that length itself.
    bool measure_rest = false;
    Ratio duration;  ///< notated length in whole notes; 0/1 for every grace note
    music::Duration written;
    /// The size of its type element, else cue for cue and grace notes, grace-cue for grace cue notes, full otherwise.
    notation::SymbolSize size = notation::SymbolSize::Full;

    // Drawn elements. The accidental and its presentation are both present or both absent.
    std::optional<notation::Accidental> accidental;
    std::optional<notation::AccidentalPresentation> accidental_presentation;
    /// Whether layout may give the note the accidental its pitch needs against the key and the measure: 0 and 1 let
    /// it, any other value leaves the note with its written accidental alone. MusicXML has no such setting, so a
    /// score read from it leaves every note at 0.
    std::uint8_t accidental_mode = 0;
    std::optional<notation::StemMark> stem;
    std::optional<notation::NoteheadSpec> notehead;
    std::vector<notation::DotMark> dots;  ///< one per written dot
    std::vector<notation::Beam> beams;    ///< one per accepted beam

    // Connections.
    TieFlags ties;
    std::vector<notation::TiedMark> tied;
    std::vector<notation::SlurMark> slurs;
    std::vector<TupletMark> tuplets;

    std::vector<Lyric> lyrics;

    // Marks, each list in document order.
    std::vector<notation::ArticulationMark> articulations;
    std::vector<notation::OrnamentMark> ornaments;
    std::vector<notation::TremoloMark> tremolos;
    std::vector<notation::FermataMark> fermatas;
    std::vector<notation::ArpeggiationMark> arpeggiations;
    notation::NoteTechniques techniques;

    // Summaries of the marks.
    bool arpeggiated = false;            ///< an arpeggiate, arpeggiate up or arpeggiate down mark
    bool staccato = false;               ///< a staccato or detached-legato articulation
    bool accented = false;               ///< an accent articulation
    std::optional<bool> accent_above;    ///< from the first accent with a placement: true above, false below
    bool notations_print_object = true;  ///< false when a notations element says print-object "no"

    playback::NotePlayback playback;

    /// Where the note is drawn: its pitch; for an unpitched note its display step (G when absent) and octave (4 when
    /// absent) without alteration; none for a rest.
    [[nodiscard]] std::optional<music::Pitch> display_pitch() const;
    /// Layout supplies an accidental where the pitch needs one (accidental mode 0 or 1).
    [[nodiscard]] bool accidentals_supplied() const { return accidental_mode <= 1; }

    friend bool operator==(const Note&, const Note&) = default;
};

/// One note of a chord; each keeps the staff and voice it was written with.
struct ChordMember {
    Note note;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const ChordMember&, const ChordMember&) = default;
};

}  // namespace stavel_model::score
