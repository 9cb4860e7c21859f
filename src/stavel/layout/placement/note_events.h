// The placed elements of one note, chord or rest of a voice: a notehead element per displayed note, or a rest, with
// the ties, slurs and tuplets that close on it, its staccato dots, accent, fermata, arpeggio bracket and lyrics.
// Ties, slurs and tuplets are opened on one event and drawn when a later one closes them, so their open ends live
// in maps that the placement of a whole part keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/placement/post_passes.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/curves.h"
#include "stavel/model/note.h"

namespace stavel_layout::placed {

/// A tie opened on a head and not yet closed.
struct OpenTie {
    double x = 0.0;  ///< the head's right edge
    double y = 0.0;
    bool stem_down = false;
    std::optional<stavel_model::notation::Placement> placement;
    std::optional<stavel_model::notation::CurveOrientation> orientation;
};

/// A slur opened on a head and not yet closed.
struct OpenSlur {
    stavel_model::identity::SourceId source;
    double x = 0.0;  ///< the head's centre
    double y = 0.0;
    bool stem_down = false;
    std::optional<stavel_model::notation::Placement> placement;
    std::optional<stavel_model::notation::CurveOrientation> orientation;
};

/// A tuplet opened on a chord and not yet closed.
struct OpenTuplet {
    double x = 0.0;  ///< the chord's x
    double y = 0.0;
    std::uint8_t count = 3;  ///< the notes the tuplet counts, shown as its number
    stavel_model::score::TupletShowNumber number_display = stavel_model::score::TupletShowNumber::Actual;
    bool bracket = true;
    bool above = true;
};

/// (staff number, voice, displayed step, octave, alteration numerator and denominator, tie number).
using TieKey = std::tuple<std::uint8_t, std::uint8_t, stavel_model::music::Step, std::int8_t, std::int64_t,
                          std::int64_t, std::uint8_t>;
/// (staff number, voice, number) of a slur or tuplet.
using SpanKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

/// The open ends of one part's ties, slurs and tuplets; a later start under an open key replaces the earlier one.
struct OpenNoteSpans {
    std::map<TieKey, OpenTie> ties;
    std::map<SpanKey, OpenSlur> slurs;
    std::map<SpanKey, OpenTuplet> tuplets;
};

/// One note event as placement hands it over: a single note or rest, or one staff and voice of a chord.
struct NoteEvent {
    std::span<const stavel_model::score::Note* const> notes;
    std::span<const std::uint64_t> members;  ///< each note's index in its chord; 0 for a single note
    stavel_model::ratio::Ratio onset;        ///< never negative
    std::uint8_t staff_number = 1;           ///< as the event stores it
    std::uint8_t voice = 1;
    std::size_t event_key = 0;                          ///< the event's place in the measure's musical order
    std::size_t event_index = 0;                        ///< its index in the measure's stored events
    std::optional<chords::StemDirection> stem_request;  ///< absent lets the notes decide
    bool whole_measure_rest = false;
};

/// Where the event's elements go.
struct NotePlacementContext {
    std::size_t part = 0;
    std::uint8_t staff = 0;  ///< within the part, from 0
    std::size_t measure = 0;
    const LayoutMeasure& layout;
    const attributes::AttrMaps& attributes;
    const chords::PreparedMeasureAccidentals* accidentals;  ///< absent when the measure's could not be packed
    double lyric_y = 0.0;                                   ///< the staff's lyric line
    const style::LayoutStyle& style;                        ///< "notehead-width", "hook-length", "staff-height"
    const metrics::EngravingMetrics& metrics;
};

struct NotePlacementOutput {
    std::vector<PlacedElement>& elements;
    SourceIndex& sources;  ///< each drawn slur under the identity of its start
    LaneFlags& lane;
    OpenNoteSpans& open;
};

/// Appends the event's elements and updates the open spans, the source index and the lane's room.
void place_note_event(const NotePlacementOutput& output, const NotePlacementContext& context, const NoteEvent& event);

/// Appends the syllables that a note which is not printed still prints (its print-lyric setting), at its onset on the
/// staff's lyric line, so that they stand on the line of the verse around them.
void place_unprinted_note_lyrics(const NotePlacementOutput& output, const NotePlacementContext& context,
                                 const stavel_model::score::Note& note, const stavel_model::ratio::Ratio& onset);

}  // namespace stavel_layout::placed
