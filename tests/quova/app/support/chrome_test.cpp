/*
 * Checks the panel decorations by the shapes they add to a painter, without drawing any pixels.
 * The painted helper runs one painting call in a fresh context under a chosen palette and returns
 * a flat list of shapes in paint order. The active palette is global, so each test that changes it
 * sets it back to 0.
 */
#include "quova/app/support/chrome.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/context.h"

namespace {

namespace chrome = quova_app_support::chrome;
namespace theme = quova_app_support::theme;
using gui::Rect;

// The shapes one painting call adds, in the given palette.
std::vector<gui::Shape> painted(std::size_t palette, const std::function<void(gui::Painter&)>& paint) {
    theme::set_active_index(palette);
    gui::Context ctx;
    gui::RawInput in;
    in.screen_size = {400, 300};
    auto out = ctx.run(in, [&](gui::Context& c) {
        gui::Painter p = c.layer_painter(gui::LayerId::background());
        paint(p);
    });
    theme::set_active_index(0);
    std::vector<gui::Shape> shapes;
    // Shape lists can hold further lists, so this calls itself, which a lambda can do through the
    // std::function it is stored in. Shapes that draw nothing are dropped, so an empty result
    // means nothing was painted.
    std::function<void(const gui::Shape&)> flatten = [&](const gui::Shape& s) {
        if (auto* list = std::get_if<gui::ShapeList>(&s.v))
            for (const auto& inner : *list)
                flatten(inner);
        else if (!s.is_noop())
            shapes.push_back(s);
    };
    for (const auto& cs : out.shapes)
        flatten(cs.shape);
    return shapes;
}

constexpr std::size_t kStudioDark = 0;
constexpr std::size_t kZezizu = 3;

TEST(Chrome, MetalBandsOnlyInLightPalettesAndTallerFaces) {
    auto bands = [](std::size_t palette, float h) {
        return painted(palette, [h](gui::Painter& p) {
            chrome::draw_metal_bands(p, Rect{{10, 10}, {110, 10 + h}}, 0xeeeeee, 0xaaaaaa, 2, 5, 5);
        });
    };
    EXPECT_TRUE(bands(kStudioDark, 30).empty());
    // In a light palette a face 2 points high gets no bands and one of 3 does.
    EXPECT_TRUE(bands(kZezizu, 2).empty());
    EXPECT_FALSE(bands(kZezizu, 3).empty());
}

TEST(Chrome, TrackFillStopsAtTheEdges) {
    auto fill = [](std::size_t palette, float end, float radius) {
        return painted(palette, [=](gui::Painter& p) {
            chrome::draw_track_fill(p, Rect{{10, 10}, {110, 20}}, 0x4da3ff, 200, end, radius);
        });
    };
    // The fill ends at 5, left of the track's own edge at 10, so there is nothing to paint. An end
    // of 500 is cut to the right edge at 110.
    EXPECT_TRUE(fill(kStudioDark, 5, 2).empty());
    auto past = fill(kStudioDark, 500, 2);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(std::get<gui::shape::Rect>(past[0].v).rect.right(), 110);
    // A light palette reaches a radius further: a strip 4 points wide from the left edge.
    auto strip = fill(kZezizu, 10, 4);
    ASSERT_FALSE(strip.empty());
    float right = 0;
    // A light palette may use several shapes for one fill, so the furthest right edge is taken: 10
    // plus the radius of 4 is 14.
    for (const auto& s : strip)
        if (auto* r = std::get_if<gui::shape::Rect>(&s.v))
            right = std::max(right, r->rect.right());
    EXPECT_FLOAT_EQ(right, 14);
}

TEST(Chrome, BevelStrokesScaleWithThePaletteStrength) {
    theme::set_active_index(kStudioDark);
    EXPECT_EQ(chrome::bevel_hilight_stroke(255).a, 255);
    EXPECT_EQ(chrome::bevel_hilight_stroke(100).a, 100);
    theme::set_active_index(kZezizu);
    // This palette strengthens the highlight, and the result is capped at 255, while the dark one
    // passes 100 through.
    EXPECT_EQ(chrome::bevel_hilight_stroke(100).a, 255);
    theme::set_active_index(0);
}

TEST(Chrome, BottomBorderIsTwoLinesAPointApart) {
    auto lines = painted(kStudioDark, [](gui::Painter& p) {
        chrome::draw_panel_borders(p, Rect{{0, 0}, {100, 50}}, {false, false, true, false});
    });
    ASSERT_EQ(lines.size(), 2u);
    auto a = std::get<gui::shape::LineSegment>(lines[0].v);
    auto b = std::get<gui::shape::LineSegment>(lines[1].v);
    // y grows downwards, so the first line painted is the lower one.
    EXPECT_FLOAT_EQ(a.a.y - b.a.y, 1);
}

TEST(Chrome, WordsMixAndTakeAlpha) {
    // Halfway between 0 and 255 is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(chrome::mix_words(0x000000, 0xffffff, 0.5f), 0x808080u);
    EXPECT_EQ(chrome::word_alpha(0xffffff, 0).a, 0);
    // The colour is multiplied by its alpha, so a red of 255 at alpha 128 is stored as 128.
    EXPECT_EQ(chrome::word_alpha(0xff0000, 128), gui::Color::premultiplied(128, 0, 0, 128));
}

}  // namespace
