// A font that answers as another does, except that it lacks some glyphs and can stand in for a different font
// context; it counts the glyph questions and the texts it is asked to shape.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"

namespace stavel_layout::testing {

// Passes each question on to another font unless a test has set one of the public fields. With
// nothing set it answers as the base font does. A name in missing takes precedence over a replaced
// box or outline.
class FilteredFont final : public metrics::EngravingMetrics {
  public:
    explicit FilteredFont(const metrics::EngravingMetrics& base) : base_(base) {}

    // std::less<> allows a lookup by string_view without building a string.
    std::set<std::string, std::less<>> missing;
    std::optional<metrics::FontContextId> identity;
    std::optional<metrics::GlyphOutline> broken_outline;              ///< returned for every glyph when set
    // An empty list means the base font's sets, so this field cannot describe a font without sets.
    // The alternates below are optional and can be set to an empty list.
    std::vector<metrics::GlyphSet> sets;                              ///< replaces the font's sets when not empty
    std::optional<std::vector<metrics::GlyphAlternate>> alternates;   ///< replaces every glyph's alternates when set
    std::map<std::string, metrics::GlyphMetrics, std::less<>> boxes;  ///< replaces these glyphs' metrics
    std::optional<metrics::EngravingDefaults> defaults;               ///< replaces the font's when set
    // The counters are mutable because the questions they count arrive through const methods.
    mutable int glyph_questions = 0;
    mutable int texts_shaped = 0;

    metrics::FontContextId context_id() const override { return identity.value_or(base_.context_id()); }
    std::uint64_t text_face_id() const override { return base_.text_face_id(); }
    std::uint64_t text_style_id() const override { return base_.text_style_id(); }
    std::string_view engraving_face_name() const override { return base_.engraving_face_name(); }
    std::optional<metrics::GlyphMetrics> glyph(std::string_view name) const override {
        // Counted before the check, so asking for a missing glyph counts as well.
        ++glyph_questions;
        if (lacks(name)) {
            return std::nullopt;
        }
        // A replaced box is found before the base font is asked, so it can also supply a glyph
        // that the base font does not have.
        const auto box = boxes.find(name);
        return box != boxes.end() ? std::optional(box->second) : base_.glyph(name);
    }
    std::optional<metrics::Codepoint> glyph_codepoint(std::string_view name) const override {
        return lacks(name) ? std::nullopt : base_.glyph_codepoint(name);
    }
    // Missing glyphs are ignored on purpose of the interface: a name can have a declared codepoint
    // while glyph_codepoint has none for it.
    std::optional<metrics::Codepoint> declared_glyph_codepoint(std::string_view name) const override {
        return base_.declared_glyph_codepoint(name);
    }
    // The pointer to a replaced outline leads into this object, so it holds only as long as the
    // object lives and the field stays set.
    const metrics::GlyphOutline* glyph_outline(std::string_view name) const override {
        if (lacks(name)) {
            return nullptr;
        }
        return broken_outline ? &*broken_outline : base_.glyph_outline(name);
    }
    // Measuring a width does not count as shaping.
    double text_width(std::string_view text, double size) const override { return base_.text_width(text, size); }
    metrics::ShapedTextRun shape_text_request(const metrics::ShapeTextRequest& request) const override {
        // The call goes to the base object, so a shaping method that uses another one there is
        // still counted once.
        ++texts_shaped;
        return base_.shape_text_request(request);
    }
    metrics::ShapedTextRun shape_text(std::string_view text, double size) const override {
        ++texts_shaped;
        return base_.shape_text(text, size);
    }
    const metrics::EngravingDefaults& engraving_defaults() const override {
        return defaults ? *defaults : base_.engraving_defaults();
    }
    std::optional<metrics::Point> glyph_anchor(std::string_view glyph, std::string_view anchor) const override {
        return lacks(glyph) ? std::nullopt : base_.glyph_anchor(glyph, anchor);
    }
    std::optional<metrics::GlyphCutouts> glyph_cutouts(std::string_view name) const override {
        return lacks(name) ? std::nullopt : base_.glyph_cutouts(name);
    }
    // The missing names are not consulted here: a removed glyph keeps its alternates, and a
    // replacement list answers for every name. The span points into that list, so changing the
    // field invalidates it.
    std::span<const metrics::GlyphAlternate> glyph_alternates(std::string_view name) const override {
        return alternates ? std::span<const metrics::GlyphAlternate>(*alternates) : base_.glyph_alternates(name);
    }
    // Ligature lookups ignore the missing names as well, so a ligature can be reported although
    // glyph gives nullopt for it.
    const metrics::GlyphLigature* glyph_ligature(std::string_view name) const override {
        return base_.glyph_ligature(name);
    }
    const metrics::GlyphLigature* glyph_ligature_for_components(
        std::span<const std::string> components) const override {
        return base_.glyph_ligature_for_components(components);
    }
    std::span<const metrics::GlyphSet> glyph_sets() const override {
        return sets.empty() ? base_.glyph_sets() : std::span<const metrics::GlyphSet>(sets);
    }
    const metrics::OptionalGlyph* optional_glyph(std::string_view name) const override {
        return base_.optional_glyph(name);
    }
    metrics::FontDesignInfo font_design_info() const override { return base_.font_design_info(); }
    std::span<const std::string> text_font_families() const override { return base_.text_font_families(); }
    std::span<const metrics::FontDiagnostic> diagnostics() const override { return base_.diagnostics(); }

  private:
    // Only exact names match. Removing a glyph does not remove its alternates or variants.
    bool lacks(std::string_view name) const { return missing.contains(name); }

    // Held by reference, so the base font must outlive this object.
    const metrics::EngravingMetrics& base_;
};

}  // namespace stavel_layout::testing
