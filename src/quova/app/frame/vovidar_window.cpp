/*
 * Keeps the assistant pane in an operating-system window of its own and moves it back into the
 * main window's pane tree on demand. The flag vovidar_detached in the view's chrome says where the
 * pane is wanted, while app.assistant->detached_window says whether the window exists;
 * sync_vovidar_window compares the two and then opens or closes the window. Each call of
 * draw_vovidar_window syncs first, then collects input, and runs a pass only if there is a reason
 * for one. What the pane asked for in that pass goes to apply_shell_action, and the next repaint
 * time is merged into the main loop's deadline.
 */
#include "quova/app/frame/vovidar_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/number_text.h"
#include "gui/panel.h"
#include "platform/gl_renderer.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/chat_pane.h"
#include "quova/app/views/chat/clipboard_image.h"
#include "quova/app/views/chat/reasoning_text.h"
#include "quova/app/views/menu_bar.h"
#include "quova/app/views/shell_window.h"

namespace quova_app_frame {

namespace {

namespace panels = quova_app_shell::panels;
namespace theme = quova_app_support::theme;
using AssistantState = quova_app_control::assistant::AssistantState;

constexpr int kDefaultWidth = 440;
constexpr int kDefaultHeight = 760;
constexpr int kMinWidth = 340;
constexpr int kMinHeight = 460;
constexpr std::uint32_t kScreenshotFrames = 3;
// In seconds: a repaint delay this long or longer counts as no timed repaint at all.
constexpr double kLongestRepaintDelay = 3600;

/// The detached window: an operating-system window, its renderer and its own toolkit context.
class VovidarWindow final : public AssistantState::DetachedWindow {
  public:
    static base::Result<std::unique_ptr<VovidarWindow>, std::string> create(
        platform::Desktop& desktop, const std::optional<panels::WindowRect>& saved);
    ~VovidarWindow() override {
        window_->make_current();
        renderer_.reset();
    }

    [[nodiscard]] platform::WindowId id() const { return window_->id(); }
    // Empty when the window reports no area, so that callers keep the rectangle they stored
    // earlier instead of replacing it with one of zero size.
    [[nodiscard]] std::optional<panels::WindowRect> saved_rect() const {
        const auto p = window_->placement();
        if (p.width <= 0 || p.height <= 0) {
            return std::nullopt;
        }
        return panels::WindowRect{p.x, p.y, std::uint32_t(p.width), std::uint32_t(p.height)};
    }
    /// A size or scale that changes the logical width by half a point or more measures the transcript again.
    bool on_resize() {
        const auto px = window_->size_pixels();
        // Without an area there is no width to measure for. The pending mark makes the next call
        // with a real size invalidate the layout even if width and scale are the same as before.
        if (px[0] <= 0 || px[1] <= 0) {
            resize_pending_ = true;
            return true;
        }
        const double scale = valid_scale(window_->pixels_per_point());
        const auto width = layout_width_key(px[0], scale);
        // The scale is compared as well as the key, because twice the pixels at twice the scale
        // give the same logical width and so the same key.
        if (layout_width_ == width && layout_scale_ == scale && !resize_pending_) {
            return true;
        }
        layout_width_ = width;
        layout_scale_ = scale;
        resize_pending_ = false;
        quova_app_views_chat::invalidate_transcript_layout_for_viewport(*ctx_);
        return true;
    }
    // Moves the window's waiting events into pending_, behind those already there, and tells
    // whether any came. They stay there until render takes them, so a call that does not lead to a
    // pass loses nothing.
    bool gather_input() {
        auto events = desktop_->take_input(window_->id());
        const bool any = !events.empty();
        for (auto& e : events) {
            pending_.push_back(std::move(e));
        }
        return any;
    }
    // Tells whether a pass is needed even without fresh input: events are still waiting, the
    // planned repaint time has come, or the toolkit context itself wants a repaint with no delay
    // left.
    [[nodiscard]] bool due(double now) const {
        if (!pending_.empty() || !queued_events_.empty() || (repaint_at_ && now >= *repaint_at_)) {
            return true;
        }
        const auto d = ctx_->pending_repaint_delay();
        return d && *d <= 0;
    }
    [[nodiscard]] std::optional<double> repaint_at() const { return repaint_at_; }
    [[nodiscard]] bool has_keyboard_focus() const {
        SDL_Window* w = SDL_GetWindowFromID(window_->id());
        return w && SDL_GetKeyboardFocus() == w;
    }
    /// Events the application routes here, added to the next frame's input.
    void queue(gui::Event e) { queued_events_.push_back(std::move(e)); }

