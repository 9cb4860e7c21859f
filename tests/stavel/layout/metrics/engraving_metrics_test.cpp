/*
 * Checks which substitute a required-glyph lookup settles on when a font lacks the glyph asked
 * for, and which diagnostic records the substitution. An in-memory font holds glyph data in plain
 * tables and serves it through the virtual getters; the resolvers called on it are inherited, so
 * the tables alone steer which rung is reached. Each test builds its own font from one shared
 * recipe and may alter that copy freely. The remaining tests need no font: they check the validity
 * rule for glyph metrics, the sizing of text requests and the debug text of fallbacks and font
 * contexts.
 */
#include "stavel/layout/metrics/engraving_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace stavel_layout::metrics {
namespace {

/// A font of a few glyphs, enough to walk every rung of the required-glyph ladder.
class TableMetrics final : public EngravingMetrics {
  public:
    // The transparent comparator lets the getters look up a string_view directly; with the default
    // comparator, find would not accept one.
    std::map<std::string, Codepoint, std::less<>> codepoints;
    std::map<std::string, GlyphMetrics, std::less<>> metrics;
    std::map<std::string, GlyphOutline, std::less<>> outlines;
    std::map<std::string, GlyphLigature, std::less<>> ligatures;
    std::vector<GlyphSet> sets;
    EngravingDefaults defaults;

    // Every glyph added here gets the same box, 1.2 wide and 1 high, with an outline tracing
    // exactly that box. Without an outline the glyph still has a codepoint and valid metrics, so a
    // lookup that rejects it can be objecting to nothing but the outline.
    void add(const std::string& name, Codepoint cp, bool with_outline = true) {
        codepoints[name] = cp;
        metrics[name] = {{0, -0.5}, {1.2, 0.5}, 1.2};
        if (with_outline) {
            outlines[name] = rectangle_outline({0, -0.5, 1.2, 0.5});
        }
    }

    // The second and third numbers are repeated by text_face_id and text_style_id below; keep them
    // in step when changing one.
    FontContextId context_id() const override { return {1, 2, 3, 4}; }
    std::uint64_t text_face_id() const override { return 2; }
    std::uint64_t text_style_id() const override { return 3; }
    std::string_view engraving_face_name() const override { return "table"; }
    std::optional<GlyphMetrics> glyph(std::string_view name) const override { return find(metrics, name); }
    std::optional<Codepoint> glyph_codepoint(std::string_view name) const override { return find(codepoints, name); }
    // Declared and usable codepoints share one table, so this font cannot express a glyph that has
    // one without the other.
    std::optional<Codepoint> declared_glyph_codepoint(std::string_view name) const override {
        return find(codepoints, name);
    }
    // The pointer refers to the map's own entry, which stays put until that entry is erased or the
    // font is destroyed. Repeated calls therefore give the same address, which a test below
    // compares.
    const GlyphOutline* glyph_outline(std::string_view name) const override {
        const auto it = outlines.find(name);
        return it == outlines.end() ? nullptr : &it->second;
    }
    // Text has no width and shapes to empty runs, so nothing measured through this font depends on
    // text.
    double text_width(std::string_view, double) const override { return 0; }
    ShapedTextRun shape_text_request(const ShapeTextRequest&) const override { return ShapedTextRun::empty(3, 2); }
    ShapedTextRun shape_text(std::string_view, double) const override { return ShapedTextRun::empty(3, 2); }
    const EngravingDefaults& engraving_defaults() const override { return defaults; }
    std::optional<Point> glyph_anchor(std::string_view, std::string_view) const override { return std::nullopt; }
    std::optional<GlyphCutouts> glyph_cutouts(std::string_view) const override { return std::nullopt; }
    // With no alternates listed for any glyph, resolving an alternate gets no record to work from
    // and must rely on the names passed in.
    std::span<const GlyphAlternate> glyph_alternates(std::string_view) const override { return {}; }
    const GlyphLigature* glyph_ligature(std::string_view name) const override {
        const auto it = ligatures.find(name);
        return it == ligatures.end() ? nullptr : &it->second;
    }
    const GlyphLigature* glyph_ligature_for_components(std::span<const std::string>) const override { return nullptr; }
    std::span<const GlyphSet> glyph_sets() const override { return sets; }
    const OptionalGlyph* optional_glyph(std::string_view) const override { return nullptr; }
    FontDesignInfo font_design_info() const override { return {}; }
    std::span<const std::string> text_font_families() const override { return {}; }
    std::span<const FontDiagnostic> diagnostics() const override { return {}; }

