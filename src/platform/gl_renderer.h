// Draws the toolkit's meshes with OpenGL 3.3: premultiplied blending, one draw call per clipped mesh, the font
// atlas and loaded images as textures, and textures the application registers for its own drawing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/result.h"
#include "gui/tessellator.h"
#include "gui/texture.h"

namespace platform {

struct GlError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
};

class GlRenderer {
  public:
    /// Needs the window's OpenGL context to be current.
    static base::Result<std::unique_ptr<GlRenderer>, GlError> create();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    /// Applies the texture changes, clears to `clear`, draws the meshes and frees the textures the delta
    /// releases. `size_px` is the framebuffer size.
    void paint(const std::vector<gui::ClippedMesh>& meshes, const gui::TexturesDelta& delta, std::array<int, 2> size_px,
               float pixels_per_point, gui::Color clear);
    /// Makes an OpenGL texture the application owns drawable by the toolkit (as a user texture).
    gui::TextureId register_native_texture(std::uint32_t gl_texture);
    void unregister_native_texture(gui::TextureId id);
    /// The framebuffer's pixels after the last paint, top row first, opaque.
    [[nodiscard]] gui::ColorImage read_pixels(std::array<int, 2> size_px) const;
    /// Draw calls of the last paint.
    [[nodiscard]] std::size_t last_draw_calls() const { return last_draw_calls_; }

  private:
    GlRenderer() = default;
    struct Texture {
        std::uint32_t gl = 0;
        bool owned = true;
        std::array<std::size_t, 2> size{};
    };
    void set_texture(gui::TextureId id, const gui::ImageDelta& delta);

    std::uint32_t program_ = 0;
    std::uint32_t vao_ = 0;
    std::uint32_t vbo_ = 0;
    std::uint32_t ebo_ = 0;
    int u_screen_size_ = -1;
    int u_sampler_ = -1;
    std::map<gui::TextureId, Texture> textures_;
    std::uint64_t next_user_texture_ = 1;
    std::size_t last_draw_calls_ = 0;
};

/// Writes an image as a PNG file.
base::Result<void, GlError> write_png(const std::string& path, const gui::ColorImage& image);

}  // namespace platform
