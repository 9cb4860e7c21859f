// The window in which an editor worker shows its plug-in's editor: a top-level X11 window of the worker's own,
// kept above the host's window, that the plug-in's view embeds itself into. The worker is a background
// application of the X display named by its environment; its events are dispatched in bounded slices for the
// editor service and drained after each run-loop turn of the worker. Everything here runs on the worker's main
// thread, the thread that also turns the plug-ins' run loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo_isolation::edwindow {

/// The style bits of a worker window: a title always, a close button and resizing on request, and minimising.
enum class WindowStyle : std::uint32_t { Titled = 1, Closable = 2, Miniaturizable = 4, Resizable = 8 };

[[nodiscard]] constexpr std::uint32_t style_mask(bool resizable, bool closable) {
    return static_cast<std::uint32_t>(WindowStyle::Titled) | static_cast<std::uint32_t>(WindowStyle::Miniaturizable) |
           (resizable ? static_cast<std::uint32_t>(WindowStyle::Resizable) : 0) |
           (closable ? static_cast<std::uint32_t>(WindowStyle::Closable) : 0);
}

/// Where a new window's content rectangle is placed, in screen pixels.
inline constexpr int kWindowOrigin = 100;

/// Makes the worker a running background application: connects it to the X display once. Later windows share
/// the connection; a worker without a display opens none.
void bootstrap_app_kit();

class EditorWindow {
  public:
    /// A window of `width` by `height` titled `title` (cut at its first NUL), above the host's X11 window when
    /// one is given; none without a display or when the window cannot be made.
    [[nodiscard]] static std::optional<EditorWindow> create(std::string_view title, std::int32_t width,
                                                            std::int32_t height, bool resizable, bool closable,
                                                            std::optional<std::uint64_t> host_window);
    EditorWindow(EditorWindow&& other) noexcept;
    EditorWindow& operator=(EditorWindow&& other) noexcept;
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;
    /// Closes and releases the window, once.
    ~EditorWindow();

    /// False for a size that is not above zero in both directions, or without a window.
    [[nodiscard]] bool set_content_size(std::int32_t width, std::int32_t height);
    /// Brings the window to the front, right above the host's window when there is one.
    void order_front();
    /// Closes and releases the window.
    static void close(EditorWindow window);

    /// The X11 window the plug-in's view attaches to; 0 once released.
    [[nodiscard]] std::uint64_t content_view() const;
    /// Whether the window still has its X11 window.
    [[nodiscard]] bool has_native_window() const;
    /// Shown on screen, as far as the window's events have told.
    [[nodiscard]] bool visible() const;
    /// Minimised by the user, as far as the window's events have told.
    [[nodiscard]] bool miniaturized() const;
    [[nodiscard]] std::uint32_t style() const;
    [[nodiscard]] std::optional<std::uint64_t> host_window() const;

    struct State;

  private:
    explicit EditorWindow(std::unique_ptr<State> state);
    void release();

    std::unique_ptr<State> state_;
};

/// Dispatches the window events already pending, at most 64, without waiting; the number dispatched.
std::size_t drain_app_events();

/// Dispatches window events and turns the plug-ins' run loop as they come, for `duration`.
void pump_app(std::chrono::nanoseconds duration);

/// A window title: the text up to its first NUL byte, or none when that is not UTF-8.
[[nodiscard]] std::optional<std::string> cf_string(std::string_view text);

}  // namespace kavlo_isolation::edwindow
