/*
 * Exercises preparing a rack for installation: the members' events are merged, checked against the
 * engine's context and handed with the voice to a builder that makes the worker. build_recording
 * is that builder here, and its rack keeps the merged events so the tests can read them back. A
 * refusal at any of the tested checks must return the voice along with the error.
 */
#include "quova/audio/rack_install.h"

#include <gtest/gtest.h>

#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_audio_tests;
namespace rw = quova_audio::rack_worker;

// Only the lap varies. The block size stays at 256, so context(512) describes a device whose lap
// no longer matches the worker.
RackPreparationContext context(std::uint64_t lap = 256) {
    RackPreparationContext c;
    c.core_id = 42;
    c.lap_frames = lap;
    c.block_frames = 256;
    c.total_frames = 48'000;
    c.channels = 2;
    c.effective_clock_density = 4.0;
    c.sample_rate = 48'000;
    return c;
}

/// Builds a recording rack from the request, keeping its merged events.
base::Result<std::unique_ptr<rw::RackWorker>, RackInstallPreparationRefusal> build_recording(RackWorkerRequest r) {
    rw::RackWorkerParts parts;
    parts.rack_id = r.rack_id;
    for (const RackInstallMember& m : r.members) {
        parts.members.push_back(m.part);
    }
    for (const rw::RackOutputRoute& route : r.routes) {
        parts.routes.push_back({route.output, route.destination});
    }
    std::vector<quova_audio::realtime_events::TimedEvent> timed;
    for (const auto& note : r.events.events) {
        // Frames are divided by 48,000 to give seconds and converted back at the same rate below,
        // so the recorded events keep their positions.
        timed.push_back({note.body, static_cast<double>(note.frame) / 48'000.0, note.beat});
    }
    parts.events = FramedPartEvents::from_timed(timed, 48'000);
    parts.subchunk_frames = r.block_frames;
    parts.alignment_horizon = 1'000'000;
    // The request is taken by value, so its voice can be moved on into the worker's parts.
    parts.voice = std::move(r.voice);
    return std::unique_ptr<rw::RackWorker>(std::make_unique<RecordingRack>(std::move(parts)));
}

TEST(RackInstall, MergesTheMembersAndBuildsTheWorkerForThatEngine) {
    std::vector<FramedPartEvents> events = {notes_at({{0.0, note_on(60, 2)}, {0.5, note_off(60, 2)}}),
                                            notes_at({{0.25, note_on(64)}, {0.75, note_off(64)}})};
    // Member 0 is routed to channel 1 and member 1 has no route. The first number is the part,
    // which also picks the member's entry in `events`.
    std::vector<RackInstallMember> members = {{0, 0, std::uint8_t{1}}, {1, 0, std::nullopt}};
    std::vector<rw::RackOutputRoute> routes = {{rw::OutputBus{0}, rw::MemberPartDestination{0}}};
    auto prepared =
        prepare_rack_install(context(), events, 9, members, routes, impulse_worker(256, 0), build_recording);
    ASSERT_TRUE(prepared) << prepared.error().error.message();
    EXPECT_EQ(prepared->core_id, 42u);
    ASSERT_EQ(prepared->worker->events().size(), 4u);
    // The strike was written on channel 2 and arrives on the routed channel 1.
    EXPECT_EQ(prepared->worker->events().notes()[0].body.channel, 1);
    // The second event is member 1's strike at 0.25 s. Member 0's note sounds until 0.5 s and
    // holds id 1, so this one gets 2.
    EXPECT_EQ(prepared->worker->events().notes()[1].body.note_id, 2);
    EXPECT_EQ(prepared->worker->rack_id(), 9u);
}

TEST(RackInstall, ARefusalHandsTheWorkerBack) {
    struct Case {
        const char* text;
        RackPreparationContext context;
        std::vector<RackInstallMember> members;
        std::vector<FramedPartEvents> events;
    };
    RackPreparationContext short_loop = context();
    // With no total length, the loop is as long as its events reach. Both lie at frame 0, which
    // makes a period of one frame, less than the lap of 256.
    short_loop.total_frames = 0;
    RackPreparationContext no_density = context();
    no_density.effective_clock_density = 0.0;
    // Each case has one defect, so the message shows which check refused it. Part 3 does not exist
    // because `events` has a single entry.
    const std::vector<Case> cases = {
        {"rack worker opened for 256 frames but the device now reports 512", context(512), {{0, 0, {}}}, {{}}},
        {"rack member part 3 does not exist in the realtime core", context(), {{0, 0, {}}, {3, 0, {}}}, {{}}},
        {"part 0 note-off has no matching note-on for note 60",
         context(),
         {{0, 0, {}}},
         {notes_at({{0.0, note_off(60)}})}},
        {"rack effective-clock density must be finite and positive", no_density, {{0, 0, {}}}, {{}}},
        {"rack loop period 1 is shorter than the worker lap 256",
         short_loop,
         {{0, 0, {}}},
         {FramedPartEvents::from_timed(
             std::vector<quova_audio::realtime_events::TimedEvent>{{note_on(60), 0.0, 0.0}, {note_off(60), 0.0, 0.0}},
             48'000)}},
    };
    for (const Case& c : cases) {
        auto prepared =
            prepare_rack_install(c.context, c.events, 9, c.members, {}, impulse_worker(256, 0), build_recording);
        ASSERT_FALSE(prepared) << c.text;
        EXPECT_EQ(prepared.error().error.message(), c.text);
        // The voice was moved into the call, so the refusal is the caller's only way to get it
        // back and use it again.
        EXPECT_NE(prepared.error().voice, nullptr) << c.text;
    }
}

}  // namespace
