#include "quova/app/support/brand_mark.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gl_renderer.h"

namespace {

using namespace quova_app_support::brand_mark;

TEST(BrandMark, FullCoverageIsOpaqueAndCountersAreClear) {
    // The design at one pixel per unit: the middle of the o's ring is ink, its centre is a counter.
    std::array<std::size_t, 2> size{std::size_t(kDesignHeight * lockup_aspect()), std::size_t(kDesignHeight)};
    gui::ColorImage ink = rasterize(ink_polygons(), size, 1.0f);
    const float o_centre = 640 + 2 * 380 + 160;
    EXPECT_EQ(ink.at(std::size_t(o_centre), 360).a, 0);
    EXPECT_EQ(ink.at(std::size_t(o_centre - 160 + 28), 360).a, 255);
    EXPECT_EQ(ink.at(10, 10).a, 0);
    gui::ColorImage flag = rasterize(flag_polygons(), size, 1.0f);
    EXPECT_EQ(flag.at(70, 600).a, 255);  // the pole

    auto written = platform::write_png((std::filesystem::path(QUOVA_BINARY_DIR) / "brand-lockup-ink.png").string(),
                                       rasterize(ink_polygons(), {480, 138}, 138.0f / kDesignHeight));
    EXPECT_TRUE(written);
}

TEST(BrandMark, HalfCoveredPixelsAreHalfOpaque) {
    // A square covering the left half of one pixel on every sub-row.
    std::vector<Polygon> half{{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}};
    gui::ColorImage img = rasterize(half, {1, 1}, 1.0f);
    EXPECT_EQ(img.at(0, 0).a, 128);
    EXPECT_EQ(img.at(0, 0).r, 128);
}

TEST(BrandMark, TinyRectanglesStillGetAPixelAndSizesAreCachedOnce) {
    gui::Context ctx;
    gui::RawInput in;
    in.screen_size = {200, 100};
    auto out = ctx.run(in, [](gui::Context& c) {
        gui::Painter p = c.layer_painter(gui::LayerId::background());
        paint_brand_lockup(p, gui::Rect{{10, 10}, {10.2f, 10.2f}});
        paint_brand_lockup(p, gui::Rect{{0, 0}, {120, 34}});
        paint_brand_lockup(p, gui::Rect{{0, 40}, {120, 74}});
    });
    std::size_t tiny = 0, lockups = 0;
    for (const auto& [id, delta] : out.textures_delta.set) {
        tiny += delta.image.width() == 1 && delta.image.height() == 1;
        lockups += delta.image.width() == 120 && delta.image.height() == 34;
    }
    EXPECT_EQ(tiny, 2u);     // both layers of the sub-pixel lockup
    EXPECT_EQ(lockups, 2u);  // the same size twice builds its layers once
}

}  // namespace
