/*
 * Gathers timing from audio callbacks into saturating lifetime totals and a ring of recent
 * samples, then turns both into nanosecond figures on request. finish() draws a number from
 * callbacks_, adds to the totals and publishes one ring slot under that number; snapshot() copies
 * the slots that held still while being read, sorts them and picks percentiles. Durations stay in
 * raw clock ticks until snapshot() converts them, so clock_ must not change while either runs. The
 * totals and maxima span the whole life of the object, the percentiles only what the ring still
 * holds.
 */
#include "quova/audio/backend_telemetry.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace quova_audio::backend_telemetry {

namespace {

// The marker keeps pedantic builds from warning about the non-standard 128-bit type, which holds
// products that would overflow 64 bits.
__extension__ using u128 = unsigned __int128;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> next_backend_id{0};

// The first id is 0. At the top of the range the counter stays put instead of wrapping, so low ids
// are not handed out again.
std::uint64_t take_backend_id() {
    return atomic_saturating_add(next_backend_id, 1);
}

void atomic_max(std::atomic<std::uint64_t>& target, std::uint64_t value) {
    std::uint64_t current = target.load(std::memory_order_acquire);
    // A failed exchange reloads current, so the loop ends as soon as another thread has stored
    // something at least as large. An equal value writes nothing.
    while (value > current && !target.compare_exchange_weak(current, value, std::memory_order_seq_cst)) {
    }
}

std::uint64_t saturate(u128 value) {
    return value > kMax ? kMax : static_cast<std::uint64_t>(value);
}

// Expects ascending input and returns a real sample, never an interpolated one. The rank is size ×
// percent ÷ 100 rounded up, then made zero-based: 4 samples at 50 give (200 + 99) / 100 = 2, so
// index 1.
std::uint64_t nearest_rank(const std::vector<std::uint64_t>& sorted, std::uint64_t percent) {
    if (sorted.empty()) {
        return 0;
    }
    u128 product = u128{sorted.size()} * percent;
    std::uint64_t ceiling = saturate((product + 99) / 100);
    // Percent 0 gives rank 0, which would underflow on the subtraction; the min keeps a percent
    // above 100 on the last sample.
    std::size_t index = ceiling == 0 ? 0 : std::min<std::size_t>(sorted.size() - 1, ceiling - 1);
    return sorted[index];
}

// Same ranking for load ratios; with 10 samples, percent 95 gives (950 + 99) / 100 = 10, so index
// 9, the largest.
double nearest_rank(const std::vector<double>& sorted, std::uint64_t percent) {
    if (sorted.empty()) {
        return 0.0;
    }
    u128 product = u128{sorted.size()} * percent;
    std::uint64_t ceiling = saturate((product + 99) / 100);
    std::size_t index = ceiling == 0 ? 0 : std::min<std::size_t>(sorted.size() - 1, ceiling - 1);
    return sorted[index];
}

#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

}  // namespace

// The host clock is the monotonic clock in nanoseconds: one tick is one nanosecond.
CallbackClock::CallbackClock() {
    timespec resolution{};
    // If the clock cannot be queried, both parts stay 0 and valid() turns all timing off.
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
        numerator = 1;
        denominator = 1;
    }
}

std::uint64_t CallbackClock::now_ticks() {
    timespec now{};
    // The clock counts from an arbitrary point, so only differences between two readings mean
    // anything.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

void CallbackSampleSlot::write(std::uint64_t new_sequence, std::uint64_t duration, std::uint64_t wait,
                               std::uint32_t frame_count, bool waited) {
    // Each store is a release paired with the reader's acquire loads: a reader that picks up a new
    // field also sees this 0 or a later sequence, so its second look at the sequence differs and
    // it drops the sample.
    sequence.store(0, std::memory_order_release);
    duration_ticks.store(duration, std::memory_order_release);
    wait_ticks.store(wait, std::memory_order_release);
    frames.store(frame_count, std::memory_order_release);
    has_wait.store(waited ? 1 : 0, std::memory_order_release);
    sequence.store(new_sequence, std::memory_order_release);
}

std::uint64_t atomic_saturating_add(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
    std::uint64_t current = counter.load(std::memory_order_acquire);
    while (true) {
        // Compares with the room left rather than the sum, which could wrap: at kMax - 3, adding 5
        // exceeds the 3 left and stores kMax.
        std::uint64_t next = amount > kMax - current ? kMax : current + amount;
        if (counter.compare_exchange_weak(current, next, std::memory_order_seq_cst)) {
            return current;
        }
    }
}

// The ring is allocated here with every sequence at 0, meaning empty, so finish() never needs the
// heap. An id is used up even when measuring is disabled.
CallbackTelemetry::CallbackTelemetry(std::uint32_t sample_rate, std::uint16_t channels, bool enabled)
    : slots_(std::make_unique<std::array<CallbackSampleSlot, kSampleSlots>>()),
      backend_id_(take_backend_id()),
      sample_rate_(sample_rate),
      channels_(channels),
      enabled_(enabled) {}

// The clock fields are plain integers, so call this before other threads use the object. A 0 in
// either part makes the timebase invalid.
void CallbackTelemetry::set_timebase_for_tests(std::uint32_t numerator, std::uint32_t denominator) {
    clock_.numerator = numerator;
    clock_.denominator = denominator;
}

// Only a fallback: snapshot() reports this value until the ring offers a real callback's frame
// count. Larger values are held to 32 bits.
void CallbackTelemetry::set_configured_frames(std::uint64_t frames) {
    if (frames != 0) {
        configured_frames_.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX)));
    }
}

