// The glyph of a rest, and the short ledger line that a whole or half rest carries when it stands outside the staff:
// there a rest that hangs from a line and one that sits on it would look alike without the line through them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/common_values.h"

namespace stavel_layout::prepare {

/// Indexed by `NoteBase`, double whole to 1024th.
inline constexpr std::array<std::string_view, 12> kRestGlyphs{
    "restDoubleWhole", "restWhole", "restHalf",  "restQuarter", "rest8th",   "rest16th",
    "rest32nd",        "rest64th",  "rest128th", "rest256th",   "rest512th", "rest1024th"};

/// The glyph of a rest of the duration; a whole-measure rest is a whole rest whatever its duration.
[[nodiscard]] std::string_view rest_glyph(stavel_model::music::NoteBase duration, bool measure_rest = false);

/// The line a rest standing at `y` is drawn by, in spaces below its staff's top line: the line a half rest sits
/// on. A rest stands at the middle of its staff of `lines` lines (`attributes::middle_y`), or whole spaces from it
/// where it clears another voice; on a staff of an even line count that middle is a space, and the rest takes the
/// line below it, so that a half rest sits on that line and a whole rest hangs from the line above the space.
[[nodiscard]] double rest_line_y(double y, std::uint8_t lines);

/// Where the origin of a rest drawn with `glyph` and standing at `y` lies: a whole rest hangs from the line a space
/// above the rest's line (on a one-line staff from the line itself), a half rest sits on the rest's line, and the
/// shorter rests centre on `y`.
[[nodiscard]] double rest_origin_y(std::string_view glyph, double y, std::uint8_t lines);

/// Whether a rest drawn with `glyph`, its origin (the line a whole rest hangs from, a half rest sits on) standing
/// `origin_y` below the top line of a staff of `lines` lines, is a whole or half rest on a line beyond the staff. A
/// one-line staff takes none.
[[nodiscard]] bool rest_takes_ledger_line(std::string_view glyph, double origin_y, std::uint8_t lines);

/// A whole or half rest with its ledger line: the font's glyph of the two together, or, for a font without one, the
/// rest's own glyph and a line of the font's ledger thickness reaching its ledger extension past the rest either side.
struct LedgerRestInk {
    std::string_view glyph;
    std::optional<shape::Bounds> ledger;  ///< relative to the glyph's origin; none when the glyph shows the line
};

/// `glyph` is "restWhole" or "restHalf", `box` its ink around its origin.
[[nodiscard]] LedgerRestInk ledger_rest_ink(const metrics::EngravingMetrics& metrics, std::string_view glyph,
                                            const shape::Bounds& box);

}  // namespace stavel_layout::prepare
