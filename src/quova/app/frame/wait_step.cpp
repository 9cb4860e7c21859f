/*
 * Turns a snapshot of the loop's state into one decision: draw, sleep until a time, or sleep until
 * an event. The display link and playback come first, then a seek, an assistant request,
 * background work and the repaint deadline, and an earlier case hides the later ones. The same
 * timers must be passed on each call, as they pace the repeats.
 */
#include "quova/app/frame/wait_step.h"

namespace quova_app_frame {

WaitDecision wait_step(const WaitInputs& in, WaitTimers& timers) {
    WaitDecision d;
    bool continuous = in.playing || in.pending_seek || in.assistant_request;
    if (!in.interval) {
        // Without a known frame interval the presentation paces the frames while playing.
        if (in.playing) {
            d.redraw = true;
            return d;
        }
    } else if (in.has_display_link) {
        bool running = in.display_link_running;
        if (running != continuous) {
            d.set_display_link_running = continuous;
            running = continuous;
        }
        if (running) {
            timers.seek.reset();
            timers.assistant.reset();
            return d;
        }
        if (in.playing) {
            d.redraw = true;
            return d;
        }
    } else if (in.playing) {
        d.redraw = true;
        return d;
    }
    Nanos interval = in.interval.value_or(std::chrono::milliseconds(16));
    auto arm = [&](std::optional<WaitClock::time_point>& timer, Nanos period) {
        // A timer that is unset or due draws now and is set one period ahead. With 16 ms, a call
        // at 0 draws and sets 16, a call at 5 sleeps until 16, and a call at 16 draws and sets 32.
        if (!timer || *timer <= in.now) {
            timer = in.now + std::chrono::duration_cast<WaitClock::duration>(period);
            d.redraw = true;
        } else {
            d.wait_until = *timer;
        }
    };
    if (in.pending_seek) {
        arm(timers.seek, interval);
        return d;
    }
    // Cleared so that the next seek draws at once instead of waiting for an old frame time.
    timers.seek.reset();
    if (in.assistant_request) {
        arm(timers.assistant, interval);
        return d;
    }
    timers.assistant.reset();
    if (in.background_work) {
        arm(timers.poll, whole_frames(interval));
        return d;
    }
    timers.poll.reset();
    if (in.repaint_deadline && *in.repaint_deadline <= in.now) {
        d.clear_repaint_deadline = true;
        d.redraw = true;
    } else if (in.repaint_deadline) {
        d.wait_until = *in.repaint_deadline;
    }
    return d;
}

}  // namespace quova_app_frame
