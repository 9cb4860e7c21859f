// When frames are drawn. While something moves (playback, a settling seek, a streaming assistant reply) a tick
// timer at the monitor's rate, at most 120 Hz, asks for a frame on every tick; otherwise it is paused and the
// loop sleeps until a timer of whole monitor frames or an event.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {
class Window;
}

namespace quova_app_frame {

using Nanos = std::chrono::nanoseconds;

/// One frame of the window's monitor: its refresh rate in millihertz when it lies in 1 to 1000 Hz, else 60 Hz.
[[nodiscard]] Nanos monitor_interval(const platform::Window& window);
[[nodiscard]] Nanos interval_of_rate(std::optional<std::int64_t> millihertz);
/// The whole number of frames nearest to 100 ms (100 ms for a zero interval).
[[nodiscard]] Nanos whole_frames(Nanos interval);
/// The fixed rate of the tick timer for a display of `fps` frames a second: divided down to at most 120 Hz.
[[nodiscard]] double fixed_tick_rate(double fps);
/// The refresh rate of the window's display in frames a second, when it reports one.
[[nodiscard]] std::optional<double> display_rate(const platform::Window& window);
/// Whether QUOVA_DEBUG_FRAME_PACER is present; read once.
[[nodiscard]] bool debug_enabled();

/// Stands for the display link: a named thread that calls its callback at a fixed rate while running.
class DisplayLink {
  public:
    /// Created paused.
    explicit DisplayLink(std::function<void()> tick);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    /// Running at the window's display rate divided down to at most 120 Hz, or paused.
    void set_running(bool running, const platform::Window& window);
    [[nodiscard]] bool running() const;
    [[nodiscard]] double rate() const;

  private:
    void loop();
    std::function<void()> tick_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool ending_ = false;
    double rate_ = 60;
    std::thread thread_;
};

struct FramePacer {
    Nanos interval{16'666'667};
    std::unique_ptr<DisplayLink> display_link;
    bool running = false;

    /// Recomputes the interval; a running link follows the (possibly new) display's rate.
    void refresh(const platform::Window& window);
};

}  // namespace quova_app_frame
