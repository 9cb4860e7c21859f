// Text shaping with the context's text font, in the cut the request asks for: the platform's shaper positions the
// glyphs, and each glyph's outline, slanted for an italic, becomes layout ink at its pen position.
#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "stavel/paint/font/font_context.h"

namespace stavel_paint::font {
namespace {

namespace m = stavel_layout::metrics;
namespace fallback = stavel_model::notation::fallback;
using stavel_model::notation::TextFallback;

/// Shaper glyph numbers that do not fit the text face's 16-bit range are stored as the missing glyph.
constexpr std::uint32_t kGlyphLimit = 65536;

// The list acts as a set in insertion order: the linear search compares whole entries, so a
// character missing ten times in a text is reported once, at the place where it was first found.
void push_text_fallback(std::vector<TextFallback>& list, TextFallback item) {
    if (std::ranges::find(list, item) == list.end()) {
        list.push_back(std::move(item));
    }
}

// Compares ASCII letters without regard to case, so "Latn" and "LATN" both match; any tag that is
// not four bytes long is refused before the loop indexes it.
bool is_latin_tag(std::string_view script) {
    if (script.size() != 4) {
        return false;
    }
    constexpr std::string_view latn = "latn";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = script[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != latn[i]) {
            return false;
        }
    }
    return true;
}

/// The glyph's ink, slanted, with every font point (x, y) placed at (x·scale + origin x, −y·scale + origin y).
std::shared_ptr<const stavel_layout::shape::ShapeGeometry> positioned_text_ink(const draw::TextShaper& shaper,
                                                                               std::uint32_t glyph, double slant,
                                                                               double scale, double origin_x,
                                                                               double origin_y) {
    auto outline = shaper.glyph_outline(glyph);
    if (!outline) {
        return nullptr;
    }
    // The slant is applied while the outline is still in font units with y pointing up; doing it
    // after the mapping below would shear coordinates that are already flipped and moved.
    outline = draw::slanted(*outline, slant);
    m::map_points(outline->commands, [&](m::Point p) {
        // With scale 0.01 and origin (5, 20), the font point (100, 700) lands at (6, 13): the
        // minus sign turns the font's upward y into the layout's downward y.
        return m::Point{std::fma(p.x, scale, origin_x), std::fma(-p.y, scale, origin_y)};
    });
    const m::GlyphOutline placed{std::move(outline->commands)};
    auto geometry = stavel_layout::shape::ShapeGeometry::from_glyph_outline(placed);
    if (!geometry) {
        return nullptr;
    }
    return std::make_shared<const stavel_layout::shape::ShapeGeometry>(std::move(*geometry));
}

}  // namespace

double FontContext::text_width(std::string_view text, double size) const {
    return faces_.measure_text(text, size);
}

m::ShapedTextRun FontContext::shape_text(std::string_view text, double size) const {
    // When no request can be made from these arguments, the caller still gets a run, empty but
    // carrying this context's style and face ids.
    const auto request = m::ShapeTextRequest::unstyled(text, text_style_id(), text_face_id(), size);
    if (!request) {
        return m::ShapedTextRun::empty(text_style_id(), text_face_id());
    }
    return shape_text_request(*request);
}

