/*
 * Turns font questions into answers that layout can draw with, using the virtual queries of the
 * metrics interface. The resolve functions try the requested glyph first, then a related glyph or
 * a plain box, and return a diagnostic whenever something stood in. Alternates, ligatures and set
 * members all go through the single glyph test, and outlines fall back on the geometry resolution.
 * The rest builds text shaping requests from sizes and styles, where an unusable size gives no
 * request, and reaches the engraving defaults by index through two parallel tables.
 */
#include "stavel/layout/metrics/engraving_metrics.h"

#include <cmath>
#include <functional>

#include "base/invariant.h"

namespace stavel_layout::metrics {
namespace {

/// The cut and slant of the text font that a resolved style draws with: bold for a bold weight, and the upright
/// face slanted for an italic or oblique style.
TextLook look_of(const model_text::TextStyle& resolved) {
    TextLook look;
    if (resolved.font_weight == model_text::FontWeight::Bold) {
        look.face = TextFace::Bold;
    }
    // Weight and slant are tested independently, so bold italic text gets both the bold face and
    // the slant. Any other weight or style leaves the default look in place.
    if (resolved.font_style == model_text::FontStyle::Italic || resolved.font_style == model_text::FontStyle::Oblique) {
        look.slant = kObliqueSlant;
    }
    return look;
}

// Entry i names the field at entry i of `kDefaultFields`; nothing checks the pairing, so both
// tables must change together. With fewer entries than `kCount` the code still compiles and the
// tail holds empty keys.
constexpr std::array<std::string_view, EngravingDefaults::kCount> kDefaultKeys{
    "staffLineThickness",
    "stemThickness",
    "beamThickness",
    "beamSpacing",
    "legerLineThickness",
    "legerLineExtension",
    "thinBarlineThickness",
    "thickBarlineThickness",
    "barlineSeparation",
    "thinThickBarlineSeparation",
    "repeatBarlineDotSeparation",
    "dashedBarlineThickness",
    "dashedBarlineDashLength",
    "dashedBarlineGapLength",
    "bracketThickness",
    "subBracketThickness",
    "hBarThickness",
    "tieEndpointThickness",
    "tieMidpointThickness",
    "slurEndpointThickness",
    "slurMidpointThickness",
    "hairpinThickness",
    "lyricLineThickness",
    "tupletBracketThickness",
    "textEnclosureThickness",
    "repeatEndingLineThickness",
    "octaveLineThickness",
    "pedalLineThickness",
    "arrowShaftThickness",
};

// Pointers to members let `values` and `at` reach the named fields by index. A forgotten entry
// would be a null member pointer, which must not be dereferenced, so a new default needs its
// field, its key, its entry here and a larger `kCount`.
constexpr std::array<double EngravingDefaults::*, EngravingDefaults::kCount> kDefaultFields{
    &EngravingDefaults::staff_line_thickness,
    &EngravingDefaults::stem_thickness,
    &EngravingDefaults::beam_thickness,
    &EngravingDefaults::beam_spacing,
    &EngravingDefaults::leger_line_thickness,
    &EngravingDefaults::leger_line_extension,
    &EngravingDefaults::thin_barline_thickness,
    &EngravingDefaults::thick_barline_thickness,
    &EngravingDefaults::barline_separation,
    &EngravingDefaults::thin_thick_barline_separation,
    &EngravingDefaults::repeat_barline_dot_separation,
    &EngravingDefaults::dashed_barline_thickness,
    &EngravingDefaults::dashed_barline_dash_length,
    &EngravingDefaults::dashed_barline_gap_length,
    &EngravingDefaults::bracket_thickness,
    &EngravingDefaults::sub_bracket_thickness,
    &EngravingDefaults::h_bar_thickness,
    &EngravingDefaults::tie_endpoint_thickness,
    &EngravingDefaults::tie_midpoint_thickness,
    &EngravingDefaults::slur_endpoint_thickness,
    &EngravingDefaults::slur_midpoint_thickness,
    &EngravingDefaults::hairpin_thickness,
    &EngravingDefaults::lyric_line_thickness,
    &EngravingDefaults::tuplet_bracket_thickness,
    &EngravingDefaults::text_enclosure_thickness,
    &EngravingDefaults::repeat_ending_line_thickness,
    &EngravingDefaults::octave_line_thickness,
    &EngravingDefaults::pedal_line_thickness,
    &EngravingDefaults::arrow_shaft_thickness,
};

// Ordered by the numeric code of `FontFallback`, less one, because the codes start at 1:
// `BaseGlyph` has code 8 and sits at index 7.
constexpr std::array<std::string_view, 12> kFallbackNames{
    "OpenTypeAdvance",
    "BoundingBoxAdvance",
    "OpenTypeBoundingBox",
    "AdvanceNominalWidth",
    "HalfNominalWidthOpticalCenter",
    "SmuflEngravingDefault",
    "BoundingBoxOutline",
    "BaseGlyph",
    "ComponentGlyph",
    "ConservativeGeometry",
    "RejectedInvalidMetadata",
    "BoundingBoxAnchor",
};

/// The size factors of the CSS size keywords, xx-small to xx-large.
constexpr std::array<double, 7> kKeywordSizeFactors{0.55, 0.65, 0.8, 1.0, 1.2, 1.4, 1.6};
/// A point size is relative to the engraver's nominal text size.
constexpr double kNominalTextPoints = 12.45;

/// The box that stands in when nothing better exists: one staff space wide and two tall, centred on the origin.
constexpr GlyphMetrics kConservativeMetrics{{0.0, -1.0}, {1.0, 1.0}, 1.0};

FontDiagnostic diagnostic(std::string source, std::string_view glyph, FontFallback fallback) {
    return {std::move(source), std::string(glyph), fallback};
}

// The last resort of the glyph resolvers: the requested name is also the resolved one, and there
// is no code point, so callers must read the source or the diagnostic to learn that the glyph is
// not usable.
RequiredGlyphResolution missing(std::string_view name, std::string source, FontFallback fallback) {
    return {std::string(name), std::string(name), diagnostic(std::move(source), name, fallback), std::nullopt,
            RequiredGlyphSource::Conservative};
}

}  // namespace

std::string debug_text(const FontContextId& id) {
    return "FontContextId { engraving: " + std::to_string(id.engraving) + ", text: " + std::to_string(id.text) +
           ", styles: " + std::to_string(id.styles) + ", fallbacks: " + std::to_string(id.fallbacks) + " }";
}

// Each step multiplies before it mixes in the next part, so the position of a part matters as well
// as its value. All four fields that equality compares take part; a field added to the identity
// should be mixed in here too.
std::size_t FontContextIdHash::operator()(const FontContextId& id) const {
    std::size_t h = std::hash<std::uint64_t>{}(id.engraving);
    for (const std::uint64_t part : {id.text, id.styles, id.fallbacks}) {
        h = h * 1099511628211ull ^ std::hash<std::uint64_t>{}(part);
    }
    return h;
}

// The finiteness tests are not redundant: a box from minus to plus infinity would pass the
// comparisons. The box comparisons are strict, so a glyph without ink, whose box has no width or
// height, is not valid, while an advance of zero is.
bool glyph_metrics_are_valid(const GlyphMetrics& m) {
    return std::isfinite(m.south_west.x) && std::isfinite(m.south_west.y) && std::isfinite(m.north_east.x) &&
           std::isfinite(m.north_east.y) && std::isfinite(m.advance_width) && m.south_west.x < m.north_east.x &&
           m.south_west.y < m.north_east.y && m.advance_width >= 0.0;
}

// `Close` draws the fourth side. For the conservative box the path runs (0, -1), (1, -1), (1, 1),
// (0, 1) and back, which is clockwise on a page where y grows downward.
GlyphOutline rectangle_outline(const Bounds& box) {
    return {{MoveTo{{box.min_x, box.min_y}}, LineTo{{box.max_x, box.min_y}}, LineTo{{box.max_x, box.max_y}},
             LineTo{{box.min_x, box.max_y}}, Close{}}};
}

const std::array<std::string_view, EngravingDefaults::kCount>& EngravingDefaults::keys() {
    return kDefaultKeys;
}

std::array<double, EngravingDefaults::kCount> EngravingDefaults::values() const {
    std::array<double, kCount> out{};
    for (std::size_t i = 0; i < kCount; ++i) {
        out[i] = this->*kDefaultFields[i];
    }
    return out;
}

// Returns the field itself, so a caller can find a key's index in `keys` and write through it:
// index 2 is "beamThickness" and sets `beam_thickness`. An index of `kCount` or more throws
// `std::out_of_range`.
double& EngravingDefaults::at(std::size_t index) {
    return this->*kDefaultFields.at(index);
}

std::string_view debug_text(FontFallback fallback) {
    const auto code = static_cast<std::size_t>(fallback);
    // The lower bound protects the subtraction below, since code 0 would wrap round to a huge
    // unsigned index.
    base::invariant(code >= 1 && code <= kFallbackNames.size(), "font fallback codes run from 1 to 12");
    return kFallbackNames[code - 1];
}

// A borrowed outline belongs to the metrics object, an owned one to this resolution. The reference
// is therefore good only while its owner lives, and a caller should keep the resolution as long as
// it uses the outline.
const GlyphOutline& RequiredOutlineResolution::get_outline() const {
    if (const auto* borrowed = std::get_if<const GlyphOutline*>(&outline)) {
        return **borrowed;
    }
    return std::get<GlyphOutline>(outline);
}

std::optional<ShapeTextRequest> ShapeTextRequest::unstyled(std::string_view text, std::uint64_t style_id,
                                                           std::uint64_t face_id, double size) {
    // Zero, negative, infinite and NaN sizes all end here, before anything is allocated.
    if (!std::isfinite(size) || !(size > 0.0)) {
        return std::nullopt;
    }
    ShapeTextRequest request;
    request.text = std::make_shared<const std::string>(text);
    request.features = shape::share<TextFeature>({});
    request.fallbacks = shape::share<TextFallback>({});
    request.style_id = style_id;
    request.face_id = face_id;
    request.size = size;
    return request;
}

std::optional<ShapeTextRequest> ShapeTextRequest::from_styled_text(const model_text::StyledText& styled,
                                                                   std::uint64_t style_id, std::uint64_t face_id,
                                                                   double base_size) {
    return from_style_resolution(styled.text, styled.style, style_id, face_id, base_size);
}

std::optional<ShapeTextRequest> ShapeTextRequest::from_style_resolution(std::string_view text,
                                                                        const model_text::TextStyleResolution& style,
                                                                        std::uint64_t style_id, std::uint64_t face_id,
                                                                        double base_size) {
    if (!std::isfinite(base_size) || !(base_size > 0.0)) {
        return std::nullopt;
    }
    const model_text::TextStyle& effective = style.effective;
    // Without a font size in the style the base size stands. With a base size of 2, 24.9 points
    // give 24.9 / 12.45 = 2 and so a size of 4, while the largest keyword gives 2 * 1.6 = 3.2.
    double factor = 1.0;
    if (effective.font_size) {
        if (const auto* points = std::get_if<model_text::PointSize>(&*effective.font_size)) {
            if (!std::isfinite(points->points) || !(points->points > 0.0)) {
                return std::nullopt;
            }
            factor = points->points / kNominalTextPoints;
        } else {
            // The keyword's enum value is the index into the factor table, so the two orders must
            // agree; `at` throws for a value past the table's end.
            factor = kKeywordSizeFactors.at(
                static_cast<std::size_t>(std::get<model_text::CssFontSize>(*effective.font_size)));
        }
    }
    const double size = base_size * factor;
    // Checked again because two finite positive numbers can still multiply to infinity or
    // underflow to zero.
    if (!std::isfinite(size) || !(size > 0.0)) {
        return std::nullopt;
    }
    ShapeTextRequest request;
    request.text = std::make_shared<const std::string>(text);
    request.features = shape::share(effective.features);
    request.fallbacks = shape::share(style.fallbacks);
    request.style_id = style_id;
    request.face_id = face_id;
    if (effective.script) {
        request.script = std::make_shared<const std::string>(*effective.script);
    }
    if (effective.language) {
        request.language = std::make_shared<const std::string>(*effective.language);
    }
    request.size = size;
    // The look comes from the resolved style, while size, features, script, language and direction
    // come from the effective one.
    request.look = look_of(style.resolved);
    // A style without a direction leaves the request at `Automatic`.
    if (effective.direction) {
        request.direction = *effective.direction == model_text::TextDirection::LeftToRight
                                ? TextRunDirection::LeftToRight
                                : TextRunDirection::RightToLeft;
    }
    return request;
}

ShapedTextRun ShapedTextRun::empty(std::uint64_t style_id, std::uint64_t face_id) {
    ShapedTextRun run;
    run.ink_components = shape::share<shape::ShapeComponent>({});
    run.glyphs = shape::share<ShapedTextGlyph>({});
    run.fallbacks = shape::share<TextFallback>({});
    run.requested_style_id = style_id;
    run.requested_face_id = face_id;
    run.style_id = style_id;
    run.face_id = face_id;
    return run;
}

// Exact only if the name has a mapped code point, valid metrics and an outline; lacking one of
// them gives the conservative result. The other glyph resolvers rely on this test through
// `is_exact`.
RequiredGlyphResolution EngravingMetrics::resolve_required_glyph(std::string_view name) const {
    if (const auto codepoint = glyph_codepoint(name)) {
        const auto metrics = glyph(name);
        if (metrics && glyph_metrics_are_valid(*metrics) && glyph_outline(name) != nullptr) {
            return {std::string(name), std::string(name), std::nullopt, codepoint, RequiredGlyphSource::Requested};
        }
    }
    return missing(name, "glyph", FontFallback::ConservativeGeometry);
}

RequiredGlyphResolution EngravingMetrics::resolve_required_alternate(std::string_view base,
                                                                     std::string_view alternate) const {
    auto own = resolve_required_glyph(alternate);
    if (own.is_exact()) {
        return own;
    }
    // The base goes through the same test but its source is not examined: if it is unusable too,
    // the result still names it with source `Base`, and has no code point.
    auto from_base = resolve_required_glyph(base);
    return {std::string(alternate), std::move(from_base.resolved),
            diagnostic("glyphsWithAlternates", alternate, FontFallback::BaseGlyph), from_base.codepoint,
            RequiredGlyphSource::Base};
}

RequiredGlyphResolution EngravingMetrics::resolve_required_ligature(std::string_view name) const {
    auto own = resolve_required_glyph(name);
    if (own.is_exact()) {
        return own;
    }
    if (const GlyphLigature* ligature = glyph_ligature(name)) {
        // The first usable component in the metadata's order stands for the whole ligature; the
        // others are not drawn in its place. With no ligature entry or no usable component, the
        // conservative result follows.
        for (const std::string& component : ligature->component_glyphs) {
            auto part = resolve_required_glyph(component);
            if (part.is_exact()) {
                return {std::string(name), std::move(part.resolved),
                        diagnostic("ligatures", name, FontFallback::ComponentGlyph), part.codepoint,
                        RequiredGlyphSource::Component};
            }
        }
    }
    return missing(name, "ligatures", FontFallback::ConservativeGeometry);
}

RequiredGlyphResolution EngravingMetrics::resolve_required_set_member(std::string_view set,
                                                                      std::string_view member) const {
    auto own = resolve_required_glyph(member);
    if (own.is_exact()) {
        return own;
    }
    // Names the set in the diagnostic, so a member of "flagsShort" is reported under
    // "sets.flagsShort".
    const std::string source = "sets." + std::string(set);
    for (const GlyphSet& candidate : glyph_sets()) {
        if (candidate.name != set) {
            continue;
        }
        for (const GlyphSetMember& entry : candidate.members) {
            if (entry.name == member) {
                auto base = resolve_required_glyph(entry.alternate_for);
                return {std::string(member), std::move(base.resolved),
                        diagnostic(source, member, FontFallback::BaseGlyph), base.codepoint, RequiredGlyphSource::Base};
            }
        }
        break;  // only the first set of that name is searched
    }
    return missing(member, source, FontFallback::ConservativeGeometry);
}

// Needs valid metrics only, not a code point or an outline, so a glyph can have exact geometry
// here and still fail `resolve_required_glyph`.
RequiredGeometryResolution EngravingMetrics::resolve_required_geometry(std::string_view name) const {
    if (const auto metrics = glyph(name); metrics && glyph_metrics_are_valid(*metrics)) {
        return {std::string(name), std::string(name), std::nullopt, *metrics};
    }
    return {std::string(name), std::string(name), diagnostic("glyphBBoxes", name, FontFallback::ConservativeGeometry),
            kConservativeMetrics};
}

RequiredOutlineResolution EngravingMetrics::resolve_required_outline(std::string_view name) const {
    // An outline without commands counts as absent, since it would draw nothing.
    if (const GlyphOutline* outline = glyph_outline(name); outline != nullptr && !outline->commands.empty()) {
        return {std::string(name), std::string(name), outline, std::nullopt};
    }
    auto geometry = resolve_required_geometry(name);
    // A diagnostic from the geometry means the rectangle is the conservative box; without one it
    // is the glyph's real bounding box. The fallback code keeps the two cases apart.
    const FontFallback fallback =
        geometry.diagnostic ? FontFallback::ConservativeGeometry : FontFallback::BoundingBoxOutline;
    return {std::string(name), std::move(geometry.resolved), rectangle_outline(geometry.metrics.bounds()),
            diagnostic("glyphOutline", name, fallback)};
}

// Half a beam on either side of the clear space adds up to one full thickness: beams 0.5 thick
// with 0.25 between them have centres 0.75 apart.
double EngravingMetrics::beam_gap() const {
    const EngravingDefaults& defaults = engraving_defaults();
    return defaults.beam_thickness + defaults.beam_spacing;
}

}  // namespace stavel_layout::metrics
