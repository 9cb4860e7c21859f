// Images handed to the renderer: the growing font atlas and images the application loads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/shape.h"

namespace gui {

/// An RGBA image, premultiplied, row by row from the top.
struct ColorImage {
    std::array<std::size_t, 2> size{0, 0};
    std::vector<Color> pixels;

    ColorImage() = default;
    ColorImage(std::size_t w, std::size_t h, Color fill = {}) : size{w, h}, pixels(w * h, fill) {}
    Color& at(std::size_t x, std::size_t y) { return pixels[y * size[0] + x]; }
    [[nodiscard]] const Color& at(std::size_t x, std::size_t y) const { return pixels[y * size[0] + x]; }
    [[nodiscard]] std::size_t width() const { return size[0]; }
    [[nodiscard]] std::size_t height() const { return size[1]; }
};

enum class TextureFilter : std::uint8_t { Linear, Nearest };
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
};

/// A change to one texture: the whole image, or a patch at `pos` of an image that already exists.
struct ImageDelta {
    ColorImage image;
    TextureOptions options;
    std::optional<std::array<std::size_t, 2>> pos;
};

/// What the renderer must do to its textures before drawing a frame's meshes, and after.
struct TexturesDelta {
    std::vector<std::pair<TextureId, ImageDelta>> set;
    std::vector<TextureId> free;
    [[nodiscard]] bool empty() const { return set.empty() && free.empty(); }
    void append(TexturesDelta&& other);
};

class TextureManager;

/// Owns a loaded image's texture; the texture is freed (at the end of a frame) when the last handle goes.
/// Handles are shared values and may be kept in memory or caches.
class TextureHandle {
  public:
    TextureHandle() = default;
    [[nodiscard]] TextureId id() const;
    [[nodiscard]] std::array<std::size_t, 2> size() const;
    [[nodiscard]] Vec2 size_vec2() const { return {float(size()[0]), float(size()[1])}; }
    [[nodiscard]] bool valid() const { return state_ != nullptr; }
    /// Replaces the whole image (its size may change).
    void set(ColorImage image, TextureOptions options = {});

    struct State;

  private:
    friend class TextureManager;
    explicit TextureHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

struct TextureHandle::State {
    TextureId id;
    std::array<std::size_t, 2> size{};
    std::string name;
    std::weak_ptr<TextureManager> manager;
    ~State();
};

}  // namespace gui
