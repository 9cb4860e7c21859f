// The window event loop of the GUI process: one loop on the main thread, with the application object as its
// handler. Other threads reach it only through the proxy, which queues a user event and wakes the loop.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "base/result.h"
#include "platform/desktop.h"
#include "quova/app/frame/frame_step.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/seek_settle.h"
#include "quova/app/frame/wait_step.h"
#include "quova/app/shell/menu.h"

namespace quova_app_frame {

using Clock = std::chrono::steady_clock;

/// A copyable handle that posts user events to the loop from any thread; posting after the loop ended is
/// ignored.
class EventProxy {
  public:
    EventProxy(base::Sender<quova_app_shell::menu::UserEvent> sender, platform::Desktop* desktop)
        : sender_(std::move(sender)), desktop_(desktop) {}
    void send(quova_app_shell::menu::UserEvent e) const {
        if (sender_.send(std::move(e))) {
            desktop_->wake();
        }
    }

  private:
    base::Sender<quova_app_shell::menu::UserEvent> sender_;
    platform::Desktop* desktop_;
};

struct LoopState {
    platform::Desktop* desktop = nullptr;
    std::optional<EventProxy> proxy;
    std::optional<base::Receiver<quova_app_shell::menu::UserEvent>> events;
    /// Wait until this instant, or for the next event when none.
    std::optional<Clock::time_point> wait_until;
    bool redraw_requested = false;
    bool exit_requested = false;
    /// The message of a window or GPU failure that ended the loop.
    std::optional<std::string> failure;
    WaitTimers timers;
    std::optional<Clock::time_point> last_frame;
    /// Frames keep coming after a seek until the views have settled where it went.
    std::optional<SeekSettle> pending_seek;
    /// Frames drawn so far.
    std::uint64_t frames_drawn = 0;
    std::uint64_t ticks_counted = 0;
    std::optional<Clock::time_point> tick_count_start;
    /// The playback refresh waits for the score's first page (see first_page_hold.h), once, at start-up.
    bool playback_held_for_first_page = false;
    bool first_page_hold_over = false;
    /// The plug-in editor worker being opened had already finished when the application was released.
    bool editor_worker_done_at_release = false;
};

/// The window's inner size in points from "WxH" (either case of x, blanks around each side), else 1440 × 900.
struct WindowSize {
    float width = 1440;
    float height = 900;
    bool operator==(const WindowSize&) const = default;
};
[[nodiscard]] WindowSize parse_window_size(std::string_view text);
/// The height of "WxH": the number after the first "x" or "X", blanks around it allowed; none when it is no number.
[[nodiscard]] std::optional<float> parse_window_height(std::string_view text);

/// Creates the loop, the application object and its proxy, and runs until the loop ends.
base::Result<void, RunError> run();

// ---- the handler's steps, in the order the loop calls them
void resumed(NativeApp& app);
void user_event(NativeApp& app, const quova_app_shell::menu::UserEvent& event);
void window_event(NativeApp& app, const platform::WindowEvent& event);
void about_to_wait(NativeApp& app);
void exiting(NativeApp& app);
/// The last step before the application's parts are released, after an exit or a failed start: what may take
/// long to release goes to cleanup threads and the retirement, so that the loop's end never waits for it.
void release_application(NativeApp& app);

/// Whether any background job waits to be polled by the frame step.
[[nodiscard]] bool background_work_pending(const NativeApp& app);

}  // namespace quova_app_frame
