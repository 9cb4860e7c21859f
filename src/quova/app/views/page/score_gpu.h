// Draws a page's triangle mesh on the GPU: with 4x multisampling into an RGBA texture of the page's pixel size,
// which is then registered with the toolkit's renderer so that the page canvas draws it like any other image.
// Every GPU step is checked, so that a fault becomes an error text and the page can be engraved on the CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "gui/texture.h"
#include "platform/gl_renderer.h"
#include "quova/render/tessellated_paths.h"

namespace quova_app_views_page {

/// A page drawn on the GPU and registered with the toolkit. Dropping it deletes the GL texture; the
/// registration is freed apart, where the toolkit's renderer is at hand.
class ScoreGpuTexture {
  public:
    ScoreGpuTexture(gui::TextureId id, std::uint32_t gl_texture) : id_(id), gl_texture_(gl_texture) {}
    ScoreGpuTexture(ScoreGpuTexture&& other) noexcept;
    ScoreGpuTexture& operator=(ScoreGpuTexture&& other) noexcept;
    ~ScoreGpuTexture();
    [[nodiscard]] gui::TextureId id() const { return id_; }
    /// The GL name of the page texture.
    [[nodiscard]] std::uint32_t gl_texture() const { return gl_texture_; }

  private:
    gui::TextureId id_{};
    std::uint32_t gl_texture_ = 0;
};

/// Whether this GL context can draw pages: RGBA8 textures that render, filter and blend, and 4 samples.
[[nodiscard]] bool score_gpu_supported();

class ScoreGpuRenderer {
  public:
    /// Builds the one pipeline of page drawing; needs the window's GL context to be current.
    [[nodiscard]] static base::Result<std::unique_ptr<ScoreGpuRenderer>, std::string> try_new();
    ~ScoreGpuRenderer();
    ScoreGpuRenderer(const ScoreGpuRenderer&) = delete;
    ScoreGpuRenderer& operator=(const ScoreGpuRenderer&) = delete;

    /// Draws the mesh into a new page texture of `width` x `height` pixels and registers it.
    [[nodiscard]] base::Result<ScoreGpuTexture, std::string> rasterize(platform::GlRenderer& gui_renderer,
                                                                       const quova_render::TessellatedPaths& mesh,
                                                                       std::uint32_t width, std::uint32_t height);

  private:
    ScoreGpuRenderer() = default;
    /// Makes the multisampled target and its framebuffers `width` x `height` unless they already are; false
    /// when the target is incomplete.
    bool ensure_target(std::uint32_t width, std::uint32_t height);
    void drop_target();

    std::uint32_t program_ = 0;
    std::int32_t view_box_uniform_ = -1;
    /// Kept from page to page: pages of a score share one size, so a page turn only draws and resolves.
    std::uint32_t vao_ = 0, vertices_ = 0, indices_ = 0;
    std::uint32_t msaa_ = 0, msaa_fbo_ = 0, page_fbo_ = 0;
    std::uint32_t target_width_ = 0, target_height_ = 0;
};

}  // namespace quova_app_views_page
