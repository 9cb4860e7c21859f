// Every output stream measures its own callbacks: how long each took against the time its audio lasts, how often
// that deadline was missed, the stream errors the output layer reported, how long real-time playback waited for
// plug-in workers, and the worker activity of the last callback. The callback writes atomics and one ring slot
// (no lock, no allocation); the UI thread reads a snapshot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/audio/output.h"

namespace quova_audio::backend_telemetry {

inline constexpr std::size_t kSampleSlots = 2048;

/// What went wrong with a stream, as the output layer tells it.
using platform_audio::StreamErrorKind;

/// The first device-level failure of a stream.
enum class StreamFailure : std::uint8_t { Stopped = 1, DeviceChanged = 2 };

/// The host clock's ticks to nanoseconds: ns = ticks × numerator ÷ denominator; (0, 0) when unavailable.
struct CallbackClock {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    CallbackClock();
    [[nodiscard]] bool valid() const { return numerator != 0 && denominator != 0; }
    /// Now, in host ticks.
    [[nodiscard]] static std::uint64_t now_ticks();
};

/// The real-time core's worker activity of one callback.
struct ActivityCounts {
    std::uint32_t awaited_laps = 0;
    std::uint32_t pending_sources = 0;
    std::uint32_t pending_workers = 0;
    std::uint32_t tail_sources = 0;
    friend bool operator==(const ActivityCounts&, const ActivityCounts&) = default;
};

struct CallbackSampleSlot {
    std::atomic<std::uint64_t> sequence{0};  // 0: empty or being written
    std::atomic<std::uint64_t> duration_ticks{0};
    std::atomic<std::uint64_t> wait_ticks{0};
    std::atomic<std::uint32_t> frames{0};
    std::atomic<std::uint32_t> has_wait{0};

    /// Single writer: the sequence goes to 0 first and to its new value last, so a reader never takes half a slot.
    void write(std::uint64_t sequence, std::uint64_t duration, std::uint64_t wait, std::uint32_t frames, bool has_wait);
};

struct AudioTelemetrySnapshot {
    std::uint64_t backend_id = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint32_t callback_frames = 0;
    bool callback_frames_known = false;
    bool timebase_valid = false;

    std::uint64_t callbacks = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t max_ns = 0;
    double average_load = 0.0;  // time taken ÷ time of the audio produced

    std::uint64_t callback_samples = 0;  // callbacks in the recent window
    std::uint64_t p50_ns = 0;
    std::uint64_t p95_ns = 0;
    std::uint64_t p99_ns = 0;
    double p99_load = 0.0;
    double max_load = 0.0;

    std::uint64_t wait_samples = 0;
    std::uint64_t wait_p50_ns = 0;
    std::uint64_t wait_p95_ns = 0;
    std::uint64_t wait_p99_ns = 0;
    std::uint64_t wait_max_ns = 0;
    std::uint64_t wait_total_ns = 0;

    std::uint64_t host_deadline_failures = 0;
    std::uint64_t device_xruns = 0;
    std::uint64_t stream_errors = 0;
    bool device_xruns_known = false;  // always: the count is kept but not trusted, shown as "n/a"

    ActivityCounts activity;
    bool release_build = false;
};

/// Adds with saturation at the largest value; returns the previous value.
std::uint64_t atomic_saturating_add(std::atomic<std::uint64_t>& counter, std::uint64_t amount);

class CallbackTelemetry {
  public:
    CallbackTelemetry(std::uint32_t sample_rate, std::uint16_t channels, bool enabled);

    /// The frames per callback the opened stream reports; 0 is ignored.
    void set_configured_frames(std::uint64_t frames);
    /// From the stream's error callback.
    void record_stream_error(StreamErrorKind kind);
    /// At the end of every callback.
    void finish(bool started, std::uint64_t start_ticks, std::uint64_t frames, std::optional<std::uint64_t> wait_ticks,
                std::optional<ActivityCounts> activity);
    /// Stores the worker activity outside a callback, as when the real-time engine is taken away.
    void set_activity(const ActivityCounts& activity);
    /// On the UI thread; allocates its working lists there.
    [[nodiscard]] AudioTelemetrySnapshot snapshot() const;

    [[nodiscard]] std::uint64_t backend_id() const { return backend_id_; }
    [[nodiscard]] std::uint64_t callbacks() const { return callbacks_.load(std::memory_order_acquire); }
    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] bool timebase_usable() const { return clock_.valid(); }
    [[nodiscard]] std::optional<StreamFailure> failure() const;

    /// A telemetry with another host timebase, for checks of the arithmetic.
    void set_timebase_for_tests(std::uint32_t numerator, std::uint32_t denominator);

  private:
    std::unique_ptr<std::array<CallbackSampleSlot, kSampleSlots>> slots_;
    std::uint64_t backend_id_ = 0;
    CallbackClock clock_;
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<std::uint64_t> total_ticks_{0};
    std::atomic<std::uint64_t> total_frames_{0};
    std::atomic<std::uint64_t> max_ticks_{0};
    std::atomic<std::uint64_t> wait_total_ticks_{0};
    std::atomic<std::uint64_t> wait_max_ticks_{0};
    std::atomic<std::uint64_t> host_deadline_failures_{0};
    std::atomic<std::uint64_t> device_xruns_{0};
    std::atomic<std::uint64_t> stream_errors_{0};
    std::uint32_t sample_rate_ = 0;
    std::atomic<std::uint32_t> configured_frames_{0};
    std::array<std::atomic<std::uint32_t>, 4> activity_{};
    std::uint16_t channels_ = 0;
    std::atomic<std::uint8_t> failure_{0};
    bool enabled_ = true;
};

}  // namespace quova_audio::backend_telemetry
