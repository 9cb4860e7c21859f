#include "stavel/layout/prepare/rest_glyphs.h"

#include <algorithm>
#include <cmath>

#include "stavel/layout/attributes/staff_frame.h"

namespace stavel_layout::prepare {

namespace {

constexpr std::string_view kWholeRest = "restWhole";
constexpr std::string_view kHalfRest = "restHalf";
/// A whole rest hangs this many spaces below its line.
constexpr double kWholeRestHang = 1.0;
/// How near a whole number of spaces an origin must stand to be on a line.
constexpr double kOnLine = 1e-6;

}  // namespace

std::string_view rest_glyph(stavel_model::music::NoteBase duration, bool measure_rest) {
    if (measure_rest) {
        return kWholeRest;
    }
    return kRestGlyphs[std::min<std::size_t>(static_cast<std::size_t>(duration), kRestGlyphs.size() - 1)];
}

double rest_line_y(double y, std::uint8_t lines) {
    const double middle = attributes::middle_y(lines);
    return y + (std::ceil(middle) - middle);
}

double rest_origin_y(std::string_view glyph, double y, std::uint8_t lines) {
    if (glyph == kWholeRest) {
        return rest_line_y(y, lines) - (lines > 1 ? kWholeRestHang : 0.0);
    }
    return glyph == kHalfRest ? rest_line_y(y, lines) : y;
}

bool rest_takes_ledger_line(std::string_view glyph, double origin_y, std::uint8_t lines) {
    // A one-line staff has no ledger lines: its rests stand on its line or hang from it.
    if ((glyph != kWholeRest && glyph != kHalfRest) || lines < 2 || !std::isfinite(origin_y)) {
        return false;
    }
    const double line = std::round(origin_y);
    const double bottom_line = static_cast<double>(lines - 1);
    return std::abs(origin_y - line) < kOnLine && (line < 0.0 || line > bottom_line);
}

LedgerRestInk ledger_rest_ink(const metrics::EngravingMetrics& metrics, std::string_view glyph,
                              const shape::Bounds& box) {
    const std::string_view together = glyph == kWholeRest ? "restWholeLegerLine" : "restHalfLegerLine";
    if (metrics.resolve_required_glyph(together).is_exact()) {
        return {together, std::nullopt};
    }
    const metrics::EngravingDefaults& defaults = metrics.engraving_defaults();
    const double half = defaults.leger_line_thickness / 2.0;
    const double reach = defaults.leger_line_extension;
    return {glyph, shape::Bounds{box.min_x - reach, -half, box.max_x + reach, half}};
}

}  // namespace stavel_layout::prepare
