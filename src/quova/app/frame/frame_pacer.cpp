/*
 * Turns a display's refresh rate into frame intervals and a capped tick rate, and runs the thread
 * that ticks at it. One mutex guards the running and ending flags and the rate; set_running and
 * the destructor change them under it, then signal the condition variable to cut the thread's wait
 * short.
 */
#include "quova/app/frame/frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/thread.h"

namespace quova_app_frame {

Nanos interval_of_rate(std::optional<std::int64_t> millihertz) {
    double rate = 60.0;
    if (millihertz && *millihertz >= 1000 && *millihertz <= 1'000'000) {
        rate = double(*millihertz) / 1000.0;
    }
    return Nanos(std::llround(1e9 / rate));
}

Nanos monitor_interval(const platform::Window& window) {
    auto fps = display_rate(window);
    std::optional<std::int64_t> mhz;
    if (fps) {
        mhz = std::llround(*fps * 1000.0);
    }
    return interval_of_rate(mhz);
}

Nanos whole_frames(Nanos interval) {
    if (interval.count() <= 0) {
        return std::chrono::milliseconds(100);
    }
    // i is at least 1 ns, so the quotient fits easily; only the product can overflow, and it saturates.
    std::int64_t i = interval.count();
    // Adding half an interval rounds to the nearest count: 16,666,667 ns gives 6 frames,
    // 100,000,002 ns in total. The lower bound keeps one frame when the interval exceeds 200 ms.
    std::int64_t n = std::clamp<std::int64_t>((100'000'000 + i / 2) / i, 1, 4'294'967'295);
    std::int64_t total = 0;
    if (__builtin_mul_overflow(i, n, &total)) {
        total = std::numeric_limits<std::int64_t>::max();
    }
    return Nanos(total);
}

double fixed_tick_rate(double fps) {
    // Written as a negation so that NaN also falls back to 60.
    if (!(fps > 0)) {
        fps = 60;
    }
    // Divides by a whole number: 144 becomes 72, 240 becomes 120, and 60 stays.
    return fps / std::max(std::ceil(fps / 120.0), 1.0);
}

bool debug_enabled() {
    static const bool on = std::getenv("QUOVA_DEBUG_FRAME_PACER") != nullptr;
    return on;
}

DisplayLink::DisplayLink(std::function<void()> tick) : tick_(std::move(tick)) {
    thread_ = std::thread([this] {
        base::detail::name_current_thread("quova-frame-tick");
        loop();
    });
}

DisplayLink::~DisplayLink() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    // Waits for a tick in progress, so the callback must not destroy its own link.
    thread_.join();
}

void DisplayLink::set_running(bool running, const platform::Window& window) {
    {
        std::lock_guard lock(mutex_);
        if (running) {
            rate_ = fixed_tick_rate(display_rate(window).value_or(60));
            if (debug_enabled()) {
                std::fprintf(stderr, "quova: frame pacer: display link fixed at %g Hz\n", rate_);
            }
        }
        running_ = running;
    }
    changed_.notify_all();
}

bool DisplayLink::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

double DisplayLink::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void DisplayLink::loop() {
    using clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    auto next = clock::now();
    while (!ending_) {
        if (!running_) {
            changed_.wait(lock, [this] { return ending_ || running_; });
            next = clock::now();
            continue;
        }
        next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate_));
        // After a late tick the schedule restarts from now, so missed ticks are dropped instead of
        // fired in a burst.
        if (next < clock::now()) {
            next = clock::now();
        }
        if (changed_.wait_until(lock, next, [this] { return ending_ || !running_; })) {
            continue;
        }
        // The callback runs unlocked because the mutex is not recursive: a tick that called
        // set_running or running would otherwise deadlock.
        lock.unlock();
        tick_();
        lock.lock();
    }
}

void FramePacer::refresh(const platform::Window& window) {
    interval = monitor_interval(window);
    if (running && display_link) {
        display_link->set_running(true, window);
    }
}

}  // namespace quova_app_frame
