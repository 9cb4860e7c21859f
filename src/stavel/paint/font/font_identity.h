// The identity of a font context: four FNV-1a digests over the embedded font data and everything construction
// resolved, so that equal inputs give equal identities and any change to them changes the identity.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/paint/font/font_context.h"
#include "stavel/paint/metadata/metadata.h"

namespace stavel_paint::font {

/// Everything construction resolved, as the identity reads it.
struct ResolvedFont {
    const metadata::Metadata& metadata;
    const NameMap<metrics::Codepoint>& font_codepoints;
    const NameMap<metrics::GlyphMetrics>& glyph_metrics;
    const NameMap<metrics::GlyphOutline>& glyph_outlines;
    const NameMap<NameMap<metrics::Point>>& glyph_anchors;
    const std::vector<metrics::FontDiagnostic>& diagnostics;  ///< sorted and de-duplicated
};

/// The digest of the resolved metadata, geometry and diagnostics.
[[nodiscard]] std::uint64_t resolved_geometry_identity(const ResolvedFont& resolved);

/// The four fields. `supplement` is the font that fills the music font's gaps (empty when there is none).
[[nodiscard]] metrics::FontContextId font_context_identity(std::span<const std::uint8_t> music,
                                                           std::span<const std::uint8_t> supplement,
                                                           std::string_view registry_json,
                                                           std::span<const std::uint8_t> text_font,
                                                           const ResolvedFont& resolved);

}  // namespace stavel_paint::font
