#include "stavel/layout/lyrics/lyric_elision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <variant>

#include "stavel/layout/prepare/prepared_glyph.h"

namespace stavel_layout::lyrics {

namespace {

namespace fallback = stavel_model::notation::fallback;

// Narrowest first: the first of equally near glyphs is taken.
constexpr std::array<std::string_view, 3> kUndertieGlyphs{"lyricsElisionNarrow", "lyricsElision", "lyricsElisionWide"};
// The music font's em is four staff spaces; at this part of the text size its undertie matches the text.
constexpr double kGlyphScalePerTextSize = 0.25;
// Between the undertie and each syllable it joins: the clearance between the pieces of one lyric, so that the tie
// reads as standing between the syllables, touching neither.
constexpr double kUndertieClearance = 0.2;

/// The width the text face gives the sign the elision writes; 0 when it writes none or one the face lacks.
double written_sign_width(const metrics::EngravingMetrics& font, const stavel_model::notation::StyledText& sign,
                          const metrics::ShapeTextRequest& request) {
    if (sign.text.empty()) {
        return 0.0;
    }
    const metrics::ShapedTextRun run = font.shape_text_request(request);
    const bool lacks_a_character =
        run.fallbacks && std::ranges::any_of(*run.fallbacks, [](const stavel_model::notation::TextFallback& item) {
            return std::holds_alternative<fallback::Character>(item);
        });
    return lacks_a_character ? 0.0 : run.advance_x;
}

}  // namespace

std::optional<shape::EngravingShape> ElisionUndertie::ink_at(shape::Point pen) const {
    return prepare::placed_glyph_shape(*glyph, scale, {pen.x + lead, pen.y});
}

std::optional<ElisionUndertie> elision_undertie(const metrics::EngravingMetrics& font, prepare::ShapeCache& cache,
                                                const stavel_model::notation::StyledText& sign, double size) {
    const auto request = metrics::ShapeTextRequest::from_style_resolution(sign.text, sign.style, font.text_style_id(),
                                                                          font.text_face_id(), size);
    if (!request) {
        return std::nullopt;
    }
    const double scale = request->size * kGlyphScalePerTextSize;
    const double wanted = written_sign_width(font, sign, *request);
    std::optional<std::string_view> choice;
    double choice_distance = 0.0;
    for (const std::string_view name : kUndertieGlyphs) {
        const auto metrics = font.glyph(name);
        if (!metrics) {
            continue;
        }
        const double distance = std::fabs(scale * metrics->advance_width - wanted);
        if (!choice || distance < choice_distance) {
            choice = name;
            choice_distance = distance;
        }
    }
    if (!choice) {
        return std::nullopt;
    }
    auto glyph = cache.shared_glyph(font, *choice);
    if (!glyph || !glyph->geometry || glyph->fallback) {
        return std::nullopt;
    }
    const shape::Bounds box = glyph->metrics.bounds();
    const double width = scale * (box.max_x - box.min_x);
    if (!std::isfinite(width) || !(width > 0.0)) {
        return std::nullopt;
    }
    ElisionUndertie undertie;
    undertie.glyph = std::move(glyph);
    undertie.scale = scale;
    undertie.lead = kUndertieClearance - scale * box.min_x;
    undertie.room = kUndertieClearance + width + kUndertieClearance;
    undertie.width = width;
    return undertie;
}

}  // namespace stavel_layout::lyrics
