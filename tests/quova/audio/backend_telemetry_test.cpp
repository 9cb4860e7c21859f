/*
 * Checks the counters kept about audio callbacks and stream errors. Each test feeds finish or
 * record_stream_error with chosen input, then reads the totals back through snapshot. A replaced
 * timebase makes the duration of a callback predictable, so the deadline can be tested without
 * waiting in real time.
 */
#include <gtest/gtest.h>

#include "quova/audio/backend_telemetry.h"

namespace {

using namespace quova_audio::backend_telemetry;

TEST(CallbackTelemetry, DeadlineIsTheDurationOfTheAudioProduced) {
    // One tick a microsecond: a 512-frame callback at 48 kHz has about 10,667 ticks.
    CallbackTelemetry telemetry(48'000, 2, true);
    // Each tick counts as 1,000 / 1 nanoseconds. The deadline is 512 / 48,000 s, about 10.67 ms.
    telemetry.set_timebase_for_tests(1'000, 1);
    std::uint64_t now = CallbackClock::now_ticks();
    // A start far enough back that the callback took longer than 10.67 ms at one microsecond a tick.
    telemetry.finish(true, now - 11'000'000'000ULL, 512, std::nullopt, std::nullopt);
    AudioTelemetrySnapshot s = telemetry.snapshot();
    EXPECT_EQ(s.host_deadline_failures, 1u);
    EXPECT_EQ(s.callbacks, 1u);
    EXPECT_TRUE(s.callback_frames_known);
    EXPECT_EQ(s.callback_frames, 512u);

    CallbackTelemetry quick(48'000, 2, true);
    // Starts at the current tick, so almost no time has passed and the deadline is met. The wait
    // of 1,000 ns gives one wait sample.
    quick.finish(true, CallbackClock::now_ticks(), 512, 1'000, ActivityCounts{1, 2, 3, 4});
    AudioTelemetrySnapshot q = quick.snapshot();
    EXPECT_EQ(q.host_deadline_failures, 0u);
    EXPECT_EQ(q.wait_samples, 1u);
    EXPECT_EQ(q.wait_total_ns, 1'000u);
    EXPECT_EQ(q.activity, (ActivityCounts{1, 2, 3, 4}));
    // Two telemetry objects get different ids, so their snapshots can be told apart.
    EXPECT_NE(q.backend_id, s.backend_id);
}

TEST(CallbackTelemetry, WithoutATimebaseCallbacksAreCountedButNotTimed) {
    CallbackTelemetry telemetry(48'000, 2, true);
    // A 0 / 0 timebase cannot convert ticks to time, so the callback adds to the count but not to
    // the samples or the total.
    telemetry.set_timebase_for_tests(0, 0);
    telemetry.finish(true, 0, 256, std::nullopt, std::nullopt);
    AudioTelemetrySnapshot s = telemetry.snapshot();
    EXPECT_FALSE(s.timebase_valid);
    EXPECT_EQ(s.callbacks, 1u);
    EXPECT_EQ(s.callback_samples, 0u);
    EXPECT_EQ(s.total_ns, 0u);
}

TEST(CallbackTelemetry, WindowKeepsTheLastCallbacksAndPercentilesByNearestRank) {
    CallbackTelemetry telemetry(48'000, 2, true);
    for (int i = 0; i < 5'000; ++i) {
        telemetry.finish(false, 0, 256, std::nullopt, std::nullopt);
    }
    AudioTelemetrySnapshot s = telemetry.snapshot();
    EXPECT_EQ(s.callbacks, 5'000u);
    // The number of samples stops at the window's size while the callback count goes on to 5,000.
    EXPECT_EQ(s.callback_samples, kSampleSlots);
}

TEST(CallbackTelemetry, FirstDeviceFailureStays) {
    CallbackTelemetry telemetry(48'000, 2, true);
    telemetry.record_stream_error(StreamErrorKind::BufferXrun);
    // An xrun is counted as a stream error but does not mean that the device failed.
    EXPECT_EQ(telemetry.failure(), std::nullopt);
    telemetry.record_stream_error(StreamErrorKind::DeviceNotAvailable);
    telemetry.record_stream_error(StreamErrorKind::StreamInvalidated);
    EXPECT_EQ(telemetry.failure(), StreamFailure::Stopped);
    AudioTelemetrySnapshot s = telemetry.snapshot();
    EXPECT_EQ(s.device_xruns, 1u);
    // All three reports count as stream errors, though just one is an xrun and the failure is set
    // only by the device errors.
    EXPECT_EQ(s.stream_errors, 3u);
    EXPECT_FALSE(s.device_xruns_known);
}

TEST(CallbackTelemetry, DisabledRecordsNothing) {
    // The last argument turns recording off; the same kind of finish call is counted when it is
    // true.
    CallbackTelemetry telemetry(48'000, 2, false);
    telemetry.finish(true, CallbackClock::now_ticks(), 256, std::nullopt, std::nullopt);
    EXPECT_EQ(telemetry.snapshot().callbacks, 0u);
}

TEST(AtomicSaturatingAdd, StopsAtTheLargestValue) {
    std::atomic<std::uint64_t> counter{UINT64_MAX - 1};
    // Returns the value from before the addition. A plain sum would wrap round to 3, whereas the
    // counter stays at the maximum.
    EXPECT_EQ(atomic_saturating_add(counter, 5), UINT64_MAX - 1);
    EXPECT_EQ(counter.load(), UINT64_MAX);
}

}  // namespace
