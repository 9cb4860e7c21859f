// The horizontal room of clef, key and time signature changes: how wide each is drawn, how far a numeric time
// signature's digits reach left of its origin, and the space a clef still needs before a following time
// signature. Staff spaces of an unscaled staff.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/attributes.h"
#include "stavel/model/ratio.h"
#include "stavel/model/time_signature.h"

namespace stavel_layout::spacing {

/// A clef changed at a measure's start, in any measure but the score's first, is drawn small at the end of the
/// measure before, ahead of the barline, where the player meets it before the bar it governs; the key and time
/// changes of the same moment stay after the barline.
[[nodiscard]] constexpr bool clef_stands_before_barline(std::size_t measure, const stavel_model::ratio::Ratio& offset) {
    return measure > 0 && offset <= stavel_model::ratio::Ratio();
}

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

/// The room between two values of one change group that stand side by side: after a clef that a key or time
/// signature follows, and after a key signature that a time signature follows. The opening of every system after the
/// first leaves the same room between its clef and key signature.
inline constexpr double kAttributeValueGap = 0.45;

/// The room that the values of a change group keep between them, by which of them the group draws.
[[nodiscard]] constexpr double attribute_value_gaps(bool clef, bool key, bool time) {
    return (clef && (key || time) ? kAttributeValueGap : 0.0) + (key && time ? kAttributeValueGap : 0.0);
}

/// The room between the changes that open a measure and the ink of its first column: the margin that closes the
/// opening of a later system plus the measure's own leading space, so that the first note of a score stands as far
/// from its clef, key and time signature as the first note of every later system does.
[[nodiscard]] constexpr double opening_clearance(const style::LayoutStyle& style) {
    return 0.55 + style.measure_leading_space;
}

/// The room between a key or time signature changed inside a measure and the ink of the column it stands before:
/// what a bar's first note keeps from the barline before it, so that the change stands in a column of its own, not on
/// the next note or its accidental. A clef changed alone keeps its own clearance.
[[nodiscard]] constexpr double inner_change_clearance(bool key_or_time, const style::LayoutStyle& style) {
    return key_or_time ? style.measure_leading_space : 0.0;
}

/// The space still needed after a clef of the given size factor so that the time signature's ink starts a quarter
/// of the segment padding after the clef's ink.
[[nodiscard]] double clef_time_spacing(const stavel_model::music::Clef& clef,
                                       const stavel_model::music::TimeSignature& time, const style::LayoutStyle& style,
                                       const metrics::EngravingMetrics& metrics, double size);

}  // namespace stavel_layout::spacing
