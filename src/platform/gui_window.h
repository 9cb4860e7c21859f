// One toolkit context drawn in one desktop window: the frame loop step that feeds the window's input queue
// to the context, renders its output and hands cursor, clipboard and input-method changes to the desktop.
#pragma once

#include <functional>
#include <memory>

#include "gui/context.h"
#include "platform/desktop.h"
#include "platform/gl_renderer.h"

namespace platform {

class GuiWindow {
  public:
    static base::Result<std::unique_ptr<GuiWindow>, DesktopError> open(Desktop& desktop, const WindowOptions& options,
                                                                       gui::FontDefinitions fonts);
    ~GuiWindow();

    [[nodiscard]] gui::Context& ctx() { return *ctx_; }
    [[nodiscard]] Window& window() { return *window_; }
    [[nodiscard]] GlRenderer& renderer() { return *renderer_; }

    /// Runs and draws one frame; answers when the next frame is due (seconds from now; infinity: on input).
    double frame(const std::function<void(gui::Context&)>& body, gui::Color clear);
    /// The window's pixels after the last frame.
    [[nodiscard]] gui::ColorImage screenshot() const;

  private:
    GuiWindow() = default;
    Desktop* desktop_ = nullptr;
    std::unique_ptr<Window> window_;
    std::unique_ptr<gui::Context> ctx_;
    std::unique_ptr<GlRenderer> renderer_;
    std::vector<gui::Event> pending_;
    double next_frame_at_ = 0;
};

}  // namespace platform
