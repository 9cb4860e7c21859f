/*
 * Draws the main window one redraw at a time and, in screenshot mode, decides when the run is
 * over. create() makes the window's context current, refuses an OpenGL version that is too old and
 * only then builds the renderer and the toolkit context. Input collects in pending_ until render()
 * hands it to the toolkit, together with the injected events; the shapes that come back are
 * tessellated, painted and either swapped to the screen or, for a screenshot, read back. render()
 * also leaves redraw_now, repaint_deadline and opened_url behind for its caller to act on.
 */
#include "quova/app/frame/gpu_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/number_text.h"

#include "quova/app/support/palettes.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/menu_rows.h"

namespace quova_app_frame {

namespace {
// The canvas behind every pane: the linear colour (0.031, 0.043, 0.071), as sRGB bytes.
constexpr gui::Color kCanvasBackground = gui::Color::rgb(49, 58, 75);
}  // namespace

// An empty QUOVA_SCREENSHOT counts as unset here, so such a run presents its frames as usual.
std::optional<std::string> screenshot_path() {
    const char* v = std::getenv("QUOVA_SCREENSHOT");
    if (!v || !*v) {
        return std::nullopt;
    }
    return std::string(v);
}

std::optional<std::uint32_t> parse_frame_count(std::string_view text) {
    return base::parse_integer<std::uint32_t>(text);
}

bool screenshot_frame_ready(const CaptureReadiness& r) {
    if (r.page_in_flight || r.page_pending) {
        return false;
    }
    // Lanes hold the capture back only when someone wants them: with studio_lanes_due true and
    // lanes_installed false the answer is no, with both wishes false the lanes are not looked at.
    return (!r.wait_for_lanes && !r.studio_lanes_due) || r.lanes_installed;
}

bool screenshot_forces_popup() {
    return quova_app_views::menu_rows::screenshot_menu().has_value() ||
           quova_app_views_banks::bank_review_scene::forced_tooltip_part().has_value();
}

std::uint32_t screenshot_frame_target(bool forced_popup) {
    // Text that does not parse falls through to the default. A count of 0 behaves like 1, because
    // render() raises the counter to 1 before it compares.
    if (const char* v = std::getenv("QUOVA_SCREENSHOT_FRAMES")) {
        if (auto n = parse_frame_count(v)) {
            return *n;
        }
    }
    return forced_popup ? 30 : 3;
}

base::Result<std::unique_ptr<GpuState>, GpuError> GpuState::create(platform::Desktop& desktop,
                                                                   std::unique_ptr<platform::Window> window) {
    std::unique_ptr<GpuState> g(new GpuState());
    g->desktop_ = &desktop;
    g->window_ = std::move(window);
    g->window_->make_current();
    // The adapter's strings come from glGetString, which answers only for a current context, hence
    // the make_current() before it.
    GlAdapter adapter = current_gl_adapter();
    if (adapter.version_number < 33) {
        return base::fail(GpuError{"Quova requires OpenGL 3.3 or later; selected " + adapter.vendor + " renderer \"" +
                                   adapter.renderer + "\" (" + adapter.version + ")"});
    }
    std::fprintf(stderr, "quova: GPU adapter \"%s\" backend=OpenGL %s\n", adapter.renderer.c_str(),
                 adapter.version.c_str());
    auto renderer = platform::GlRenderer::create();
    if (!renderer) {
        return base::fail(GpuError{"no OpenGL 3.3 renderer can draw the Quova window: " + renderer.error().text});
    }
    g->renderer_ = std::move(*renderer);
    g->ctx_ = std::make_unique<gui::Context>();
    g->ctx_->set_fonts(quova_app_support::theme::font_definitions());
    // The callback holds the desktop and not this object, so the desktop has to outlive the
    // toolkit context. The requested delay is ignored here; render() reads it from the frame's
    // output.
    platform::Desktop* d = &desktop;
    g->ctx_->set_repaint_callback([d](double) { d->wake(); });
    return g;
}

// Deleting OpenGL objects needs their context current, so the renderer goes explicitly while the
// window still exists.
GpuState::~GpuState() {
    if (window_) {
        window_->make_current();
    }
    renderer_.reset();
}

bool GpuState::gather_input() {
    auto events = desktop_->take_input(window_->id());
    bool any = !events.empty();
    for (auto& e : events) {
        pending_.push_back(std::move(e));
    }
    return any;
}

std::optional<ScreenshotResult> GpuState::render(const std::function<void(gui::Context&)>& body, bool frame_ready) {
    static const bool debug_dpi = std::getenv("QUOVA_DEBUG_DPI") != nullptr;
    auto started = std::chrono::steady_clock::now();
    gather_input();
    gui::RawInput in;
    in.screen_size = window_->size_points();
    in.pixels_per_point = window_->pixels_per_point();
    in.time = desktop_->now();
    in.modifiers = desktop_->modifiers();
    // Window events come first and injected ones after them. Clearing after the move gives both
    // lists a known empty state for the next frame.
    in.events = std::move(pending_);
    pending_.clear();
    for (auto& e : injected_) {
        in.events.push_back(std::move(e));
    }
    injected_.clear();

    gui::FullOutput out = ctx_->run(std::move(in), body);
    // Events the toolkit did not consume become the start of the next frame's input, ahead of what
    // gather_input() appends later; they also force that frame at once, through the delay below.
    pending_ = std::move(out.unconsumed_events);
    window_->set_cursor(out.platform.cursor_icon);
    if (out.platform.copied_text) {
        desktop_->clipboard().set_text(*out.platform.copied_text);
    }
    if (out.platform.open_url) {
        opened_url = std::move(out.platform.open_url);
    }
    window_->set_ime_rect(out.platform.ime_cursor_rect);

    double delay = pending_.empty() ? out.repaint_delay : 0.0;
    redraw_now = delay <= 0;
    // A delay of 0.5 sets a deadline half a second ahead. One of an hour or more sets none, which
    // also keeps an infinite delay out of the duration cast, where it would not fit.
    if (delay > 0 && delay < 3600) {
        repaint_deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    }

    auto ui_done = std::chrono::steady_clock::now();
    window_->make_current();
    auto meshes = ctx_->tessellate(out.shapes, out.pixels_per_point);
    auto size = window_->size_pixels();
    renderer_->paint(meshes, out.textures_delta, size, out.pixels_per_point, kCanvasBackground);

    if (auto path = screenshot_path()) {
        // The window is not presented in screenshot mode: frames are counted until enough ready ones were
        // drawn, then the last one is read back and written.
        if (frame_ready) {
            ++screenshot_frames_;
        }
        if (frame_ready && screenshot_frames_ >= screenshot_frame_target(screenshot_forces_popup())) {
            // The pixels are read before any buffer swap, since a swap leaves the back buffer's
            // contents undefined.
            gui::ColorImage image = renderer_->read_pixels(size);
            auto written = platform::write_png(*path, image);
            if (!written) {
                std::fprintf(stderr, "quova: screenshot could not be written to %s: %s\n", path->c_str(),
                             written.error().text.c_str());
                return ScreenshotResult{false};
            }
            std::fprintf(stderr, "quova: wrote screenshot %s (%dx%d)\n", path->c_str(), size[0], size[1]);
            return ScreenshotResult{true};
        }
        // Without this an idle toolkit would ask for no further frame and the count would never
        // reach its target.
        redraw_now = true;
        return std::nullopt;
    }
    window_->swap_buffers();
    if (debug_dpi) {
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        std::fprintf(stderr, "DPI frame: scale=%g %dx%d ui=%.2fms total=%.2fms\n", double(out.pixels_per_point),
                     size[0], size[1], ms(ui_done - started), ms(std::chrono::steady_clock::now() - started));
    }
    return std::nullopt;
}

}  // namespace quova_app_frame
