// One note of a simultaneity (the notes of one staff that start together) as score preparation hands it to the
// chord solver: the score note, its glyphs prepared, its accidental and tremolos, and where it sits on the staff.
//
// Chord coordinates: staff spaces, x to the right from the origin of an undisplaced notehead, y downward from the
// top line of a five-line staff. A staff position counts steps up from the bottom line (0 bottom line, 4 middle
// line, 8 top line) and lies at y = (8 − position) / 2; a staff of other line counts stands in that frame as
// `attributes/staff_frame.h` says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/prepare/prepared_glyph.h"
#include "stavel/model/common_values.h"
#include "stavel/model/note.h"
#include "stavel/model/note_presentation.h"
#include "stavel/model/ornament.h"
#include "stavel/model/pitch.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::chords {

using prepare::PreparedGlyph;
using shape::Point;
using shape::SharedList;
using stavel_model::identity::SourceId;

/// The scale every glyph of a note is drawn at: its written size's (full 1, cue 0.75, grace-cue 0.6, large 1.2),
/// but for a cue or grace note never more than its kind's (cue 0.75, grace 0.7, cue grace 0.6).
[[nodiscard]] double glyph_scale(const stavel_model::score::NoteKind& kind, stavel_model::notation::SymbolSize size);

/// The accidental a note shows, with the parentheses or brackets that enclose a courtesy or editorial one.
struct PreparedAccidental {
    PreparedGlyph glyph;
    std::optional<stavel_model::notation::AccidentalPresentation> presentation;  ///< read for its symbol size
    prepare::SharedGlyph left_enclosure;                                         ///< absent without an enclosure
    prepare::SharedGlyph right_enclosure;
    stavel_model::notation::Accidental value = stavel_model::notation::Accidental::Natural;
};

/// One tremolo mark of a note with its stroke glyph.
struct PreparedTremolo {
    stavel_model::notation::TremoloMark mark;
    PreparedGlyph glyph;
    std::uint64_t index = 0;  ///< the mark's index in the list it came from: the ornaments, else the tremolos
};

struct SimultaneousNoteInput {
    stavel_model::score::Note note;
    PreparedGlyph notehead;
    PreparedGlyph augmentation_dot;
    // Absent where the note does not draw them.
    prepare::SharedGlyph left_parenthesis;
    prepare::SharedGlyph right_parenthesis;
    prepare::SharedGlyph flag_up;
    prepare::SharedGlyph flag_down;
    prepare::SharedGlyph grace_slash;                      ///< drawn by the scene; the chord solver does not read it
    std::shared_ptr<const PreparedAccidental> accidental;  ///< absent where the note shows none
    stavel_model::music::Pitch display_pitch;
    SourceId source;  ///< the note, component `Notehead`
    SharedList<PreparedTremolo> tremolos;
    std::int32_t staff_position = 0;
    /// The lines of the staff the note stands on, which place its ledger lines and the middle its stem turns at.
    std::uint8_t staff_lines = 5;
    /// Decided before the solve, by the score or by the note's beam group; absent lets the solver decide.
    std::optional<StemDirection> stem_direction;
    /// The side the note's voice keeps through its measure on a staff it shares with a voice of the other side (odd
    /// voices up, even voices down), also where the other voice rests or holds a note; absent on a staff of one
    /// voice, and on a note that visits from its voice's own staff.
    std::optional<StemDirection> voice_side;
    std::uint8_t staff = 0;  ///< within the part, from 0
    std::uint8_t voice = 0;
};

/// The notes of one (staff, voice), in the order they were given.
struct NoteGroup {
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    std::vector<const SimultaneousNoteInput*> notes;
};

/// The notes grouped by (staff, voice), groups in ascending key order.
[[nodiscard]] std::vector<NoteGroup> grouped_notes(std::span<const SimultaneousNoteInput> notes);

}  // namespace stavel_layout::chords
