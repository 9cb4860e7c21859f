// Arpeggio signs (a wavy line drawn upright, with an arrowhead for a directed arpeggio) and non-arpeggiate brackets
// (a vertical line with a short hook at the top or bottom) to the left of a chord. The sign's glyphs and width are
// shared with score preparation, which reserves the room the sign takes before spacing, so the two always agree.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/marks.h"

namespace stavel_layout::notation {

namespace arpeggio {

/// The glyphs and size of one sign.
struct ResolvedArpeggio {
    std::optional<scene::GlyphName> arrow;
    scene::GlyphName wiggle;
    double scale = 1.0;  ///< by the note's symbol size
    /// Which end of a non-arpeggiate bracket the mark names; absent for an arpeggio.
    std::optional<stavel_model::notation::NonArpeggiateEndpoint> endpoint;
    bool downward = false;
};

[[nodiscard]] ResolvedArpeggio resolve(const stavel_model::notation::ArpeggiationMark& mark);
/// The horizontal room the sign takes.
[[nodiscard]] double width(const ResolvedArpeggio& sign, const metrics::EngravingMetrics& font);
/// The glyphs of an arpeggio whose right edge is at x, running from top to bottom; empty when nothing fits.
[[nodiscard]] std::vector<scene::PaintGeometry> paint(const ResolvedArpeggio& sign,
                                                      const metrics::EngravingMetrics& font, double x, double top,
                                                      double bottom);

}  // namespace arpeggio

/// One sign per chord and mark number, spanning every notehead that carries the mark, related to each of them.
void add_arpeggio_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                        std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                        const metrics::EngravingMetrics& font);

}  // namespace stavel_layout::notation
