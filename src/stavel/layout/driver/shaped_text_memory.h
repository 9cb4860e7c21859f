// The font interface of one layout, which shapes each text once. The stages of a pass, and every pass, shape the same
// words, dynamics, numbers and names again and again; a run is found again by its whole request (the text, its
// features and fallbacks, style, face, script, language, size to the bit and direction), and as every query of the
// font is pure, the kept run is the one shaping would give. Everything else is asked of the font itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::pipeline {

class ShapedTextMemory final : public metrics::EngravingMetrics {
  public:
    explicit ShapedTextMemory(const metrics::EngravingMetrics& font) : font_(font) {}

    [[nodiscard]] metrics::ShapedTextRun shape_text_request(const metrics::ShapeTextRequest& request) const override;
    [[nodiscard]] metrics::ShapedTextRun shape_text(std::string_view text, double size) const override;

    [[nodiscard]] metrics::FontContextId context_id() const override { return font_.context_id(); }
    [[nodiscard]] std::uint64_t text_face_id() const override { return font_.text_face_id(); }
    [[nodiscard]] std::uint64_t text_style_id() const override { return font_.text_style_id(); }
    [[nodiscard]] std::string_view engraving_face_name() const override { return font_.engraving_face_name(); }
    [[nodiscard]] std::optional<metrics::GlyphMetrics> glyph(std::string_view name) const override {
        return font_.glyph(name);
    }
    [[nodiscard]] std::optional<metrics::Codepoint> glyph_codepoint(std::string_view name) const override {
        return font_.glyph_codepoint(name);
    }
    [[nodiscard]] std::optional<metrics::Codepoint> declared_glyph_codepoint(std::string_view name) const override {
        return font_.declared_glyph_codepoint(name);
    }
    [[nodiscard]] const metrics::GlyphOutline* glyph_outline(std::string_view name) const override {
        return font_.glyph_outline(name);
    }
    [[nodiscard]] double text_width(std::string_view text, double size) const override {
        return font_.text_width(text, size);
    }
    [[nodiscard]] const metrics::EngravingDefaults& engraving_defaults() const override {
        return font_.engraving_defaults();
    }
    [[nodiscard]] std::optional<metrics::Point> glyph_anchor(std::string_view glyph,
                                                             std::string_view anchor) const override {
        return font_.glyph_anchor(glyph, anchor);
    }
    [[nodiscard]] std::optional<metrics::GlyphCutouts> glyph_cutouts(std::string_view name) const override {
        return font_.glyph_cutouts(name);
    }
    [[nodiscard]] std::span<const metrics::GlyphAlternate> glyph_alternates(std::string_view name) const override {
        return font_.glyph_alternates(name);
    }
    [[nodiscard]] const metrics::GlyphLigature* glyph_ligature(std::string_view name) const override {
        return font_.glyph_ligature(name);
    }
    [[nodiscard]] const metrics::GlyphLigature* glyph_ligature_for_components(
        std::span<const std::string> components) const override {
        return font_.glyph_ligature_for_components(components);
    }
    [[nodiscard]] std::span<const metrics::GlyphSet> glyph_sets() const override { return font_.glyph_sets(); }
    [[nodiscard]] const metrics::OptionalGlyph* optional_glyph(std::string_view name) const override {
        return font_.optional_glyph(name);
    }
    [[nodiscard]] metrics::FontDesignInfo font_design_info() const override { return font_.font_design_info(); }
    [[nodiscard]] std::span<const std::string> text_font_families() const override {
        return font_.text_font_families();
    }
    [[nodiscard]] std::span<const metrics::FontDiagnostic> diagnostics() const override { return font_.diagnostics(); }

  private:
    /// A request by value; an absent text or list is told apart from an empty one.
    struct Request {
        std::optional<std::string> text;
        std::optional<std::vector<metrics::TextFeature>> features;
        std::optional<std::vector<metrics::TextFallback>> fallbacks;
        std::uint64_t style_id = 0;
        std::uint64_t face_id = 0;
        std::optional<std::string> script;
        std::optional<std::string> language;
        std::uint64_t size_bits = 0;
        metrics::TextRunDirection direction = metrics::TextRunDirection::Automatic;
        metrics::TextLook look;

        [[nodiscard]] static Request of(const metrics::ShapeTextRequest& request);
        friend bool operator==(const Request&, const Request&) = default;
    };

    const metrics::EngravingMetrics& font_;
    /// By a digest of the text, the ids and the size; layouts run one to a thread, so one layout's memory is never
    /// shared.
    mutable std::map<std::uint64_t, std::vector<std::pair<Request, metrics::ShapedTextRun>>> requests_;
    /// By the text and the size's bits.
    mutable std::map<std::pair<std::string, std::uint64_t>, metrics::ShapedTextRun> plain_;
};

}  // namespace stavel_layout::pipeline