// Counts even when enabled_ is false, since failure() has to work without measuring. An xrun
// raises both its own counter and the general one.
void CallbackTelemetry::record_stream_error(StreamErrorKind kind) {
    if (kind == StreamErrorKind::BufferXrun) {
        atomic_saturating_add(device_xruns_, 1);
    }
    atomic_saturating_add(stream_errors_, 1);
    // The exchange succeeds only while failure_ is still 0, so the first failure sticks and later
    // ones of either kind leave it alone.
    std::uint8_t none = 0;
    switch (kind) {
        case StreamErrorKind::DeviceNotAvailable:
        case StreamErrorKind::HostUnavailable:
            failure_.compare_exchange_strong(none, static_cast<std::uint8_t>(StreamFailure::Stopped));
            break;
        case StreamErrorKind::StreamInvalidated:
            failure_.compare_exchange_strong(none, static_cast<std::uint8_t>(StreamFailure::DeviceChanged));
            break;
        case StreamErrorKind::BufferXrun:
        case StreamErrorKind::Other:
            break;
    }
}

std::optional<StreamFailure> CallbackTelemetry::failure() const {
    std::uint8_t value = failure_.load(std::memory_order_acquire);
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<StreamFailure>(value);
}

void CallbackTelemetry::finish(bool started, std::uint64_t start_ticks, std::uint64_t frames,
                               std::optional<std::uint64_t> wait_ticks, std::optional<ActivityCounts> activity) {
    if (!enabled_) {
        return;
    }
    bool timed = started && clock_.valid();
    std::uint64_t duration = 0;
    if (timed) {
        std::uint64_t now = CallbackClock::now_ticks();
        // A start reading at or after now yields 0 instead of a huge wrapped difference.
        duration = now > start_ticks ? now - start_ticks : 0;
    }
    // The previous count serves as this callback's number, and callbacks that could not be timed
    // are counted too.
    std::uint64_t seq = atomic_saturating_add(callbacks_, 1);
    // With the counter full, seq + 1 would wrap to 0, the mark of an empty slot, so recording
    // stops here.
    if (seq == kMax) {
        return;
    }
    auto frames32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
    if (timed) {
        atomic_saturating_add(total_ticks_, duration);
        atomic_saturating_add(total_frames_, frames32);
        atomic_max(max_ticks_, duration);
        if (sample_rate_ != 0 && frames32 != 0) {
            // Compares time taken with audio length by cross-multiplying, which avoids rounding
            // from division. At 48000 Hz, 480 frames last 10,000,000 ns: with a 1/1 timebase,
            // 10,000,001 ticks give 480,000,048,000 against 480,000,000,000 and count as a miss,
            // while exactly 10,000,000 do not. The largest possible product still fits in 128
            // bits.
            u128 taken = u128{duration} * clock_.numerator * sample_rate_;
            u128 budget = u128{clock_.denominator} * frames32 * 1'000'000'000ULL;
            if (taken > budget) {
                atomic_saturating_add(host_deadline_failures_, 1);
            }
        }
    }
    if (wait_ticks) {
        atomic_saturating_add(wait_total_ticks_, *wait_ticks);
        atomic_max(wait_max_ticks_, *wait_ticks);
    }
    // Without counts the previous activity stays. The index order here must match set_activity()
    // and the list snapshot() builds.
    if (activity) {
        activity_[0].store(activity->awaited_laps);
        activity_[1].store(activity->pending_sources);
        activity_[2].store(activity->pending_workers);
        activity_[3].store(activity->tail_sources);
    }
    (*slots_)[seq % kSampleSlots].write(seq + 1, duration, wait_ticks.value_or(0), frames32, wait_ticks.has_value());
}

void CallbackTelemetry::set_activity(const ActivityCounts& activity) {
    activity_[0].store(activity.awaited_laps);
    activity_[1].store(activity.pending_sources);
    activity_[2].store(activity.pending_workers);
    activity_[3].store(activity.tail_sources);
}

