/*
 * Outlines made of arcs and straight strokes become two textures, the letters and the flag,
 * painted one over the other. paint_brand_lockup turns its rectangle into whole pixels and looks
 * that size up in the context's cache; on a miss, layer_texture runs rasterize over the shared
 * polygon lists and uploads the result. Polygons close from their last point to their first, and
 * where two overlap they cancel, which gives the letters their holes. Colour enters only at
 * painting, so a palette change needs no new textures.
 */
#include "quova/app/support/brand_mark.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quova/app/support/palettes.h"

namespace quova_app_support::brand_mark {

using gui::Vec2;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The wordmark's geometry: x-height letters between y 200 and the baseline at 520, round bowls, one stroke.
constexpr float kXTop = 200;
constexpr float kBaseline = 520;
constexpr float kBowl = 160;
constexpr float kStroke = 56;
constexpr float kDescender = 680;
constexpr float kMidY = (kXTop + kBaseline) / 2;

// Points along a circle from angle a0 to a1 (radians, y downwards), both ends included.
void arc(Polygon& p, Vec2 c, float r, float a0, float a1, int steps) {
    // The loop adds steps + 1 points; steps must not be 0, since it divides. With a0 above a1 the
    // points run the other way round, as letter_u needs for its outer edge.
    for (int i = 0; i <= steps; ++i) {
        float a = a0 + (a1 - a0) * float(i) / float(steps);
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

Polygon circle(Vec2 c, float r, int points) {
    Polygon p;
    for (int i = 0; i < points; ++i) {
        float a = 2 * kPi * float(i) / float(points);
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

// A round bowl joined to a stem on its right: the bowl's outline runs round from where it meets the stem.
Polygon bowl_with_stem(float cx, float stem_bottom) {
    Polygon p;
    float inner_x = cx + kBowl - kStroke;
    // The angle at which the bowl's circle crosses the stem's inner edge, 104 right of the centre:
    // sqrt(160² - 104²) is about 121.6, and asin(121.6 / 160) about 0.86 radians.
    float meet = std::asin(std::sqrt(kBowl * kBowl - (kBowl - kStroke) * (kBowl - kStroke)) / kBowl);
    p.push_back({cx + kBowl, kXTop});
    p.push_back({cx + kBowl, stem_bottom});
    p.push_back({inner_x, stem_bottom});
    // From the lower meeting point round the left side to the upper one.
    arc(p, {cx, kMidY}, kBowl, meet, 2 * kPi - meet, 58);
    p.push_back({inner_x, kXTop});
    return p;
}

Polygon letter_u(float left) {
    Polygon p;
    float r = kBowl, ri = kBowl - kStroke;
    float cx = left + r;
    p.push_back({left, kXTop});
    arc(p, {cx, kMidY}, r, kPi, 0, 26);  // through the bottom: angles from π down to 0 pass +y
    // Pins the arc's end to exact coordinates, so that rounding in the angle cannot tilt the right
    // edge.
    p.back() = {left + 2 * r, kMidY};
    p.push_back({left + 2 * r, kXTop});
    p.push_back({left + 2 * r - kStroke, kXTop});
    // The inner edge runs back from right to left, so the outline does not cross itself.
    arc(p, {cx, kMidY}, ri, 0, kPi, 26);
    p.push_back({left + kStroke, kXTop});
    return p;
}

Polygon letter_v(float left) {
    float w = 2 * kBowl;
    return {{left, kXTop},
            {left + 64, kXTop},
            {left + w / 2, kBaseline - 74},
            {left + w - 64, kXTop},
            {left + w, kXTop},
            {left + w / 2 + 34, kBaseline},
            {left + w / 2 - 34, kBaseline}};
}

std::vector<Polygon> make_ink() {
    constexpr float kStart = 640;
    // A letter is 320 wide plus a gap of 60, so the left edges lie 380 apart: 640, 1020, 1400,
    // 1780 and 2160.
    constexpr float kAdvance = 2 * kBowl + 60;
    std::vector<Polygon> ink;
    float q = kStart + kBowl;
    ink.push_back(bowl_with_stem(q, kDescender));
    // Lies inside the bowl just pushed, so the even-odd fill turns it into a hole.
    ink.push_back(circle({q, kMidY}, kBowl - kStroke, 64));
    ink.push_back(letter_u(kStart + kAdvance));
    float o = kStart + 2 * kAdvance + kBowl;
    ink.push_back(circle({o, kMidY}, kBowl, 69));
    ink.push_back(circle({o, kMidY}, kBowl - kStroke, 64));
    ink.push_back(letter_v(kStart + 3 * kAdvance));
    float a = kStart + 4 * kAdvance + kBowl;
    ink.push_back(bowl_with_stem(a, kBaseline));
    ink.push_back(circle({a, kMidY}, kBowl - kStroke, 64));
    return ink;
}

// A pennant on a pole, its edges waving.
std::vector<Polygon> make_flag() {
    Polygon p{{40, 690}, {40, 30}, {104, 30}};
    constexpr int kWave = 26;
    for (int i = 0; i <= kWave; ++i) {
        float t = float(i) / kWave;
        float x = 104 + t * 436;
        p.push_back({x, 52 + 34 * std::sin(t * 2 * kPi)});
    }
    // The lower edge goes back toward the pole. The 40 * t term narrows the cloth from 340 at the
    // pole to 300 at the free end.
    for (int i = kWave; i >= 0; --i) {
        float t = float(i) / kWave;
        float x = 104 + t * 436;
        p.push_back({x, 392 + 34 * std::sin(t * 2 * kPi) - 40 * t});
    }
    p.push_back({104, 690});
    return {p};
}

}  // namespace

const std::vector<Polygon>& ink_polygons() {
    static const std::vector<Polygon> ink = make_ink();
    return ink;
}

const std::vector<Polygon>& flag_polygons() {
    static const std::vector<Polygon> flag = make_flag();
    return flag;
}

float lockup_aspect() {
    float right = 0;
    for (const auto& poly : ink_polygons()) {
        for (Vec2 v : poly) {
            right = std::max(right, v.x);
        }
    }
    // The last letter's stem ends at 2480, so with a margin of 40 the result is 2520 / 714, about
    // 3.53. The flag ends at 540 and need not be scanned.
    return (right + 40) / kDesignHeight;
}

gui::ColorImage rasterize(const std::vector<Polygon>& polygons, std::array<std::size_t, 2> size, float s) {
    auto [w, h] = size;
    std::vector<float> coverage(w * h, 0.0f);
    std::vector<float> xs;
    for (std::size_t i = 0; i < h * 8; ++i) {
        // The middle of the sample row, taken back to design units; scale must not be 0. At scale
        // 1 the first row samples y 0.0625.
        float y = ((float(i) + 0.5f) * 0.125f) / s;
        xs.clear();
        for (const auto& poly : polygons) {
            for (std::size_t k = 0; k < poly.size(); ++k) {
                Vec2 a = poly[(k + poly.size() - 1) % poly.size()];
                Vec2 b = poly[k];
                // The half-open test counts a vertex shared by two edges once and skips level
                // edges, so the division below never meets a zero height and each polygon adds an
                // even number of crossings.
                if ((a.y <= y) != (b.y <= y)) {
                    xs.push_back(s * (a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x)));
                }
            }
        }
        // Crossings of all polygons are sorted together, because pairing them in order is what
        // makes the fill even-odd. The total order stays valid for any float.
        std::sort(xs.begin(), xs.end(), [](float l, float r) { return std::strong_order(l, r) < 0; });
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            float a = std::clamp(xs[k], 0.0f, float(w));
            float b = std::clamp(xs[k + 1], 0.0f, float(w));
            auto c0 = std::size_t(std::floor(a));
            auto c1 = std::min(std::size_t(std::ceil(b)), w);
            for (std::size_t c = c0; c < c1; ++c) {
                // Adds the part of the pixel the span covers: a span from 2.25 to 4.5 adds 0.75, 1
                // and 0.5 to pixels 2, 3 and 4.
                coverage[(i / 8) * w + c] += std::max(std::min(b, float(c + 1)) - std::max(a, float(c)), 0.0f);
            }
        }
    }
    gui::ColorImage image(w, h);
    for (std::size_t p = 0; p < w * h; ++p) {
        // A pixel gathers up to 8 from its sample rows; 4 gives 127.5, which rounds to alpha 128.
        auto alpha = std::uint8_t(std::clamp(std::lround(coverage[p] * 0.125f * 255.0f), 0L, 255L));
        image.pixels[p] = gui::Color::white_alpha(alpha);
    }
    return image;
}

gui::TextureHandle layer_texture(gui::Context& ctx, std::string name, const std::vector<Polygon>& polygons,
                                 std::array<std::size_t, 2> size, float scale) {
    return ctx.load_texture(std::move(name), rasterize(polygons, size, scale),
                            {gui::TextureFilter::Linear, gui::TextureFilter::Linear});
}

void paint_brand_lockup(gui::Painter& painter, const gui::Rect& rect) {
    gui::Context& ctx = painter.ctx();
    float ppp = ctx.pixels_per_point();
    auto px = [&](float extent) { return std::size_t(std::max(std::lround(extent * ppp), 1L)); };
    std::array<std::size_t, 2> size{px(rect.width()), px(rect.height())};
    // Snapping the corner and size to whole pixels keeps texels and screen pixels one to one. At
    // 1.5 pixels a point, x 10.3 becomes 15 pixels, or 10.0 points.
    Vec2 min{std::round(rect.min.x * ppp) / ppp, std::round(rect.min.y * ppp) / ppp};
    gui::Rect draw{min, min + Vec2{float(size[0]) / ppp, float(size[1]) / ppp}};

    using Cache = std::map<std::array<std::size_t, 2>, Layers>;
    Cache& cache = ctx.data().get_temp_mut_or_default<Cache>(gui::Id::of("quova-brand-lockup-layers"));
    auto it = cache.find(size);
    if (it == cache.end()) {
        // Only the height sets the scale, so a rectangle narrower than lockup_aspect asks for cuts
        // the wordmark off at the right.
        float s = float(size[1]) / kDesignHeight;
        Layers layers{layer_texture(ctx, "quova-brand-ink", ink_polygons(), size, s),
                      layer_texture(ctx, "quova-brand-flag", flag_polygons(), size, s)};
        it = cache.emplace(size, std::move(layers)).first;
    }
    gui::Rect uv{{0, 0}, {1, 1}};
    painter.image(it->second.flag.id(), draw, uv, gui::Color::hex(0x3478f6));
    painter.image(it->second.ink.id(), draw, uv, theme::color(theme::active_palette().text));
}

}  // namespace quova_app_support::brand_mark
