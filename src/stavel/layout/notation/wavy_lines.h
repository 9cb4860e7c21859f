// The wavy lines of trills: a row of copies of one glyph ("wiggleTrill" unless the mark names another) from the
// chord that starts the line, right after its trill sign and at the sign's height when it has one, through the
// chord that stops it, to the end of that chord's time; one object per system it crosses, each related to its
// chords and to the piece (or trill sign) before it. A line without a sign or an authored height stands beyond the
// heads and stems it spans and beyond the lines drawn before it on its side. Drawn after the articulations and
// ornament signs.
#pragma once

#include <span>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::notation {

/// How far a wavy line's glyphs clear the outer staff line on their side, in staff spaces, when no trill sign
/// gives them their height; the line is then placed clear of the notes like any other mark.
inline constexpr double kWavyLineStaffClearance = 1.0;
/// How far a wavy line that finds its own height stands beyond the heads and stems it spans, and beyond another
/// wavy line on its side of the staff that it would overlap.
inline constexpr double kWavyLineInkClearance = 0.5;
/// The room between a trill sign and the wavy line that continues it.
inline constexpr double kWavyLineAfterTrillSign = 0.15;
/// How far before the next note, or the barline, a wavy line ends: it lasts as long as its last note.
inline constexpr double kWavyLineBeforeNextNote = 0.5;
/// The most glyph copies one piece of a wavy line is drawn with; a longer piece spaces them wider.
inline constexpr std::size_t kMostWavyLineCopies = 4096;

void add_wavy_line_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                         std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                         const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