m::ShapedTextRun FontContext::shape_text_request(const m::ShapeTextRequest& request) const {
    const draw::TextShaper& shaper = faces_.text_shaper(request.look.face);
    // Converts font units to layout units: at size 20 with 1000 units per em, s is 0.02 and an
    // advance of 500 units becomes 10.
    const double s = request.size / static_cast<double>(shaper.units_per_em());
    const std::string_view text = request.text ? std::string_view(*request.text) : std::string_view();

    draw::ShaperSettings settings;
    if (request.direction == m::TextRunDirection::LeftToRight) {
        settings.direction = draw::ShaperDirection::LeftToRight;
    } else if (request.direction == m::TextRunDirection::RightToLeft) {
        settings.direction = draw::ShaperDirection::RightToLeft;
    }
    if (request.script) {
        settings.script = *request.script;
    }
    if (request.language) {
        settings.language = *request.language;
    }
    if (request.features) {
        for (const m::TextFeature& feature : *request.features) {
            // A feature without bounds gets the range 0 to 0xFFFFFFFF and so covers the whole
            // text.
            settings.features.push_back(
                {feature.tag, feature.value, feature.start.value_or(0), feature.end.value_or(0xFFFFFFFF)});
        }
    }
    const std::vector<draw::ShaperGlyph> shaped = shaper.shape(text, settings);

    std::vector<TextFallback> fallbacks;
    if (request.fallbacks) {
        // Fallbacks already noted on the request come first; those found below are added after
        // them, and only if not yet listed.
        fallbacks = *request.fallbacks;
    }
    if (request.script && !is_latin_tag(*request.script)) {
        push_text_fallback(fallbacks, fallback::Script{*request.script});
    }
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        // Steps at least one byte, so the loop ends even if the decoder reports a length of zero.
        at += std::max<std::size_t>(step.length, 1);
        const char32_t c = step.code_point;
        // Control characters (below 32, and 127 to 159) are not expected to have a glyph and are
        // never reported. The check reads the source text, not the shaped glyphs.
        if (((c >= 32 && c <= 126) || c >= 160) && !shaper.has_glyph_for(c)) {
            push_text_fallback(fallbacks, fallback::Character{c});
        }
    }

    std::vector<stavel_layout::shape::ShapeComponent> components;
    std::vector<m::ShapedTextGlyph> glyphs;
    glyphs.reserve(shaped.size());
    double pen_x = 0.0;
    double pen_y = 0.0;
    for (const draw::ShaperGlyph& g : shaped) {
        const std::uint32_t glyph_id = g.glyph >= kGlyphLimit ? 0 : g.glyph;
        // Offsets move only this glyph's ink, while the advances further down move the pen for the
        // glyphs that follow. Shaper y values point up, hence the subtraction.
        auto ink = positioned_text_ink(shaper, glyph_id, request.look.slant, s, pen_x + g.x_offset * s,
                                       pen_y - g.y_offset * s);
        if (ink) {
            // The components are copied here because the next statement moves the ink pointer into
            // the glyph record. A glyph without ink, such as a space, adds none but still gets a
            // record and moves the pen.
            components.insert(components.end(), ink->components().begin(), ink->components().end());
        }
        glyphs.push_back(
            {g.x_offset * s, -g.y_offset * s, g.x_advance * s, -g.y_advance * s, std::move(ink), g.cluster, glyph_id});
        pen_x += g.x_advance * s;
        pen_y -= g.y_advance * s;
    }

    m::ShapedTextRun run;
    if (!components.empty()) {
        if (auto geometry = stavel_layout::shape::ShapeGeometry::make(std::move(components))) {
            run.ink = std::make_shared<const stavel_layout::shape::ShapeGeometry>(std::move(*geometry));
        }
    }
    // The run's ink and its component list are one list: a second copy would be kept as long as the text. Ink of one
    // glyph keeps its component in place, and the run lists it once more.
    if (run.ink && run.ink->shared_components()) {
        run.ink_components = run.ink->shared_components();
    } else {
        const auto ink = run.ink ? run.ink->components() : std::span<const stavel_layout::shape::ShapeComponent>();
        run.ink_components = stavel_layout::shape::share(std::vector(ink.begin(), ink.end()));
    }
    run.glyphs = stavel_layout::shape::share(std::move(glyphs));
    run.fallbacks = stavel_layout::shape::share(std::move(fallbacks));
    run.advance_x = pen_x;
    run.advance_y = pen_y;
    const draw::VerticalMetrics vertical = shaper.vertical_metrics();
    // The descender is normally negative in font units, so it is negated to give a positive
    // distance: -200 at s = 0.02 gives 4. The clamps keep all three measures from going below
    // zero.
    run.ascent = std::max(vertical.ascender * s, 0.0);
    run.descent = std::max(-vertical.descender * s, 0.0);
    run.line_gap = std::max(vertical.line_gap * s, 0.0);
    // The requested ids record what the caller asked for, while style_id and face_id name this
    // context's own text style and face; the two pairs may differ.
    run.requested_style_id = request.style_id;
    run.requested_face_id = request.face_id;
    run.style_id = text_style_id();
    run.face_id = text_face_id();
    run.look = request.look;
    return run;
}

}  // namespace stavel_paint::font
