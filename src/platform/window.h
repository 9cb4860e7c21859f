// Windows of the desktop as the application reaches them: size and scale, title, cursor, input-method
// position and placement, and the OpenGL context each window draws with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"

namespace platform {

using WindowId = std::uint32_t;

struct WindowOptions {
    std::string title = "Quova";
    /// Inner size in points, or in the window system's pixels when `size_in_pixels` is set (a placement the
    /// window system reported, which must come back at the same size whatever the display's scale).
    int width = 1280;
    int height = 800;
    bool size_in_pixels = false;
    int min_width = 320;
    int min_height = 240;
    bool resizable = true;
    /// Outer position in the window system's pixels; none lets the window system place it.
    std::optional<std::array<int, 2>> position;
    /// Physical pixels per point; none takes the display's scale factor.
    std::optional<float> pixels_per_point;
    bool visible = true;
};

/// The outer position and inner size of a window in the window system's pixels.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Window {
  public:
    virtual ~Window() = default;
    [[nodiscard]] virtual WindowId id() const = 0;
    /// The window system's own id of the window (an X11 window), so that other processes can place their windows
    /// above it; 0 when the window system gives none.
    [[nodiscard]] virtual std::uint64_t native_id() const { return 0; }
    /// The content area in points.
    [[nodiscard]] virtual gui::Vec2 size_points() const = 0;
    [[nodiscard]] virtual std::array<int, 2> size_pixels() const = 0;
    [[nodiscard]] virtual float pixels_per_point() const = 0;
    virtual void set_pixels_per_point(float ppp) = 0;
    virtual void set_title(std::string_view title) = 0;
    virtual void set_cursor(gui::CursorIcon icon) = 0;
    /// Where an input method shows its candidates (the caret of the focused text field), in points.
    virtual void set_ime_rect(std::optional<gui::Rect> rect) = 0;
    [[nodiscard]] virtual WindowPlacement placement() const = 0;
    virtual void set_placement(const WindowPlacement& placement) = 0;
    virtual void raise() = 0;
    /// Makes this window's OpenGL context current on the calling thread.
    virtual void make_current() = 0;
    /// Shows what was drawn.
    virtual void swap_buffers() = 0;
};

}  // namespace platform