    /// One pass of the pane, drawn; answers the pane's requests and whether a screenshot was written.
    std::pair<quova_app_shell::NativeShellAction, bool> render(NativeApp& app);

  private:
    VovidarWindow() = default;
    static double valid_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1; }

    platform::Desktop* desktop_ = nullptr;
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<platform::GlRenderer> renderer_;
    std::unique_ptr<gui::Context> ctx_;
    // Input for the next pass: what gather_input collected, after any events the previous pass
    // left unconsumed.
    std::vector<gui::Event> pending_;
    std::optional<std::uint32_t> layout_width_;
    std::optional<double> layout_scale_;
    bool resize_pending_ = false;
    // On the desktop's clock in seconds, the same one that now() reads; empty when the last pass
    // asked for no timed repaint.
    std::optional<double> repaint_at_;
    std::uint32_t screenshot_frames_ = 0;
    std::vector<gui::Event> queued_events_;
};

// The bounds of the displays in desktop coordinates. A display whose bounds can't be read or are
// empty is left out, so it can't count as a place for a saved window.
std::vector<panels::WindowRect> screens() {
    std::vector<panels::WindowRect> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) {
            out.push_back({r.x, r.y, std::uint32_t(r.w), std::uint32_t(r.h)});
        }
    }
    return out;
}

/// QUOVA_VOVIDAR_WINDOW_SIZE, when both its numbers are above zero.
std::optional<WindowSize> size_from_environment() {
    const char* text = std::getenv("QUOVA_VOVIDAR_WINDOW_SIZE");
    if (!text) {
        return std::nullopt;
    }
    std::string_view s(text);
    if (s.find_first_of("xX") == std::string_view::npos) {
        return std::nullopt;
    }
    const auto size = parse_window_size(s);
    // Written as a negated comparison, the test also turns away a width or height that is not a
    // number. A result equal to a default WindowSize counts as no size given.
    if (!(size.width > 0) || !(size.height > 0) || size == WindowSize{}) {
        return std::nullopt;
    }
    return size;
}

/// A detached screenshot: QUOVA_SCREENSHOT_VOVIDAR names the file while no main-window screenshot is taken.
std::optional<std::string> screenshot_path() {
    const char* path = std::getenv("QUOVA_SCREENSHOT_VOVIDAR");
    // An empty QUOVA_SCREENSHOT_VOVIDAR counts as unset, but QUOVA_SCREENSHOT switches this
    // screenshot off by merely being present, even when empty.
    if (!path || !*path || std::getenv("QUOVA_SCREENSHOT")) {
        return std::nullopt;
    }
    return std::string(path);
}

// The number of the pass that writes the screenshot. One leading plus sign is accepted, so "+5"
// gives 5; text that does not parse falls back to kScreenshotFrames.
std::uint32_t screenshot_frame_count() {
    if (const char* v = std::getenv("QUOVA_SCREENSHOT_FRAMES")) {
        std::string_view s(v);
        if (s.starts_with('+')) {
            s.remove_prefix(1);
        }
        if (auto n = base::parse_integer<std::uint32_t>(s)) {
            return *n;
        }
    }
    return kScreenshotFrames;
}

