// The ink of texts and marks as horizontal spacing measures it, before anything is placed: shapes in local
// coordinates with x from the time position of the mark and y downward, in staff spaces.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/spacing/horizontal_model.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/common_values.h"
#include "stavel/model/direction.h"
#include "stavel/model/position.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::spacing {

struct TextInk {
    shape::EngravingShape shape;
    double advance = 0.0;
};

struct DynamicRunMetrics {
    double advance = 0.0;
    double centre = 0.0;  ///< where the run's optical centre lies from its start
};

/// The glyph scaled by `scale` and then moved to (x, y).
[[nodiscard]] shape::EngravingShape cached_glyph_shape(prepare::ShapeCache& cache,
                                                       const metrics::EngravingMetrics& metrics, std::string_view glyph,
                                                       double x, double y, double scale);

/// The ink of one styled text at `size`: its outlines, or the box of its run when it has none; none when the text
/// cannot be shaped.
[[nodiscard]] std::optional<TextInk> shaped_text_ink(const stavel_model::notation::StyledText& text,
                                                     const metrics::EngravingMetrics& metrics, double size);

/// Texts set one after another; none when any of them has no ink.
[[nodiscard]] std::optional<TextInk> shaped_sequence_ink(std::span<const stavel_model::notation::StyledText> texts,
                                                         const metrics::EngravingMetrics& metrics, double size);

/// The advance of a dynamics text and its optical centre: the mean of its glyphs' optical centres when every glyph
/// has one, else the middle; text that is no dynamic letter is measured as plain text.
[[nodiscard]] DynamicRunMetrics dynamic_run_metrics(std::string_view text, const style::LayoutStyle& style,
                                                    const metrics::EngravingMetrics& metrics);

/// The ink of one component of a direction mark.
struct DirectionShape {
    std::size_t component = 0;  ///< its place in the direction's component list
    ObjectClass object_class = ObjectClass::Other;
    HorizontalObjectAnchor anchor = HorizontalObjectAnchor::Grid;
    shape::EngravingShape shape;
};

/// The components of a direction set one after another from its time position: each starts 0.3 after the ink
/// before it, and one placed by an authored x (measured from that time position) places the rest from there.
/// `shifted` tells that an offset moved the direction away from where it was written; its default x is then left out.
[[nodiscard]] std::vector<DirectionShape> direction_marking_shapes(
    std::span<const stavel_model::score::DirectionComponent> components, const metrics::EngravingMetrics& metrics,
    prepare::ShapeCache& cache, bool shifted = false);

/// The shape moved to its authored x (then manual) or to `x`, plus its relative x.
[[nodiscard]] std::optional<std::pair<HorizontalObjectAnchor, shape::EngravingShape>> position_marking_shape(
    const shape::EngravingShape& shape, const stavel_model::notation::ManualPosition& position,
    HorizontalObjectAnchor anchor, double x);

/// A metronome note at `x`: its head, a flag unless `no_flag` (a beamed note), its dots; the x after it.
double append_metronome_icon_shape(stavel_model::music::NoteBase note_type, std::uint8_t dots, bool no_flag,
                                   const metrics::EngravingMetrics& metrics, prepare::ShapeCache& cache,
                                   std::vector<shape::EngravingShape>& pieces, double x);

/// A metronome text at `x`; the x after it, or none when the text has no ink.
[[nodiscard]] std::optional<double> append_metronome_text_shape(double x,
                                                                const stavel_model::notation::StyledText& text,
                                                                const metrics::EngravingMetrics& metrics,
                                                                std::vector<shape::EngravingShape>& pieces);

/// The glyph of a dynamic letter (p, m, f, r, s, z, n), or none.
[[nodiscard]] std::optional<std::string_view> dynamic_letter_glyph(char letter);

}  // namespace stavel_layout::spacing
