/*
 * Exercises merging the events of several rack members into one stream for a shared worker. The
 * merge orders events by frame, gives notes ids that are unique while they sound, rewrites
 * channels to each member's route and measures how many events one lap of the loop can hold.
 * prepare_offline() works without a lap, while prepare_inner() takes one and enforces capacities.
 * Most tests use a 1 Hz clock, so that frames can be read directly as seconds.
 */
#include "quova/audio/rack_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace quova_audio::rack_worker;
using quova_audio::event_body::EventBody;
using quova_audio::event_body::EventKind;
using quova_audio::realtime_events::FramedNote;
using quova_audio::realtime_events::FramedPartEvents;
using quova_audio::realtime_events::TimedEvent;

// An id of -1 means that the note carries none of its own, so the merge has to assign one.
EventBody on(std::uint8_t key, std::uint8_t channel = 0, std::int32_t id = -1) {
    return {EventKind::NoteOn, channel, key, 100, id, {}};
}
EventBody off(std::uint8_t key, std::uint8_t channel = 0, std::int32_t id = -1) {
    return {EventKind::NoteOff, channel, key, 0, id, {}};
}

/// Events at frames of a 1 Hz clock, so that seconds are frames.
FramedPartEvents at_frames(std::vector<std::pair<std::uint64_t, EventBody>> events) {
    std::vector<TimedEvent> timed;
    for (const auto& [frame, body] : events) {
        // The third value is the beat, a hundredth of the frame; the tempo override test depends
        // on that ratio.
        timed.push_back({body, static_cast<double>(frame), static_cast<double>(frame) / 100.0});
    }
    return FramedPartEvents::from_timed(timed, 1);
}

std::vector<std::int32_t> ids(const PreparedRackEvents& prepared) {
    std::vector<std::int32_t> out;
    for (const FramedNote& n : prepared.events) {
        out.push_back(n.body.note_id);
    }
    return out;
}