AudioTelemetrySnapshot CallbackTelemetry::snapshot() const {
    AudioTelemetrySnapshot s;
    s.timebase_valid = clock_.valid();
    auto to_ns = [this](std::uint64_t ticks) {
        // Multiplies before dividing to keep precision: at 125/3, 24 ticks become 1000 ns. The max
        // avoids dividing by zero when the timebase is unavailable.
        return saturate(u128{ticks} * clock_.numerator / std::max<std::uint32_t>(clock_.denominator, 1));
    };

    struct Sample {
        std::uint64_t sequence, duration, wait;
        std::uint32_t frames;
        bool has_wait;
    };
    std::vector<Sample> samples;
    samples.reserve(kSampleSlots);
    for (const CallbackSampleSlot& slot : *slots_) {
        std::uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence == 0) {
            continue;
        }
        Sample sample{sequence, slot.duration_ticks.load(std::memory_order_acquire),
                      slot.wait_ticks.load(std::memory_order_acquire), slot.frames.load(std::memory_order_acquire),
                      slot.has_wait.load(std::memory_order_acquire) != 0};
        // A changed sequence means the slot was rewritten during the copy, so the mixed sample is
        // left out.
        if (slot.sequence.load(std::memory_order_acquire) == sequence) {
            samples.push_back(sample);
        }
    }
    // Once the ring has wrapped, slot position no longer tells age, so the newest sample is found
    // by sequence.
    auto latest = std::ranges::max_element(samples, {}, &Sample::sequence);
    if (latest != samples.end()) {
        s.callback_frames = latest->frames;
        s.callback_frames_known = true;
    } else {
        s.callback_frames = configured_frames_.load(std::memory_order_acquire);
        s.callback_frames_known = s.callback_frames != 0;
    }

    std::vector<std::uint64_t> durations;
    std::vector<std::uint64_t> waits;
    std::vector<double> loads;
    // Without a usable timebase the three lists stay empty and every percentile reads 0.
    if (s.timebase_valid) {
        for (const Sample& sample : samples) {
            std::uint64_t ns = to_ns(sample.duration);
            durations.push_back(ns);
            if (sample.has_wait) {
                waits.push_back(to_ns(sample.wait));
            }
            if (sample.frames != 0 && sample_rate_ != 0) {
                std::uint64_t buffer_ns = std::uint64_t{sample.frames} * 1'000'000'000ULL / sample_rate_;
                // A sample rate above a billion times the frame count rounds the buffer length to
                // 0, which must not become a divisor.
                if (buffer_ns >= 1) {
                    loads.push_back(static_cast<double>(ns) / static_cast<double>(buffer_ns));
                }
            }
        }
    }
    std::ranges::sort(durations);
    std::ranges::sort(waits);
    std::ranges::sort(loads);
    s.callback_samples = durations.size();
    s.p50_ns = nearest_rank(durations, 50);
    s.p95_ns = nearest_rank(durations, 95);
    s.p99_ns = nearest_rank(durations, 99);
    s.p99_load = nearest_rank(loads, 99);
    s.max_load = loads.empty() ? 0.0 : loads.back();
    s.wait_samples = waits.size();
    s.wait_p50_ns = nearest_rank(waits, 50);
    s.wait_p95_ns = nearest_rank(waits, 95);
    s.wait_p99_ns = nearest_rank(waits, 99);

    s.callbacks = callbacks_.load(std::memory_order_acquire);
    s.max_ns = to_ns(max_ticks_.load(std::memory_order_acquire));
    s.total_ns = to_ns(total_ticks_.load(std::memory_order_acquire));
    s.wait_max_ns = to_ns(wait_max_ticks_.load(std::memory_order_acquire));
    s.wait_total_ns = to_ns(wait_total_ticks_.load(std::memory_order_acquire));
    // Only timed callbacks add to total_ticks_ and total_frames_, so both sides of this ratio
    // cover the same callbacks.
    if (sample_rate_ != 0) {
        std::uint64_t audio_ns =
            saturate(u128{total_frames_.load(std::memory_order_acquire)} * 1'000'000'000ULL / sample_rate_);
        if (audio_ns != 0) {
            s.average_load = static_cast<double>(s.total_ns) / static_cast<double>(audio_ns);
        }
    }
    s.host_deadline_failures = host_deadline_failures_.load(std::memory_order_acquire);
    s.device_xruns = device_xruns_.load(std::memory_order_acquire);
    s.stream_errors = stream_errors_.load(std::memory_order_acquire);
    s.device_xruns_known = false;
    s.activity = {activity_[0].load(), activity_[1].load(), activity_[2].load(), activity_[3].load()};
    s.backend_id = backend_id_;
    s.sample_rate = sample_rate_;
    s.channels = channels_;
    s.release_build = kReleaseBuild;
    return s;
}

}  // namespace quova_audio::backend_telemetry