base::Result<std::unique_ptr<VovidarWindow>, std::string> VovidarWindow::create(
    platform::Desktop& desktop, const std::optional<panels::WindowRect>& saved) {
    platform::WindowOptions o;
    o.title = "Vovidar — quova";
    o.width = kDefaultWidth;
    o.height = kDefaultHeight;
    o.min_width = kMinWidth;
    o.min_height = kMinHeight;
    if (saved) {
        if (const auto place = on_some_screen(*saved, screens())) {
            // The saved size is the window system's pixels, as the window reported it: it opens at that size
            // again, not at that many points, which would grow it on every detach on a scaled display.
            o.position = std::array<int, 2>{place->x, place->y};
            // At least 1, since a saved rectangle of zero width or height can still pass the
            // screen check.
            o.width = int(std::max<std::uint32_t>(place->width, 1));
            o.height = int(std::max<std::uint32_t>(place->height, 1));
            o.size_in_pixels = true;
        }
    }
    // Comes after the saved rectangle so that the environment wins on size, now counted in points;
    // a saved position is kept.
    if (const auto size = size_from_environment()) {
        o.width = int(std::lround(size->width));
        o.height = int(std::lround(size->height));
        o.size_in_pixels = false;
    }
    std::unique_ptr<VovidarWindow> w(new VovidarWindow());
    w->desktop_ = &desktop;
    auto window = desktop.open_window(o);
    if (!window) {
        return base::fail(window.error().text);
    }
    w->window_ = std::move(*window);
    // The renderer is created against whichever OpenGL context is current, so this window's
    // context has to be made current first.
    w->window_->make_current();
    auto renderer = platform::GlRenderer::create();
    if (!renderer) {
        return base::fail(renderer.error().text);
    }
    w->renderer_ = std::move(*renderer);
    w->ctx_ = std::make_unique<gui::Context>();
    w->ctx_->set_fonts(theme::font_definitions());
    // The callback keeps a plain pointer to the desktop, so the desktop must outlive this window's
    // context. Waking it lets a sleeping event loop notice the repaint request.
    platform::Desktop* d = &desktop;
    w->ctx_->set_repaint_callback([d](double) { d->wake(); });
    // Records the first width and scale, so a later resize event that reports the same values does
    // not measure the transcript again.
    w->on_resize();
    return w;
}

std::pair<quova_app_shell::NativeShellAction, bool> VovidarWindow::render(NativeApp& app) {
    gather_input();
    gui::RawInput in;
    in.screen_size = window_->size_points();
    in.pixels_per_point = window_->pixels_per_point();
    in.time = desktop_->now();
    in.modifiers = desktop_->modifiers();
    in.events = std::exchange(pending_, {});
    // Routed events follow the window's own input. Both lists are emptied by the exchange, so no
    // event is fed to two passes from here.
    for (auto& e : std::exchange(queued_events_, {})) {
        in.events.push_back(std::move(e));
    }
    quova_app_shell::NativeShellAction action;
    gui::FullOutput out = ctx_->run(std::move(in), [&](gui::Context& ctx) {
        // The menu bar lives in the main window; its shortcuts work in this window all the same.
        if (app.view->menu) {
            if (auto id = quova_app_views::menu_bar::take_shortcut(ctx.input_mut(), *app.view->menu)) {
                action.menu_command = *id;
            }
        }
        quova_app_views::apply_style(ctx);
        gui::CentralPanel().frame(gui::Frame::none()).show(ctx, [&](gui::Ui& ui) {
            const auto rect = ui.max_rect();
            const auto& p = theme::active_palette();
            // One gradient step per point of height, rounded up, and never fewer than 16: a height
            // of 759.5 gives 760 steps.
            const auto steps = std::max<std::size_t>(16, std::size_t(std::ceil(rect.height())));
            quova_app_support::chrome::draw_vertical_gradient_rounded(ui.painter(), rect, p.panel, p.panel_deep, steps,
                                                                      0, 0);
            quova_app_support::chrome::draw_panel_borders(ui.painter(), rect, {});
            draw_detached_assistant_pane(app, ui, action);
        });
    });
    pending_ = std::move(out.unconsumed_events);
    window_->set_cursor(out.platform.cursor_icon);
    if (out.platform.copied_text) {
        desktop_->clipboard().set_text(*out.platform.copied_text);
    }
    if (out.platform.open_url) {
        open_link(*out.platform.open_url);
    }
    window_->set_ime_rect(out.platform.ime_cursor_rect);
    // Events left over from this pass need another one at once, whatever delay the toolkit asked
    // for.
    const double delay = pending_.empty() ? out.repaint_delay : 0.0;
    repaint_at_.reset();
    if (delay < kLongestRepaintDelay) {
        repaint_at_ = desktop_->now() + std::max(0.0, delay);
    }

    // The main window draws with its own context, which may be the current one here; painting
    // before this call could land in the wrong window.
    window_->make_current();
    const auto meshes = ctx_->tessellate(out.shapes, out.pixels_per_point);
    const auto size = window_->size_pixels();
    const auto& p = theme::active_palette();
    renderer_->paint(meshes, out.textures_delta, size, out.pixels_per_point, theme::color(p.panel_deep));
    if (const auto path = screenshot_path()) {
        // Passes before the chosen one only count up and ask for an immediate repaint. With a
        // count of 3, the first two return false and the third writes the file; a count of 0 or 1
        // writes on the first pass.
        if (++screenshot_frames_ < screenshot_frame_count()) {
            repaint_at_ = desktop_->now();
            return {std::move(action), false};
        }
        const auto written = platform::write_png(*path, renderer_->read_pixels(size));
        if (!written) {
            std::fprintf(stderr, "quova: screenshot could not be written to %s: %s\n", path->c_str(),
                         written.error().text.c_str());
        } else {
            std::fprintf(stderr, "quova: wrote screenshot %s (%dx%d)\n", path->c_str(), size[0], size[1]);
        }
        // True even when writing failed, so the caller ends the run in both cases instead of
        // trying again on every pass.
        return {std::move(action), true};
    }
    window_->swap_buffers();
    return {std::move(action), false};
}

