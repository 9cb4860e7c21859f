// The page drawn on the GPU in a real window: each page comes out as its own mesh alone, whatever was drawn
// before it at the same or another size. Skipped without a display (run under xvfb-run).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "platform/gui_window.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/page/score_gpu.h"

namespace {

namespace page = quova_app_views_page;

/// One opaque rectangle of a colour over the given columns of a page 100 units square.
quova_render::TessellatedPaths rectangle(float left, float right, std::array<float, 4> color) {
    quova_render::TessellatedPaths mesh;
    mesh.view_box = {0, 0, 100, 100};
    for (const auto& [x, y] : {std::pair{left, 0.f}, {right, 0.f}, {right, 100.f}, {left, 100.f}})
        mesh.vertices.push_back({{x, y}, color});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

/// The RGBA bytes of one pixel of a GL texture.
std::array<std::uint8_t, 4> pixel(GLuint texture, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                  std::uint32_t y) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto at = (std::size_t(y) * width + x) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

TEST(ScoreGpuRenderer, EveryPageShowsOnlyItsOwnMeshAcrossTurnsAndSizes) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    platform::WindowOptions options;
    options.width = 320;
    options.height = 240;
    auto window = platform::GuiWindow::open(**desktop, options, quova_app_support::theme::font_definitions());
    ASSERT_TRUE(window) << window.error().text;
    (*window)->window().make_current();
    if (!page::score_gpu_supported())
        GTEST_SKIP() << "this GL cannot draw pages";
    auto renderer = page::ScoreGpuRenderer::try_new();
    ASSERT_TRUE(renderer) << renderer.error();
    auto& gui_renderer = (*window)->renderer();

    struct Turn {
        quova_render::TessellatedPaths mesh;
        std::uint32_t width, height;
    };
    const std::array<float, 4> red{1, 0, 0, 1};
    const std::array<float, 4> blue{0, 0, 1, 1};
    // The left half red, then the right half blue at the same size, then the left half again at another size.
    const std::vector<Turn> turns{
        {rectangle(0, 50, red), 64, 80}, {rectangle(50, 100, blue), 64, 80}, {rectangle(0, 50, red), 48, 60}};
    for (const auto& turn : turns) {
        auto texture = (*renderer)->rasterize(gui_renderer, turn.mesh, turn.width, turn.height);
        ASSERT_TRUE(texture) << texture.error();
        const bool left_drawn = turn.mesh.vertices[0].position[0] == 0;
        const auto left = pixel(texture->gl_texture(), turn.width, turn.height, turn.width / 4, turn.height / 2);
        const auto right = pixel(texture->gl_texture(), turn.width, turn.height, 3 * turn.width / 4, turn.height / 2);
        const auto& drawn = left_drawn ? left : right;
        const auto& blank = left_drawn ? right : left;
        EXPECT_EQ(drawn[3], 255) << turn.width << "x" << turn.height;
        EXPECT_EQ(blank[3], 0) << "what an earlier page drew shows through at " << turn.width << "x" << turn.height;
        EXPECT_EQ(drawn[0], left_drawn ? 255 : 0);
        EXPECT_EQ(drawn[2], left_drawn ? 0 : 255);
        gui_renderer.unregister_native_texture(texture->id());
    }
}

}  // namespace
