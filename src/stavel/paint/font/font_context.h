// The engraving font context: the one implementation of the font interface, built once from the embedded music and
// text fonts, the music font's SMuFL metadata and the SMuFL glyph-name registry. Construction resolves every glyph's
// box, advance, outline and anchors up front, so each later question is a lookup; the finished context is immutable
// and may be read from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/paint/draw/faces.h"
#include "stavel/paint/metadata/metadata.h"
#include "stavel/paint/paint_error.h"

namespace stavel_paint::font {

namespace metrics = stavel_layout::metrics;

/// One row of the built-in font table.
struct FontTableRow {
    std::string_view context_name;        ///< such as "Leland/Academico"
    std::string_view engraving_face;      ///< the music face's lower-case name
    std::span<const std::uint8_t> music;  ///< empty when the font is not embedded
};

/// The built-in font table: row 0 Leland, row 1 Bravura, row 2 Leipzig (not embedded).
[[nodiscard]] std::span<const FontTableRow> font_table();
/// The embedded SMuFL metadata of Leland, which the painter builds row 0 with.
[[nodiscard]] std::string_view leland_metadata_json();

/// A map keyed by glyph name that finds `std::string_view` keys without copying them.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

class FontContext final : public metrics::EngravingMetrics {
  public:
    /// Builds the context of a font-table row. The engraving-defaults override replaces the metadata's record whole;
    /// the glyph-metrics override replaces what was built for one name.
    [[nodiscard]] static base::Result<FontContext, PaintError> load_with_metadata_json_and_overrides(
        std::uint8_t font_index, std::string_view metadata_json,
        std::optional<metrics::EngravingDefaults> engraving_defaults_override,
        std::optional<std::pair<std::string, metrics::GlyphMetrics>> glyph_metrics_override);

    [[nodiscard]] metrics::FontContextId context_id() const override { return context_id_; }
    [[nodiscard]] std::uint64_t text_face_id() const override { return context_id_.text; }
    [[nodiscard]] std::uint64_t text_style_id() const override { return context_id_.styles; }
    [[nodiscard]] std::string_view engraving_face_name() const override;
    [[nodiscard]] std::optional<metrics::GlyphMetrics> glyph(std::string_view name) const override;
    [[nodiscard]] std::optional<metrics::Codepoint> glyph_codepoint(std::string_view name) const override;
    [[nodiscard]] std::optional<metrics::Codepoint> declared_glyph_codepoint(std::string_view name) const override;
    [[nodiscard]] const metrics::GlyphOutline* glyph_outline(std::string_view name) const override;
    [[nodiscard]] double text_width(std::string_view text, double size) const override;
    [[nodiscard]] metrics::ShapedTextRun shape_text_request(const metrics::ShapeTextRequest& request) const override;
    [[nodiscard]] metrics::ShapedTextRun shape_text(std::string_view text, double size) const override;
    [[nodiscard]] const metrics::EngravingDefaults& engraving_defaults() const override {
        return metadata_.engraving_defaults;
    }
    [[nodiscard]] std::optional<metrics::Point> glyph_anchor(std::string_view glyph,
                                                             std::string_view anchor) const override;
    [[nodiscard]] std::optional<metrics::GlyphCutouts> glyph_cutouts(std::string_view name) const override;
    [[nodiscard]] std::span<const metrics::GlyphAlternate> glyph_alternates(std::string_view name) const override;
    [[nodiscard]] const metrics::GlyphLigature* glyph_ligature(std::string_view name) const override;
    [[nodiscard]] const metrics::GlyphLigature* glyph_ligature_for_components(
        std::span<const std::string> components) const override;
    [[nodiscard]] std::span<const metrics::GlyphSet> glyph_sets() const override { return metadata_.sets; }
    [[nodiscard]] const metrics::OptionalGlyph* optional_glyph(std::string_view name) const override;
    [[nodiscard]] metrics::FontDesignInfo font_design_info() const override;
    [[nodiscard]] std::span<const std::string> text_font_families() const override {
        return metadata_.text_font_families;
    }
    [[nodiscard]] std::span<const metrics::FontDiagnostic> diagnostics() const override { return diagnostics_; }

    [[nodiscard]] const draw::Faces& faces() const { return faces_; }
    [[nodiscard]] std::uint8_t font_index() const { return font_index_; }

  private:
    explicit FontContext(draw::Faces faces) : faces_(std::move(faces)) {}

    draw::Faces faces_;
    metadata::Metadata metadata_;
    std::vector<metrics::FontDiagnostic> diagnostics_;
    NameMap<metrics::Codepoint> declared_codepoints_;
    NameMap<metrics::Codepoint> font_codepoints_;
    NameMap<metrics::GlyphMetrics> glyph_metrics_;
    NameMap<metrics::GlyphOutline> glyph_outlines_;
    NameMap<NameMap<metrics::Point>> glyph_anchors_;
    metrics::FontContextId context_id_;
    std::uint8_t font_index_ = 0;

    friend class FontContextBuilder;
};

}  // namespace stavel_paint::font
