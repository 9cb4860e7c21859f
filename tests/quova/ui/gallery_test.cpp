// The gallery: every widget in a real window, dark and light, at scale 1 and 2, saved as pictures to look at.
// Skipped without a display (run under xvfb-run) or without the interface fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "gallery_fonts.h"
#include "gallery_pages.h"
#include "platform/gui_window.h"
#include "support/gl_driver.h"

namespace {

struct GalleryCase {
    const char* name;
    bool dark;
    float scale;
};

// Shown by the test runner beside each case, so its output reads as the case's name rather than raw bytes.
void PrintTo(const GalleryCase& c, std::ostream* os) {
    *os << c.name;
}

class Gallery : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(Gallery, DrawsEveryWidgetInARealWindow) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto fonts = gallery::interface_fonts();
    if (!fonts)
        GTEST_SKIP() << "the interface font packages are not installed";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    test_support::keep_gl_driver_mapped();
    const GalleryCase& c = GetParam();
    platform::WindowOptions o;
    o.title = "Gallery";
    o.width = 1520;
    o.height = 900;
    o.pixels_per_point = c.scale;
    auto window = platform::GuiWindow::open(**desktop, o, std::move(*fonts));
    ASSERT_TRUE(window) << window.error().text;
    gallery::State state;
    state.dark = c.dark;
    gui::Color clear = c.dark ? gallery::dark_theme().bg : gallery::light_theme().bg;
    for (int i = 0; i < 6; ++i) {
        (*desktop)->poll();
        (*window)->frame([&](gui::Context& ctx) { gallery::draw(ctx, state); }, clear);
    }
    gui::ColorImage shot = (*window)->screenshot();
    EXPECT_EQ(shot.width(), std::size_t(1520 * c.scale));
    EXPECT_LE((*window)->renderer().last_draw_calls(), 40u);
    RecordProperty("draw_calls", int((*window)->renderer().last_draw_calls()));
    std::filesystem::path out = std::filesystem::path(QUOVA_BINARY_DIR) / (std::string("gallery-") + c.name + ".png");
    auto written = platform::write_png(out.string(), shot);
    EXPECT_TRUE(written) << (written ? "" : written.error().text);
}

INSTANTIATE_TEST_SUITE_P(Palettes, Gallery,
                         ::testing::Values(GalleryCase{"dark-1x", true, 1}, GalleryCase{"light-1x", false, 1},
                                           GalleryCase{"dark-2x", true, 2}, GalleryCase{"light-2x", false, 2}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::erase(n, '-');
                             return n;
                         });

}  // namespace
