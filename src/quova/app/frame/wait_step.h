// The wait step: each time the loop is about to go idle it decides whether a frame is drawn now, later, or only
// when an event arrives. While nothing moves the loop sleeps: no tick timer, no polling timer, only the repaint
// deadline the toolkit asked for.
#pragma once

#include <chrono>
#include <optional>

#include "quova/app/frame/frame_pacer.h"

namespace quova_app_frame {

using WaitClock = std::chrono::steady_clock;

/// The timers of the wait step; each fires at most once per arming.
struct WaitTimers {
    std::optional<WaitClock::time_point> seek;
    std::optional<WaitClock::time_point> assistant;
    std::optional<WaitClock::time_point> poll;
};

struct WaitInputs {
    WaitClock::time_point now;
    bool playing = false;
    bool pending_seek = false;
    bool assistant_request = false;
    /// One monitor frame, when the pacer knows it.
    std::optional<Nanos> interval;
    bool has_display_link = false;
    bool display_link_running = false;
    /// Some background job's channel waits to be polled.
    bool background_work = false;
    std::optional<WaitClock::time_point> repaint_deadline;
};

struct WaitDecision {
    /// Switch the display link on or off.
    std::optional<bool> set_display_link_running;
    bool redraw = false;
    bool clear_repaint_deadline = false;
    /// Sleep until then; none: until an event.
    std::optional<WaitClock::time_point> wait_until;
};

[[nodiscard]] WaitDecision wait_step(const WaitInputs& in, WaitTimers& timers);

}  // namespace quova_app_frame
