// The whole shell in a real window, in every palette and in Spanish, saved as pictures to look at. Skipped
// without a display (run under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gui_window.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/shell_window.h"

namespace {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
namespace panels = quova_app_shell::panels;

// One picture to draw: an index into theme::PALETTES and whether the texts are in Spanish.
struct ShellCase {
    std::size_t palette;
    bool spanish;
};

class ShellGallery : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellGallery, DrawsTheShellInARealWindow) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    const ShellCase& c = GetParam();
    // Palette and language hold for the whole process, so they are set before the fonts are loaded
    // and the menu is built, and put back at the end.
    theme::set_active_index(c.palette);
    i18n::set_active(c.spanish ? i18n::Lang::Spanish : i18n::Lang::English);
    platform::WindowOptions o;
    o.title = "quova";
    o.width = 1200;
    o.height = 800;
    // A fixed scale of one pixel per point keeps the picture's size independent of the display's
    // own scaling.
    o.pixels_per_point = 1;
    auto window = platform::GuiWindow::open(**desktop, o, theme::font_definitions());
    ASSERT_TRUE(window) << window.error().text;

    auto shell = quova_app_shell::from_part_rows({}, 0);
    quova_app_shell::NoAudioOutput audio("audio: no output device is open");
    auto tree = panels::default_tree();
    panels::PanelChrome chrome;
    // Brings the studio to the front before the first frame; the check after the loop makes sure
    // that drawing has not switched the view.
    panels::front_studio(tree);
    auto menu = quova_app_views::menu_bar::build_menu();
    for (int i = 0; i < 4; ++i) {
        (*desktop)->poll();
        // A fresh action for every frame, and none is applied, so nothing the shell asks for while
        // being drawn can change the picture.
        quova_app_shell::NativeShellAction action;
        quova_app_views::ShellFrame frame{
            shell, audio, tree, chrome, {}, {std::string(i18n::tr("Untitled")), true, false}, &menu, false, {}, action};
        (*window)->frame([&](gui::Context& ctx) { quova_app_views::draw_native_shell(ctx, frame); },
                         gui::Color::black());
    }
    EXPECT_EQ(shell.center_view, panels::CenterView::Studio);
    // The language suffix keeps the pictures of a palette drawn in both languages apart, and
    // spaces are taken out of the name: a palette called Platinum gives shell-Platinum.png and
    // shell-Platinum-es.png.
    std::string name = "shell-" + std::string(theme::PALETTES[c.palette].name) + (c.spanish ? "-es" : "") + ".png";
    std::erase(name, ' ');
    auto written =
        platform::write_png((std::filesystem::path(QUOVA_BINARY_DIR) / name).string(), (*window)->screenshot());
    EXPECT_TRUE(written);
    theme::set_active_index(0);
    i18n::set_active(i18n::Lang::English);
}

// Palettes 0 to 4 are all drawn in English; Spanish is added for the first and the last, which
// makes seven pictures.
INSTANTIATE_TEST_SUITE_P(Palettes, ShellGallery,
                         ::testing::Values(ShellCase{0, false}, ShellCase{1, false}, ShellCase{2, false},
                                           ShellCase{3, false}, ShellCase{4, false}, ShellCase{0, true},
                                           ShellCase{4, true}));

}  // namespace
