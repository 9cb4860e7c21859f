// Room that a measure needs and that only a finished layout shows: a tie that came out too short, words running
// into the next measure or up to the barline, lyric syllables meeting those of the next measure, and word
// distances that follow the staff size of the system a measure lands in. Each adds or refreshes minimum distances
// of a prepared measure, which its next solve honours.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <tuple>

#include "base/result.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/scene/object_key.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::spacing {

/// A tie to be given more room: the distance its two time columns must keep.
struct TieSpacingRequirement {
    Ratio start_time;
    Ratio end_time;
    double distance = 0.0;
    scene::ObjectKey tie;
    scene::ObjectKey start_note;
    scene::ObjectKey end_note;
};

/// Words at the end of a measure that must fit before its barline.
struct WordBarlineRequirement {
    Ratio time;  ///< of the words' column
    double distance = 0.0;
    double base = 0.0;       ///< the part of the distance that does not follow the staff size
    double per_scale = 0.0;  ///< the part that does
    double scale = 1.0;      ///< the staff size the distance was computed at
    SourceId word;
};

/// Staff sizes by (system start measure, part, staff from 0), kept across measures of one packing.
using StaffScaleCache = std::map<std::tuple<std::size_t, std::size_t, std::uint8_t>, double>;

/// The tie's columns keep its distance; nothing happens when either end is no column of this measure.
void add_tie_spacing_requirement(PreparedMeasureX& prepared, const TieSpacingRequirement& requirement);

/// Replaces the room a word needs from its column (or from the measure's start) to the content end; with
/// `enabled` clear only removes it. A time off the columns places the room after the content end.
void set_cross_word_requirement(PreparedMeasureX& prepared, const SourceId& word, const Ratio& time,
                                bool from_measure_start, bool enabled, double distance);

/// The words' column keeps the distance to the measure's right edge, and follows later staff size changes.
void add_word_barline_requirement(PreparedMeasureX& prepared, const WordBarlineRequirement& requirement);

/// A piece of a cut bar, prepared to follow the piece before without a barline, opens a line instead: it takes
/// `leading` more room before its first column everywhere its leading space counts, and its syllables keep that
/// room from the left edge, as after a barline.
void open_a_line(PreparedMeasureX& prepared, double leading);

/// A measure whose key and time changes at its start are drawn with the clef that opens its line gives back the room
/// it kept for them before its first column but `overflow`, how far they reach into it past the line's opening: its
/// first note stands after them as the first note of any other line stands after its key.
void open_a_line_with_its_changes(PreparedMeasureX& prepared, double overflow);

/// Carries the ties and words added between passes over to a new preparation of the same measure.
void preserve_injected_constraints(const PreparedMeasureX& previous, PreparedMeasureX& current);

/// Gives `to`, another preparation of the same measure, the lyric distances to the next measure that `from` keeps.
void carry_cross_measure_lyrics(const PreparedMeasureX& from, PreparedMeasureX& to);

/// Recomputes the word distances for the staff sizes of the system starting at `system_start`; whether any
/// changed.
bool refresh_word_continuation_scale(PreparedMeasureX& prepared, const stavel_model::score::Score& score,
                                     const prepare::StaffProfiles& profiles, std::size_t system_start,
                                     const style::LayoutStyle& style, StaffScaleCache& cache);

/// Lyric syllables at the end of each measure keep the segment padding from the first syllables of the same row
/// in the next measure, standing at its minimum width.
[[nodiscard]] base::Result<void, HorizontalError> add_cross_measure_lyric_constraints(
    std::span<PreparedMeasureX> measures, const style::LayoutStyle& style);

}  // namespace stavel_layout::spacing