TEST(RackEvents, MembersPlayingTheSamePitchGetTheirOwnIdsAndReleaseTheirOwn) {
    std::vector<RackMemberEvents> members = {
        {at_frames({{0, on(60)}, {20, off(60)}}), 3, std::nullopt},
        {at_frames({{10, on(60)}, {30, off(60)}}), 5, std::nullopt},
    };
    auto prepared = PreparedRackEvents::prepare_offline(members);
    ASSERT_TRUE(prepared) << prepared.error().message();
    // In merged order the strikes at 0 and 10 take ids 1 and 2, and the releases at 20 and 30 get
    // the same two back. Both members play key 60, so matching by key alone could release the
    // other member's note.
    EXPECT_EQ(ids(*prepared), (std::vector<std::int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(prepared->member_parts, (std::vector<std::size_t>{3, 5}));
    EXPECT_EQ(prepared->peak_notes, 2u);
    // Offline preparation has no lap, which shows here as zero.
    EXPECT_EQ(prepared->lap_frames, 0u);
    // The end is one past the last event's frame, 30 + 1.
    EXPECT_EQ(prepared->end_frame(), 31u);
}

TEST(RackEvents, AFreedIdIsReusedSmallestFirst) {
    std::vector<RackMemberEvents> members = {{at_frames({{0, on(60)},
                                                         {1, on(62)},
                                                         {2, on(64)},
                                                         {3, off(60)},
                                                         {4, on(67)},
                                                         {5, off(62)},
                                                         {5, off(64)},
                                                         {5, off(67)}}),
                                              0, std::nullopt}};
    auto prepared = PreparedRackEvents::prepare_offline(members);
    ASSERT_TRUE(prepared);
    // Keys 60, 62 and 64 take ids 1, 2 and 3. Releasing 60 frees id 1, which key 67 then takes, so
    // the final releases of 62, 64 and 67 carry 2, 3 and 1. No more than three notes sound at
    // once, although four are played.
    EXPECT_EQ(ids(*prepared), (std::vector<std::int32_t>{1, 2, 3, 1, 1, 2, 3, 1}));
    EXPECT_EQ(prepared->peak_notes, 3u);
}

TEST(RackEvents, ChannelsFollowEachMembersRoute) {
    EventBody program{EventKind::ProgramChange, 9, 5, 0, -1, {}};
    std::vector<RackMemberEvents> members = {
        {at_frames({{0, on(60, 2)}, {0, program}, {1, off(60, 2)}}), 0, std::uint8_t{4}},
        {at_frames({{0, on(62, 3)}, {1, off(62, 3)}}), 1, std::nullopt},
        {at_frames({{0, on(64, 0)}, {1, off(64, 0)}}), 2, std::uint8_t{4}},
    };
    auto prepared = PreparedRackEvents::prepare_offline(members);
    ASSERT_TRUE(prepared);
    std::vector<std::uint8_t> channels;
    for (const FramedNote& n : prepared->events) {
        channels.push_back(n.body.channel);
    }
    // At frame 0 the order is member 0's strike on its routed channel 4, its program change still
    // on channel 9, member 1's strike on its own channel 3, and member 2's strike on 4. The three
    // releases follow in member order. The route thus moves notes but not the program change.
    EXPECT_EQ(channels, (std::vector<std::uint8_t>{4, 9, 3, 4, 4, 3, 4}));
    // Members 0 and 2 share channel 4; the first of them is its owner.
    EXPECT_EQ(prepared->channel_plan->channel_owner[4], 0u);
    EXPECT_EQ(prepared->channel_plan->member_channels, (std::vector<std::optional<std::uint8_t>>{4, std::nullopt, 4}));
    // Only channel 3 is kept from a member without a route. The full mask adds routed channel 4,
    // while the program change's channel 9 appears in neither.
    EXPECT_EQ(prepared->channel_plan->preserved_channel_mask, 1u << 3);
    EXPECT_EQ(prepared->channel_mask, (1u << 3) | (1u << 4));
}

TEST(RackEvents, RefusesStreamsTheWorkerCannotPlay) {
    struct Case {
        const char* text;
        std::vector<RackMemberEvents> members;
        std::optional<std::uint64_t> lap;
    };
    std::vector<std::pair<std::uint64_t, EventBody>> crowd;
    // 452 controller events at a single frame, one more than a lap may hold.
    for (int i = 0; i < 452; ++i) {
        crowd.push_back({0, {EventKind::ControlChange, 0, 1, static_cast<std::uint8_t>(i % 128), -1, {}}});
    }
    std::vector<std::pair<std::uint64_t, EventBody>> chord;
    // 257 strikes that are never released, each with its own id so that none counts as a reused
    // one. They are 100 frames apart, so with a lap of 100 the note capacity is exceeded and not
    // the event capacity.
    for (std::int32_t i = 0; i < 257; ++i) {
        chord.push_back({static_cast<std::uint64_t>(i) * 100, on(60, 0, i + 1)});
    }
    std::vector<Case> cases;
    cases.push_back({"rack has no members", {}, 512});
    cases.push_back({"rack block size must be nonzero", {{at_frames({}), 0, std::nullopt}}, 0});
    cases.push_back(
        {"rack repeats member part 2", {{at_frames({}), 2, std::nullopt}, {at_frames({}), 2, std::uint8_t{1}}}, 512});
    cases.push_back(
        {"part 4 note-off has no matching note-on for note 61", {{at_frames({{0, off(61)}}), 4, std::nullopt}}, 512});
    // Id 7 is still sounding when the second strike asks for it; the different key makes no
    // difference.
    cases.push_back({"part 1 reuses active note id 7",
                     {{at_frames({{0, on(60, 0, 7)}, {1, on(62, 0, 7)}}), 1, std::nullopt}},
                     512});
    // Pressure aimed at a note needs that note to be sounding, and nothing has started id 9.
    cases.push_back({"part 1 per-note event has no active note id 9",
                     {{at_frames({{0, {EventKind::PolyPressure, 0, 60, 10, 9, {}}}}), 1, std::nullopt}},
                     512});
    cases.push_back(
        {"rack needs 452 events in one block but capacity is 451", {{at_frames(crowd), 0, std::nullopt}}, 512});
    cases.push_back(
        {"rack needs 257 simultaneous notes but capacity is 256", {{at_frames(chord), 0, std::nullopt}}, 100});
    for (const Case& c : cases) {
        auto prepared = PreparedRackEvents::prepare_inner(c.members, c.lap, kRackLapEventCapacity);
        ASSERT_FALSE(prepared) << c.text;
        EXPECT_EQ(prepared.error().message(), c.text);
    }
    // Offline there is no note capacity.
    std::vector<RackMemberEvents> many = {{at_frames(chord), 0, std::nullopt}};
    // The same 257 notes that failed above are accepted here.
    EXPECT_TRUE(PreparedRackEvents::prepare_offline(many));
}

TEST(RackEvents, TheLapWindowWrapsAroundTheLoop) {
    auto frames = [](std::vector<std::uint64_t> at) {
        std::vector<FramedNote> notes;
        for (std::uint64_t f : at) {
            notes.push_back({on(60), f, 0.0});
        }
        return notes;
    };
    auto all = [](const FramedNote&) { return true; };
    // Frame 1000 is the last of the loop, so a window of 100 from there wraps round to frame 0 and
    // counts both events. With a third event at 500 the answer stays 2, since that one is out of
    // reach from either.
    EXPECT_EQ(max_events_in_circular_window(frames({0, 1000}), 100, all), 2u);
    EXPECT_EQ(max_events_in_circular_window(frames({0, 10, 20}), 100, all), 3u);
    EXPECT_EQ(max_events_in_circular_window(frames({0, 500, 1000}), 100, all), 2u);
    // An empty stream gives zero, with no last event to wrap around.
    EXPECT_EQ(max_events_in_circular_window(frames({}), 100, all), 0u);

    std::vector<RackMemberEvents> members = {
        {at_frames({{0, on(60)}, {10, off(60)}, {1000, on(62)}, {1010, off(62)}}), 0, std::nullopt}};
    auto prepared = PreparedRackEvents::prepare_inner(members, 100, kRackLapEventCapacity);
    ASSERT_TRUE(prepared);
    // From frame 1000 the window reaches past the loop's end to the opening note and its release.
    EXPECT_EQ(prepared->max_lap_events, 4u);
    EXPECT_EQ(prepared->max_lap_note_ons, 2u);
    // Each budget is twice its lap maximum: 2 x 4 events and 2 x 2 strikes.
    EXPECT_EQ(prepared->score_event_budget, 8u);
    EXPECT_EQ(prepared->note_on_budget, 4u);
}

TEST(RackEvents, ATempoOverrideCanOnlyTightenTheBudgets) {
    std::vector<RackMemberEvents> members = {
        {at_frames({{0, on(60)}, {100, off(60)}, {200, on(62)}, {300, off(62)}}), 0, std::nullopt}};
    // Events 100 frames apart cannot share a lap of 50, except where the loop wraps from 300 to 0.
    auto prepared = PreparedRackEvents::prepare_inner(members, 50, kRackLapEventCapacity);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->max_lap_events, 2u);  // the last release and, wrapped, the first note
    // Beats are frames / 100; at 4 beats a second a 50-frame lap at 100 Hz spans two beats.
    ASSERT_TRUE(prepared->tighten_for_effective_clock(50, 100, kRackLapEventCapacity, 4.0));
    // A window of two beats from beat 2 holds the strike there, the release at beat 3 and,
    // wrapped, the opening strike: three events, two of them strikes. Measured in frames the
    // maximum was two, so the stricter count replaces it.
    EXPECT_EQ(prepared->max_lap_events, 3u);
    EXPECT_EQ(prepared->max_lap_note_ons, 2u);
    EXPECT_EQ(prepared->score_event_budget, 6u);
    // Zero, negative, infinite and NaN densities give no usable window and share one message.
    for (double density : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        auto refused = prepared->tighten_for_effective_clock(50, 100, kRackLapEventCapacity, density);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "rack effective-clock density must be finite and positive");
    }
    // An empty stream ends at 0, not at one past an event that does not exist.
    EXPECT_EQ(PreparedRackEvents{}.end_frame(), 0u);
}

}  // namespace
