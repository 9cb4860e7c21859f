/*
 * Checks a worker realtime session from both ends of its planes. AudioHalf builds the block engine
 * over the host side, hands it to the session and keeps the worker side, so a test can read back
 * what a lap wrote. Requests and faults enter through the realtime handle made together with the
 * engine, and show in the status of the next lap.
 */
#include "kavlo/isolation/worker_realtime.h"

#include <gtest/gtest.h>

#include <vector>

#include "kavlo/isolation/live_plane.h"

namespace kavlo_isolation::worker_realtime {
namespace {

namespace rt = kavlo::realtime;
namespace ai = kavlo::audio_input;
using remote::LapStatus;

constexpr std::uint32_t kFrames = 64;

layout::LayoutInputs inputs() {
    layout::LayoutInputs in;
    in.build = layout::BuildIdentity{1, 2, 3, 4};
    in.generation = 3;
    // An audio region holds 16 bytes ahead of the samples and 4 bytes for each of 2 * 64 floats,
    // 528 in all. The lap test sizes its read buffer by the same sum, so change both together.
    in.regions = {layout::RegionShape{2, 16 + 4 * 2 * kFrames}, layout::RegionShape{2, 16 + 4 * 2 * kFrames},
                  layout::RegionShape{2, 24 + 32 * 4}, layout::RegionShape{2, 128 + 1088 * 2}};
    in.sample_format = 1;
    in.max_frames = kFrames;
    in.max_channels = 2;
    return in;
}

struct AudioHalf {
    kavlo_isolation_test::LivePlanes planes = kavlo_isolation_test::make_live_planes(inputs());
    std::optional<WorkerRealtimeSession> session;
    std::optional<rt::RealtimeHandle> handle;

    AudioHalf() {
        remote::RemoteEngineSetup setup;
        setup.capacities.emergency_capacity = 2;
        setup.capacities.max_commands_per_chunk = 2;
        setup.capacities.event_capacity = 2;
        setup.output_channels = {2};
        setup.output_active = {true};
        setup.input_channels = {2};
        setup.input_active = {true};
        setup.frames = kFrames;
        // The host plane moves into the engine here, which leaves a test just the worker plane to
        // look at.
        auto made =
            remote::RemoteBlockEngine::new_typed_with_input_mode_events_and_active_buses(std::move(planes.host), setup);
        handle.emplace(std::move(made->second));
        offband::BusLayout stereo;
        stereo.channel_count = 2;
        stereo.active = true;
        session.emplace(std::move(made->first), std::vector<std::uint64_t>{2}, std::vector<bool>{true},
                        std::vector<offband::BusLayout>{stereo}, kFrames);
    }
};

TEST(WorkerRealtimeSession, ALapWithInputIsCheckedThenPublishedAndAQuiesceStopsPublishing) {
    AudioHalf half;
    // One channel has 63 samples instead of 64, so the call is refused for its frame count.
    std::vector<float> left(kFrames, 0.5F), right(kFrames, -0.5F), short_channel(kFrames - 1);
    const std::span<const float> wrong[] = {left, short_channel};
    const ai::BusInput<float> wrong_bus[] = {{0, wrong}};
    auto refused = half.session->publish_lap_with_input(wrong_bus);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ai::AudioInputError::Kind::FrameCount);

    const std::span<const float> stereo[] = {left, right};
    const ai::BusInput<float> bus[] = {{0, stereo}};
    auto published = half.session->publish_lap_with_input(bus);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->kind, LapStatus::Kind::Done);
    std::vector<std::uint8_t> audio(16 + 4 * 2 * kFrames);
    auto read = half.planes.worker->read(layout::kAudioIn, 1, audio);
    ASSERT_TRUE(std::holds_alternative<plane::ReadReceipt>(read));
    float last = 0.0F;
    // Byte 16 + 4 * 127 = 524 starts the last of the 128 floats, a sample of the right channel, so
    // -0.5 there shows the input was written to its end.
    std::memcpy(&last, audio.data() + 16 + 4 * (2 * kFrames - 1), 4);
    EXPECT_EQ(last, -0.5F);  // the staged input, not silence

    half.handle->request_quiesce();
    EXPECT_EQ(half.session->publish_lap().kind, LapStatus::Kind::Skipped);
    EXPECT_FALSE(half.session->quiesce_acked());
}

TEST(WorkerRealtimeSession, ALatchedFaultIsReturnedUnchangedAndStoppingDisconnectsTheLanes) {
    AudioHalf half;
    half.handle->shared()->latch_fault({rt::RealtimeFault::Kind::DeviceError, 0});
    EXPECT_EQ(half.session->publish_lap(), LapStatus::faulted({rt::RealtimeFault::Kind::DeviceError, 0}));
    // The session is consumed and its engine handed back; the handle outlives it and sees the
    // disconnect.
    auto engine = WorkerRealtimeSession::into_stopped(std::move(*half.session));
    EXPECT_FALSE(half.handle->is_connected());
    EXPECT_EQ(engine.lap_frames(), kFrames);
}

}  // namespace
}  // namespace kavlo_isolation::worker_realtime
