// The drawing side of the main window: the window, its OpenGL renderer (standing for the Metal surface of the
// original platform) and the toolkit context, turning one redraw into one presented frame. In screenshot mode
// (QUOVA_SCREENSHOT holding a path) it counts ready frames and then writes the frame as a PNG and ends the run.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/context.h"
#include "platform/desktop.h"
#include "platform/gl_renderer.h"

namespace quova_app_frame {

struct GpuError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
};

/// The OpenGL implementation of the current context.
struct GlAdapter {
    std::string vendor;
    std::string renderer;
    std::string version;
    /// Major and minor version as one number: 33 for OpenGL 3.3.
    int version_number = 0;
};
[[nodiscard]] GlAdapter current_gl_adapter();

/// How the screenshot run ends: the frame written, or written nowhere.
struct ScreenshotResult {
    bool written = false;
};

class GpuState {
  public:
    /// Creates the renderer for an open window, the toolkit context and its fonts.
    static base::Result<std::unique_ptr<GpuState>, GpuError> create(platform::Desktop& desktop,
                                                                    std::unique_ptr<platform::Window> window);
    ~GpuState();

    [[nodiscard]] platform::Window& window() { return *window_; }
    [[nodiscard]] gui::Context& ctx() { return *ctx_; }
    /// The toolkit's renderer, with which textures drawn on the GPU are registered.
    [[nodiscard]] platform::GlRenderer& gl_renderer() { return *renderer_; }
    /// Takes the window's queued toolkit input; answers whether any arrived.
    bool gather_input();
    /// Toolkit events the application injects (cut, copy and paste from the Edit menu).
    void inject(gui::Event e) { injected_.push_back(std::move(e)); }
    /// Runs one pass of `body`, renders and presents it. In screenshot mode the frame is counted and, once
    /// enough ready frames were drawn, written; the answer then says so.
    std::optional<ScreenshotResult> render(const std::function<void(gui::Context&)>& body, bool frame_ready);

    /// When the toolkit asked to be drawn again, if it did.
    std::optional<std::chrono::steady_clock::time_point> repaint_deadline;
    /// The toolkit asked for a frame at once.
    bool redraw_now = false;
    /// A link the user opened in the last frame, for the default browser.
    std::optional<std::string> opened_url;
    [[nodiscard]] std::uint32_t screenshot_frames() const { return screenshot_frames_; }

  private:
    GpuState() = default;
    platform::Desktop* desktop_ = nullptr;
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<platform::GlRenderer> renderer_;
    std::unique_ptr<gui::Context> ctx_;
    std::vector<gui::Event> pending_;
    std::vector<gui::Event> injected_;
    std::uint32_t screenshot_frames_ = 0;
};

/// What a screenshot waits for before a frame counts as ready.
struct CaptureReadiness {
    /// The page view waits for a page: a render or its upload is in progress.
    bool page_in_flight = false;
    /// The document has a score to engrave, and the page view has neither shown a page of it nor failed on it:
    /// its first request is still to be made.
    bool page_pending = false;
    /// QUOVA_SCREENSHOT_WAIT_FOR_LANES is present.
    bool wait_for_lanes = false;
    /// The studio is in front with lanes on their way, so a picture without them would show it blank.
    bool studio_lanes_due = false;
    bool lanes_installed = false;
};
/// A frame is ready once the first page is published (or failed) and the studio lanes are there when asked for
/// or when the studio in front is waiting for them.
[[nodiscard]] bool screenshot_frame_ready(const CaptureReadiness& r);

/// The path of QUOVA_SCREENSHOT when it holds one.
[[nodiscard]] std::optional<std::string> screenshot_path();
/// Whether the screenshot script holds a popup open (a menu, or a part's tooltip in the bank scene): popups
/// settle over more frames.
[[nodiscard]] bool screenshot_forces_popup();
/// Frames to draw before the capture: QUOVA_SCREENSHOT_FRAMES (an unsigned 32-bit decimal, "+" allowed), else
/// 30 when a popup is forced open, else 3.
[[nodiscard]] std::uint32_t screenshot_frame_target(bool forced_popup);
[[nodiscard]] std::optional<std::uint32_t> parse_frame_count(std::string_view text);

}  // namespace quova_app_frame
