// The desktop session: opens windows, gathers their input into per-window queues for the toolkit, waits for
// events or deadlines, and can be woken from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/input.h"
#include "platform/clipboard.h"
#include "platform/window.h"

namespace platform {

struct DesktopError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
};

/// What happened to a window apart from its toolkit input.
struct WindowEvent {
    enum class Kind : std::uint8_t { CloseRequested, Resized, Moved, ScaleChanged, Exposed, FocusChanged };
    WindowId window = 0;
    Kind kind = Kind::Exposed;
    bool focused = false;  // FocusChanged: whether the window now has the keyboard focus
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual base::Result<std::unique_ptr<Window>, DesktopError> open_window(const WindowOptions& options) = 0;
    /// Waits until an event arrives, `timeout_seconds` pass (infinity: no limit) or `wake` is called.
    virtual void wait(double timeout_seconds) = 0;
    /// Moves the events that arrived into the windows' input queues and answers the window events.
    virtual std::vector<WindowEvent> poll() = 0;
    /// Takes the toolkit input queued for a window since the last call.
    virtual std::vector<gui::Event> take_input(WindowId window) = 0;
    /// Puts events a frame did not consume back at the front of a window's queue.
    virtual void return_input(WindowId window, std::vector<gui::Event> events) = 0;
    [[nodiscard]] virtual gui::Modifiers modifiers() const = 0;
    /// Seconds since the desktop opened, monotonic.
    [[nodiscard]] virtual double now() const = 0;
    /// Wakes `wait` from any thread.
    virtual void wake() = 0;
    virtual Clipboard& clipboard() = 0;
};

/// The desktop of this system: SDL2 windows with OpenGL 3.3 core contexts.
base::Result<std::unique_ptr<Desktop>, DesktopError> open_sdl_desktop();

}  // namespace platform
