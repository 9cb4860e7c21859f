// The printed lyrics of a score as scene objects: one object per syllable text or elision, hyphens in the gaps of
// a word and extender lines under melismas, each cut at system breaks. Every x is final; the lyric rows level the
// provisional baselines later. A lyric on a smaller staff is drawn at the staff's size across, so that its lines
// run between its syllables as drawn; the staff's scaling shrinks its height with the rest of the staff.
#pragma once

#include <map>
#include <span>
#include <string_view>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::lyrics {

struct LyricSceneInput {
    const stavel_model::score::Score& score;
    std::span<const placed::PlacedElement> elements;
    std::span<const LayoutMeasure> measures;
    std::span<const lanes::LayoutLane> lanes;
    /// Each notehead's lyric anchor: how far right of the note's column its syllable centres.
    const std::map<stavel_model::identity::SourceId, double>& anchors;
    double notehead_width = 1.18;
    bool auto_melisma = false;  ///< extenders drawn under slurred and tied melismas without an extend mark
    const metrics::EngravingMetrics& metrics;
    const style::LayoutStyle& style;  ///< the size of a reduced staff
};

void add_lyric_scene(scene::EngravingSceneBuilder& builder, const LyricSceneInput& input);

/// The order of verse labels: labels of digits first, by their number, then the others as bytes.
[[nodiscard]] bool verse_label_less(std::string_view a, std::string_view b);

}  // namespace stavel_layout::lyrics