// The window if the pane is detached, else null. The cast relies on detached_window holding
// nothing but a VovidarWindow, which is what detach stores there.
VovidarWindow* window_of(NativeApp& app) {
    return app.assistant ? static_cast<VovidarWindow*>(app.assistant->detached_window.get()) : nullptr;
}

void show_docked_pane(NativeApp& app, bool visible) {
    panels::set_pane_visible(app.view->tree, app.view->chrome, panels::PaneKind::Vovidar, visible);
}

// Closes the window and shows the pane in the main window again. The rectangle has to be read
// before the reset, which destroys the window; pointers from window_of are invalid from then on.
// The layout is saved last so that it holds the rectangle, the flag and the visible pane together.
void dock(NativeApp& app) {
    auto* window = window_of(app);
    if (!window) {
        return;
    }
    if (auto rect = window->saved_rect()) {
        app.view->chrome.vovidar_window_rect = rect;
    }
    app.view->chrome.vovidar_detached = false;
    app.assistant->detached_window.reset();
    show_docked_pane(app, true);
    save_layout_unless_dev_forced(app);
    request_redraw_all(app);
}

void detach(NativeApp& app) {
    auto created = VovidarWindow::create(*app.loop->desktop, app.view->chrome.vovidar_window_rect);
    if (!created) {
        std::fprintf(stderr, "quova: could not open the Vovidar window: %s\n", created.error().c_str());
        // Clearing the flag keeps sync_vovidar_window from trying to open the window again on
        // every call, and the pane stays reachable in its docked place.
        app.view->chrome.vovidar_detached = false;
        show_docked_pane(app, true);
        save_layout_unless_dev_forced(app);
        return;
    }
    app.assistant->detached_window = std::move(*created);
    app.view->chrome.vovidar_detached = true;
    show_docked_pane(app, false);
    // The next start opens the assistant where the musician left it.
    save_layout_unless_dev_forced(app);
    request_redraw_all(app);
}

}  // namespace

// Returns the saved rectangle unchanged if it overlaps a screen by at least one pixel, else
// nothing. On a 1920 by 1080 screen at 0,0, a window 440 wide at x = -400 passes, since 0 < 40,
// while one at x = 1920 fails, since 1920 < 1920 is false. The sums use 64 bits so that a position
// plus a large size can't overflow.
std::optional<panels::WindowRect> on_some_screen(const panels::WindowRect& saved,
                                                 const std::vector<panels::WindowRect>& screens) {
    const std::int64_t x = saved.x, y = saved.y, w = saved.width, h = saved.height;
    for (const auto& s : screens) {
        const std::int64_t sx = s.x, sy = s.y, sw = s.width, sh = s.height;
        if (x < sx + sw && sx < x + w && y < sy + sh && sy < y + h) {
            return saved;
        }
    }
    return std::nullopt;
}

// The logical width in half points, rounded, so widths that differ by less than that can share a
// key. At scale 3, 1320 pixels are 440 points and give 880, while 1321 and 1322 both give 881. A
// negative width counts as 0; the scale must be above zero, which on_resize ensures through
// valid_scale.
std::uint32_t layout_width_key(int width_pixels, double scale) {
    return std::uint32_t(std::lround(double(std::max(width_pixels, 0)) / scale * 2));
}

