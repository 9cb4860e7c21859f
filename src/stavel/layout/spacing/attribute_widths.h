// The horizontal room of clef, key and time signature changes: how wide each is drawn, how far a numeric time
// signature's digits reach left of its origin, and the space a clef still needs before a following time
// signature. Staff spaces of an unscaled staff.
#pragma once

#include <optional>
#include <string_view>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/attributes.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::spacing {

/// The clef's glyph by sign and octave change; none for a clef without a sign that draws one.
[[nodiscard]] std::optional<std::string_view> clef_glyph_name(const stavel_model::music::Clef& clef);

/// A key signature as drawn, naturals of a cancelled key included, plus a quarter of the segment padding; 0 for a
/// key that draws nothing.
[[nodiscard]] double key_signature_width(const stavel_model::music::KeySignature& key, const style::LayoutStyle& style,
                                         const metrics::EngravingMetrics& metrics);

/// The whole width of a time signature, at least the style's time signature width, plus half a segment padding.
[[nodiscard]] double time_width(const stavel_model::music::TimeSignature& time, const style::LayoutStyle& style,
                                const metrics::EngravingMetrics& metrics);

/// How far the digits of a plain numeric time signature reach left of its origin (a negative value reaches left);
/// 0 for every other kind. `digit_fallback` is the style's time signature width.
[[nodiscard]] double time_signature_left_ink(const stavel_model::music::TimeSignature& time,
                                             const metrics::EngravingMetrics& metrics, double digit_fallback);

/// The room a clef keeps before the next ink when no key or time signature follows it in its group: the quarter of
/// the segment padding that a key signature and a clef before a time signature keep too, so that the first note
/// never touches the clef.
[[nodiscard]] constexpr double clef_clearance(const style::LayoutStyle& style) {
    return 0.25 * style.segment_padding;
}

/// The space still needed after a clef of the given size factor so that the time signature's ink starts a quarter
/// of the segment padding after the clef's ink.
[[nodiscard]] double clef_time_spacing(const stavel_model::music::Clef& clef,
                                       const stavel_model::music::TimeSignature& time, const style::LayoutStyle& style,
                                       const metrics::EngravingMetrics& metrics, double size);

}  // namespace stavel_layout::spacing
