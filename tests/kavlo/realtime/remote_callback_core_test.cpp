// The callback core over a source that renders lap by lap elsewhere, with a source whose answers a test chooses.
#include "kavlo/realtime/remote_callback_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavlo::realtime {
namespace {

using namespace std::chrono_literals;

/// A split source: every collected lap holds the value of its channel's number plus one.
struct FakeRemote {
    // The test and the core reach the same state through this pointer, so a test can raise a
    // quiesce or read a fault after the source has been moved into the core.
    std::shared_ptr<SharedRealtimeState> state = std::make_shared<SharedRealtimeState>();
    // A stereo bus followed by a mono bus: the flat output channels are 0 and 1 for the first, 2
    // for the second.
    std::vector<std::uint64_t> channels{2, 1};
    std::vector<bool> active{true, false};
    std::uint32_t frames = 64;
    std::vector<std::vector<float>> decoded;
    std::optional<RealtimeFault> collect_fault;
    int stops = 0;
    int collections = 0;

    FakeRemote() {
        // Channel 2 holds 3.0 although its bus is inactive, so a core that copied it by mistake
        // would show up in the output.
        for (int c = 0; c < 3; ++c) {
            decoded.emplace_back(frames, static_cast<float>(c + 1));
        }
    }
    [[nodiscard]] const std::shared_ptr<SharedRealtimeState>& shared() const { return state; }
    void empty_emitted_ring() {}
    std::optional<RealtimeFault> end_processing() {
        ++stops;
        return std::nullopt;
    }
    [[nodiscard]] std::uint32_t lap_frames() const { return frames; }
    [[nodiscard]] std::span<const std::uint64_t> output_channels() const { return channels; }
    [[nodiscard]] const std::vector<bool>& output_active() const { return active; }
    std::optional<RealtimeFault> collect_lap(std::chrono::nanoseconds) {
        ++collections;
        return collect_fault;
    }
    [[nodiscard]] std::span<const float> decoded_output(std::size_t channel) const { return decoded[channel]; }
};

struct Planar {
    std::vector<std::vector<float>> samples;
    std::vector<std::span<float>> spans;
    // The 9.0 fill differs from both silence and the lap values, so a zero found later was really
    // written by the core.
    Planar(std::size_t channels, std::size_t frames) : samples(channels, std::vector<float>(frames, 9.0F)) {
        spans.assign(samples.begin(), samples.end());
    }
};

TEST(RemoteCallbackCore, ALapIsCopiedBusByBusWithInactiveBusesSilent) {
    auto core = RemoteCallbackCore<FakeRemote>::new_planar(FakeRemote{});
    Planar out(3, 64);
    EXPECT_EQ(core.collect_planar(out.spans, 1ms), 64u);
    EXPECT_EQ(out.samples[0][5], 1.0F);
    EXPECT_EQ(out.samples[1][5], 2.0F);
    EXPECT_EQ(out.samples[2][5], 0.0F);  // the inactive bus
    EXPECT_TRUE(core.begun());
}

TEST(RemoteCallbackCore, ACallbackOfAnotherLengthLatchesAConversionFailure) {
    auto core = RemoteCallbackCore<FakeRemote>::new_planar(FakeRemote{});
    // The source's lap is 64 frames, so a callback of 32 cannot take it whole.
    Planar out(3, 32);
    EXPECT_EQ(core.collect_planar(out.spans, 1ms), 0u);
    EXPECT_EQ(core.source().state->latched_fault(), (RealtimeFault{RealtimeFault::Kind::ConversionFailed, 0}));
    Planar right(3, 64);
    EXPECT_EQ(core.collect_planar(right.spans, 1ms), 0u);
    // The latched fault holds even for buffers of the right length: the core silences them and
    // returns 0 without asking the source for a lap.
    EXPECT_EQ(core.source().collections, 0);
    EXPECT_EQ(right.samples[0][0], 0.0F);
}

TEST(RemoteCallbackCore, AQuiesceRunsTheStopSequenceOnceAndAFaultedLapIsSilence) {
    auto core = RemoteCallbackCore<FakeRemote>::new_planar(FakeRemote{});
    Planar out(3, 64);
    // The test plays the control side by storing 1; the core answers with 2 once end_processing
    // has run.
    core.source().state->quiesce.store(1);
    EXPECT_EQ(core.collect_planar(out.spans, 1ms), 0u);
    EXPECT_EQ(core.source().stops, 1);
    EXPECT_EQ(core.source().state->quiesce.load(), 2);
    // With the state at 2 the core goes on returning 0 frames, but the stop sequence is not
    // repeated.
    EXPECT_EQ(core.collect_planar(out.spans, 1ms), 0u);
    EXPECT_EQ(core.source().stops, 1);

    auto faulted = RemoteCallbackCore<FakeRemote>::new_planar(FakeRemote{});
    // The fault comes out of collect_lap itself, so this callback does reach the source, then
    // gives silence and is counted as a silent callback.
    faulted.source().collect_fault = RealtimeFault{RealtimeFault::Kind::DeviceError, 0};
    EXPECT_EQ(faulted.collect_planar(out.spans, 1ms), 0u);
    EXPECT_EQ(out.samples[0][0], 0.0F);
    EXPECT_EQ(faulted.source().state->silent_callbacks.load(), 1u);
}

}  // namespace
}  // namespace kavlo::realtime
