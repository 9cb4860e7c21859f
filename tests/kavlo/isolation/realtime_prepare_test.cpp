/*
 * Covers two steps of preparing a realtime session: deciding whether bus layouts fit a channel
 * ceiling, and building the host's engine from the buses a worker reports. The engine test keeps
 * the worker's end of the shared planes so that it can read back what a published lap really
 * contains.
 */
#include "kavlo/isolation/realtime_prepare.h"

#include <gtest/gtest.h>

#include <vector>

#include "kavlo/isolation/live_plane.h"

namespace kavlo_isolation::session {
namespace {

using protocol::RealtimeInputMode;

// Makes one active bus per number; an empty list gives no buses at all, which differs from one bus
// with zero channels.
std::vector<offband::BusLayout> buses(std::initializer_list<std::uint32_t> channels) {
    std::vector<offband::BusLayout> out;
    for (std::uint32_t n : channels) {
        offband::BusLayout bus;
        bus.channel_count = n;
        bus.active = true;
        out.push_back(bus);
    }
    return out;
}

TEST(RealtimeBusCeiling, OutputsMustCarryAudioAndNoSideMayExceedTheCeiling) {
    struct Case {
        const char* name;
        std::vector<offband::BusLayout> outputs, inputs;
        RealtimeInputMode mode;
        bool fits;
    };
    const Case cases[] = {
        {"no output channels", buses({}), buses({}), RealtimeInputMode::PlaneInput, false},
        {"an empty output bus", buses({0}), buses({}), RealtimeInputMode::PlaneInput, false},
        {"outputs at the ceiling", buses({2, 2}), buses({4}), RealtimeInputMode::PlaneInput, true},
        {"outputs above the ceiling", buses({4, 1}), buses({}), RealtimeInputMode::PlaneInput, false},
        {"inputs above the ceiling", buses({2}), buses({3, 2}), RealtimeInputMode::PlaneInput, false},
        {"input without plane input", buses({2}), buses({1}), RealtimeInputMode::NoPlaneInput, false},
        {"no input without plane input", buses({2}), buses({0}), RealtimeInputMode::NoPlaneInput, true},
    };
    for (const Case& c : cases) {
        // The ceiling of 4 applies to the sum over a side, not to a single bus: outputs 2 + 2 fit,
        // while 4 + 1 = 5 do not.
        EXPECT_EQ(realtime_buses_fit(c.outputs, c.inputs, c.mode, 4), c.fits) << c.name;
    }
}

TEST(RealtimeEngineFromBuses, TheEngineTakesTheWorkersBusesAndTheSessionsLapLength) {
    layout::LayoutInputs in;
    in.build = layout::BuildIdentity{1, 2, 3, 4};
    in.generation = 7;
    // The audio shapes are sized by hand from the limits set below, 2 channels and 64 frames,
    // giving 16 + 4 * 2 * 64 = 528 bytes. Change those limits and these sizes together.
    in.regions = {layout::RegionShape{2, 16 + 4 * 2 * 64}, layout::RegionShape{2, 16 + 4 * 2 * 64},
                  layout::RegionShape{2, 24 + 32 * 192}, layout::RegionShape{2, 128 + 1088 * 256}};
    in.sample_format = 1;
    in.max_frames = 64;
    in.max_channels = 2;
    auto planes = kavlo_isolation_test::make_live_planes(in);

    RealtimePrepareConfig config;
    config.max_block_frames = 64;
    config.sample_rate = 44100.0;
    auto outputs = buses({1, 1});
    // An inactive bus keeps its place and its channel count; only its active flag turns false.
    outputs[1].active = false;
    std::vector<offband::BusLayout> events = buses({16});
    auto [engine, handle] = build_remote_engine_typed_with_input_mode(std::move(planes.host), config, outputs, {},
                                                                      RealtimeInputMode::NoPlaneInput, 1, events);
    EXPECT_EQ(engine.lap_frames(), 64u);
    EXPECT_EQ(std::vector(engine.output_channels().begin(), engine.output_channels().end()),
              (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(engine.output_active(), (std::vector<bool>{true, false}));
    EXPECT_EQ(handle.sample_rate(), 44100.0);
    // Counts event buses, not their channels: the single bus of 16 channels counts as one.
    EXPECT_EQ(handle.event_input_buses(), 1u);
    // Without plane input a lap publishes only its commands.
    EXPECT_EQ(engine.publish_lap().kind, remote::LapStatus::Kind::Done);
    // Must hold the largest payload read here; the command region has 24 + 32 * 192 = 6168 bytes.
    std::vector<std::uint8_t> scratch(8192);
    EXPECT_TRUE(std::holds_alternative<plane::NotYetAvailable>(planes.worker->read(layout::kAudioIn, 1, scratch)));
    EXPECT_TRUE(std::holds_alternative<plane::ReadReceipt>(planes.worker->read(layout::kCommands, 1, scratch)));
}

}  // namespace
}  // namespace kavlo_isolation::session