  private:
    template <class Map>
    static std::optional<typename Map::mapped_type> find(const Map& map, std::string_view name) {
        const auto it = map.find(name);
        return it == map.end() ? std::nullopt : std::optional(it->second);
    }
};

TableMetrics sample_font() {
    TableMetrics font;
    font.add("noteheadBlack", 0xE0A4);
    font.add("flag8thUp", 0xE240);
    font.add("boxOnly", 0xE001, false);
    // Bypasses add on purpose: the glyph has a valid box, 2 wide and 1 high, but neither codepoint
    // nor outline.
    font.metrics["metadataOnly"] = {{0, 0}, {2, 1}, 2};
    // The ligature's own name is in none of the glyph tables, and its first component is missing
    // too, so a resolver has to pass over "absent" to reach flag8thUp.
    font.ligatures["ligature"] = {"ligature", {"absent", "flag8thUp"}, 0xF400, std::nullopt};
    // The short flag exists as a set entry alone; its base, flag8thUp, is a complete glyph that
    // can stand in for it.
    font.sets.push_back({"flagsShort",
                         {{"flag8thUpShort", "flag8thUp", 0xF410, std::nullopt}},
                         KnownGlyphSetType::FlagsShort,
                         std::nullopt});
    font.defaults.beam_thickness = 0.5;
    font.defaults.beam_spacing = 0.25;
    return font;
}

TEST(RequiredGlyphs, ExactNeedsCodepointValidMetricsAndOutline) {
    const TableMetrics font = sample_font();
    const auto exact = font.resolve_required_glyph("noteheadBlack");
    EXPECT_EQ(exact.source, RequiredGlyphSource::Requested);
    EXPECT_EQ(exact.codepoint, 0xE0A4u);
    EXPECT_FALSE(exact.diagnostic);

    // A codepoint and valid metrics are not enough: lacking an outline drops the glyph to
    // conservative geometry.
    const auto no_outline = font.resolve_required_glyph("boxOnly");
    EXPECT_EQ(no_outline.source, RequiredGlyphSource::Conservative);
    EXPECT_EQ(no_outline.diagnostic, (FontDiagnostic{"glyph", "boxOnly", FontFallback::ConservativeGeometry}));
}

TEST(RequiredGlyphs, SubstitutesStandInForMissingGlyphs) {
    const TableMetrics font = sample_font();
    const auto ligature = font.resolve_required_ligature("ligature");
    EXPECT_EQ(ligature.source, RequiredGlyphSource::Component);
    EXPECT_EQ(ligature.resolved, "flag8thUp");
    EXPECT_EQ(ligature.diagnostic->fallback, FontFallback::ComponentGlyph);
    EXPECT_EQ(font.resolve_required_ligature("nothing").diagnostic,
              (FontDiagnostic{"ligatures", "nothing", FontFallback::ConservativeGeometry}));

    // Neither name is in the font, yet the base is still the answer. The empty codepoint tells the
    // caller that the base has no character either, and the diagnostic names the alternate that
    // was asked for.
    const auto alternate = font.resolve_required_alternate("absentBase", "absentAlternate");
    EXPECT_EQ(alternate.source, RequiredGlyphSource::Base);
    EXPECT_EQ(alternate.resolved, "absentBase");
    EXPECT_FALSE(alternate.codepoint);
    EXPECT_EQ(alternate.diagnostic,
              (FontDiagnostic{"glyphsWithAlternates", "absentAlternate", FontFallback::BaseGlyph}));

    const auto member = font.resolve_required_set_member("flagsShort", "flag8thUpShort");
    EXPECT_EQ(member.resolved, "flag8thUp");
    EXPECT_EQ(member.diagnostic, (FontDiagnostic{"sets.flagsShort", "flag8thUpShort", FontFallback::BaseGlyph}));
    // A name the set does not list has no base to fall back on, so it ends at conservative
    // geometry.
    EXPECT_EQ(font.resolve_required_set_member("flagsShort", "other").diagnostic,
              (FontDiagnostic{"sets.flagsShort", "other", FontFallback::ConservativeGeometry}));
}

TEST(RequiredGlyphs, GeometryAndOutlineAlwaysEndDrawable) {
    const TableMetrics font = sample_font();
    // A name with no data at all yields a box 1 wide and 2 high, from -1 to 1, and the geometry
    // lookup below reports the same box with an advance of 1.
    const auto unknown = font.resolve_required_outline("unknown");
    EXPECT_EQ(unknown.get_outline(), rectangle_outline({0, -1, 1, 1}));
    EXPECT_EQ(unknown.diagnostic->fallback, FontFallback::ConservativeGeometry);
    EXPECT_EQ(font.resolve_required_geometry("unknown").metrics, (GlyphMetrics{{0, -1}, {1, 1}, 1}));

    // Valid metrics without an outline give a rectangle of the glyph's own box, 0 to 2 by 0 to 1,
    // rather than the generic one.
    const auto boxed = font.resolve_required_outline("metadataOnly");
    EXPECT_EQ(boxed.get_outline(), rectangle_outline({0, 0, 2, 1}));
    EXPECT_EQ(boxed.diagnostic, (FontDiagnostic{"glyphOutline", "metadataOnly", FontFallback::BoundingBoxOutline}));

    const auto own = font.resolve_required_outline("noteheadBlack");
    // A glyph with its own outline is passed on as a pointer into the font, not as a copy, so the
    // result must not be used after the font is gone.
    EXPECT_EQ(std::get<const GlyphOutline*>(own.outline), font.glyph_outline("noteheadBlack"));

    // An outline that is present but has no commands counts as missing, and the box takes its
    // place.
    TableMetrics empty_outline = sample_font();
    empty_outline.outlines["noteheadBlack"].commands.clear();
    EXPECT_EQ(empty_outline.resolve_required_outline("noteheadBlack").diagnostic->fallback,
              FontFallback::BoundingBoxOutline);
    // The gap is thickness plus spacing: 0.5 + 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(font.beam_gap(), 0.75);
}

TEST(GlyphMetricsValidity, RejectsEmptyBoxesAndNegativeAdvances) {
    // A zero advance is accepted as long as the box has area; a box of zero width, a negative
    // advance or a NaN edge is each enough to reject.
    EXPECT_TRUE(glyph_metrics_are_valid({{0, 0}, {1, 1}, 0}));
    EXPECT_FALSE(glyph_metrics_are_valid({{0, 0}, {0, 1}, 1}));
    EXPECT_FALSE(glyph_metrics_are_valid({{0, 0}, {1, 1}, -0.1}));
    EXPECT_FALSE(glyph_metrics_are_valid({{0, 0}, {1, NAN}, 1}));
}

TEST(ShapeTextRequests, SizesMustBePositiveAndStylesScaleThem) {
    // NAN and INFINITY are float constants; the casts give the braced list one element type,
    // without which it would not compile.
    for (const double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        EXPECT_FALSE(ShapeTextRequest::unstyled("a", 1, 2, bad));
    }
    stavel_model::notation::TextStyleResolution style;
    style.effective.font_size = stavel_model::notation::PointSize{24.9};
    // With 2.0 as the last argument, 24.9 points must give exactly 4.0, twice that value. Plain
    // proportion to 12 points would give 4.15.
    EXPECT_DOUBLE_EQ(ShapeTextRequest::from_style_resolution("a", style, 1, 2, 2.0)->size, 4.0);
    style.effective.font_size = stavel_model::notation::CssFontSize::Small;
    style.effective.script = "Grek";
    const auto request = ShapeTextRequest::from_style_resolution("a", style, 1, 2, 2.0);
    // The keyword Small scales by 0.8: 0.8 * 2.0 = 1.6. The script is carried over from the style,
    // while the direction, which nothing here sets, stays automatic.
    EXPECT_DOUBLE_EQ(request->size, 1.6);
    EXPECT_EQ(*request->script, "Grek");
    EXPECT_EQ(request->direction, TextRunDirection::Automatic);
}

TEST(FontFallbackText, NamesEachCode) {
    EXPECT_EQ(debug_text(FontFallback::OpenTypeAdvance), "OpenTypeAdvance");
    EXPECT_EQ(debug_text(FontFallback::HalfNominalWidthOpticalCenter), "HalfNominalWidthOpticalCenter");
    EXPECT_EQ(debug_text(FontFallback::BoundingBoxAnchor), "BoundingBoxAnchor");
    // The four numbers differ, so a field printed in the wrong place would show.
    EXPECT_EQ(debug_text(FontContextId{1, 2, 3, 4}),
              "FontContextId { engraving: 1, text: 2, styles: 3, fallbacks: 4 }");
}

}  // namespace
}  // namespace stavel_layout::metrics