// Brings the window in line with the flag. It does nothing until the assistant, the drawing side
// and the desktop exist, and the flag keeps its value meanwhile, so a layout that was saved
// detached opens its window on the first call after that.
void sync_vovidar_window(NativeApp& app) {
    if (!app.assistant || !app.gpu || !app.loop->desktop) {
        return;
    }
    const bool wanted = app.view->chrome.vovidar_detached;
    if (wanted && !window_of(app)) {
        detach(app);
    } else if (!wanted && window_of(app)) {
        dock(app);
    }
}

void toggle_vovidar_detached(NativeApp& app) {
    // Set from whether the window exists, not by flipping the flag, so a wish that has not been
    // carried out yet can't reverse the outcome.
    app.view->chrome.vovidar_detached = !window_of(app);
    sync_vovidar_window(app);
}

void dock_vovidar(NativeApp& app) {
    if (window_of(app)) {
        dock(app);
        return;
    }
    // With no window open, this also withdraws a detach that is still waiting, which the next sync
    // would otherwise carry out.
    app.view->chrome.vovidar_detached = false;
    show_docked_pane(app, true);
    request_redraw_all(app);
}

// Returns true for every event that belongs to this window, including kinds that need no work
// here. Closing the window docks the pane; moves need no handling because the position is read
// from the window when it is docked or remembered.
bool vovidar_window_event(NativeApp& app, const platform::WindowEvent& event) {
    auto* window = window_of(app);
    if (!window || event.window != window->id()) {
        return false;
    }
    switch (event.kind) {
        case platform::WindowEvent::Kind::CloseRequested:
            dock(app);
            break;
        case platform::WindowEvent::Kind::Resized:
        case platform::WindowEvent::Kind::ScaleChanged:
            window->on_resize();
            break;
        case platform::WindowEvent::Kind::Moved:
        case platform::WindowEvent::Kind::Exposed:
        case platform::WindowEvent::Kind::FocusChanged:
            break;
    }
    return true;
}

void draw_vovidar_window(NativeApp& app, bool main_frame_drawn) {
    sync_vovidar_window(app);
    auto* window = window_of(app);
    if (!window) {
        return;
    }
    const bool input = window->gather_input();
    // A drawn main frame is a reason as well, since both windows show the same application state.
    if (!input && !main_frame_drawn && !window->due(app.loop->desktop->now())) {
        return;
    }
    auto [action, screenshot_written] = window->render(app);
    if (screenshot_written) {
        // A screenshot run ends here, and the pane's requests from that last pass are not applied.
        app.loop->exit_requested = true;
        return;
    }
    apply_shell_action(app, std::move(action));
    // The main loop sleeps until the earlier of both windows' repaints.
    if (const auto at = window->repaint_at(); at && app.gpu) {
        // The repaint time is on the desktop's clock and the deadline on Clock, so only the
        // remaining time is carried over: 10.5 with the desktop at 10.0 becomes half a second from
        // now. A deadline that is already earlier stays.
        const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(*at - app.loop->desktop->now()));
        if (!app.gpu->repaint_deadline || when < *app.gpu->repaint_deadline) {
            app.gpu->repaint_deadline = when;
        }
    }
}

// Takes the event only while this window has the keyboard focus. True means it waits for the next
// pass, which due() then reports as needed; false means nothing was kept.
bool queue_in_vovidar_window(NativeApp& app, gui::Event event) {
    auto* window = window_of(app);
    if (!window || !window->has_keyboard_focus()) {
        return false;
    }
    window->queue(std::move(event));
    return true;
}

bool vovidar_window_focused(NativeApp& app) {
    const auto* window = window_of(app);
    return window && window->has_keyboard_focus();
}

// Copies the open window's rectangle into the chrome without docking, so the pane still counts as
// detached. Writing the layout is left to the caller.
void remember_vovidar_window(NativeApp& app) {
    if (auto* window = window_of(app)) {
        if (auto rect = window->saved_rect()) {
            app.view->chrome.vovidar_window_rect = rect;
        }
    }
}

}  // namespace quova_app_frame
