/*
 * Ties a desktop window, a toolkit context and a renderer together and drives them one frame at a
 * time. A frame collects the window state and queued input, runs the caller's body, then paints,
 * swaps and passes the platform output on. Events the toolkit leaves unconsumed stay in the object
 * and lead the next frame's input. The window's OpenGL context is made current before each use of
 * the renderer.
 */
#include "platform/gui_window.h"

#include <cmath>

namespace platform {

base::Result<std::unique_ptr<GuiWindow>, DesktopError> GuiWindow::open(Desktop& desktop, const WindowOptions& options,
                                                                       gui::FontDefinitions fonts) {
    std::unique_ptr<GuiWindow> w(new GuiWindow());
    w->desktop_ = &desktop;
    w->window_ = TRY(desktop.open_window(options));
    w->window_->make_current();
    auto renderer = GlRenderer::create();
    if (!renderer) {
        return base::fail(DesktopError{renderer.error().text});
    }
    w->renderer_ = std::move(*renderer);
    w->ctx_ = std::make_unique<gui::Context>();
    w->ctx_->set_fonts(std::move(fonts));
    Desktop* d = &desktop;
    // The callback keeps a plain pointer, so the desktop must outlive the context.
    w->ctx_->set_repaint_callback([d](double) { d->wake(); });
    return w;
}

GuiWindow::~GuiWindow() {
    if (window_) {
        // The renderer deletes OpenGL objects, so it goes while the window still exists and its
        // context is current. The window is null when opening it failed.
        window_->make_current();
    }
    renderer_.reset();
}

double GuiWindow::frame(const std::function<void(gui::Context&)>& body, gui::Color clear) {
    gui::RawInput in;
    in.screen_size = window_->size_points();
    in.pixels_per_point = window_->pixels_per_point();
    in.time = desktop_->now();
    in.modifiers = desktop_->modifiers();
    in.events = std::move(pending_);
    pending_.clear();
    for (auto& e : desktop_->take_input(window_->id())) {
        in.events.push_back(std::move(e));
    }
    gui::FullOutput out = ctx_->run(std::move(in), body);
    pending_ = std::move(out.unconsumed_events);
    window_->make_current();
    auto meshes = ctx_->tessellate(out.shapes, out.pixels_per_point);
    renderer_->paint(meshes, out.textures_delta, window_->size_pixels(), out.pixels_per_point, clear);
    window_->swap_buffers();
    window_->set_cursor(out.platform.cursor_icon);
    if (out.platform.copied_text) {
        desktop_->clipboard().set_text(*out.platform.copied_text);
    }
    window_->set_ime_rect(out.platform.ime_cursor_rect);
    // Leftover events make the next frame due at once, whatever delay the toolkit asked for.
    double delay = pending_.empty() ? out.repaint_delay : 0.0;
    next_frame_at_ = desktop_->now() + delay;
    return delay;
}

gui::ColorImage GuiWindow::screenshot() const {
    window_->make_current();
    return renderer_->read_pixels(window_->size_pixels());
}

}  // namespace platform
