#include "quova/audio/rack_worker.h"

#include <gtest/gtest.h>

#include "quova/audio/rack_install.h"
#include "realtime_fixture.h"

namespace quova_audio_tests {
namespace {

namespace rw = quova_audio::rack_worker;
using quova_audio::effective_clock::AuthoredTempoMap;
using quova_audio::effective_clock::EffectiveClock;
using quova_audio::realtime_events::RealtimeMixState;

// Lap length in frames, also used as the block size unless a test picks its own.
constexpr std::size_t kLap = 256;

// One part's events with its index in the rack. Without a channel the notes keep the channel they
// were written with.
struct Member {
    FramedPartEvents events;
    std::size_t part = 0;
    std::optional<std::uint8_t> channel;
};

rw::PreparedRackEvents prepared(const std::vector<Member>& members, std::uint64_t lap = kLap) {
    std::vector<rw::RackMemberEvents> inner;
    for (const Member& m : members) {
        inner.push_back({m.events, m.part, m.channel});
    }
    auto events = rw::PreparedRackEvents::prepare_inner(inner, lap, rw::kRackLapEventCapacity);
    EXPECT_TRUE(events) << events.error().message();
    return std::move(*events);
}

rw::RackOutputRoute to_return(std::uint64_t id, float gain = 1.0f, float pan = 0.0f) {
    return {rw::OutputBus{0}, rw::RackReturnDestination{id, gain, pan, false, false}};
}

rw::RackOutputRoute to_part(std::uint64_t part) {
    return {rw::OutputBus{0}, rw::MemberPartDestination{part}};
}

// Builds rack 7 with one block per lap. When `session` is given, it receives the session behind
// the voice, through which a test can publish audio laps; the voice owns it, so the pointer is
// good only while the rack holds that voice.
std::unique_ptr<rw::RackWorker> rack_of(RecordingLane& lane, std::vector<Member> members,
                                        std::vector<rw::RackOutputRoute> routes,
                                        ImpulseWorkerSession** session = nullptr, std::uint32_t latency = 0) {
    auto rack = rw::RackWorker::try_new(7, impulse_worker(kLap, latency, session, lane.handle), prepared(members),
                                        std::move(routes), kLap);
    EXPECT_TRUE(rack) << rack.error().error.message();
    return std::move(*rack);
}

EffectiveClock clock120() {
    return EffectiveClock(AuthoredTempoMap::from_tempo_map({}, 960.0), 48000);
}

/// Sends every event due in one span of `chunk` frames starting at `position`, with the stream where the engine is.
void play_span(rw::RackWorker& rack, std::uint64_t position, std::size_t chunk) {
    EffectiveClock clock = clock120();
    rack.send_due_beats(clock, position, position, chunk, clock.beat_at_frame(position + chunk));
}

// Draining empties the lane, so a call returns what was sent since the previous drain. Commands of
// other kinds, such as AllNotesOff, are discarded on the way.
std::vector<rt::command::Event> events_of(RecordingLane& lane) {
    return of_kind<rt::command::Event>(lane.drain());
}

TEST(RackWorkerTest, RefusesBadShapesAndHandsEverythingBack) {
    RecordingLane lane;
    struct Case {
        std::uint64_t rack_id;
        std::size_t block;
        std::uint64_t prepared_lap;
        rw::RackPrepareErrorKind kind;
    };
    // Each row breaks one value and leaves the rest good. In the third, the voice has a lap of 256
    // frames but the events were prepared for 512.
    const Case cases[] = {
        {0, kLap, kLap, rw::RackPrepareErrorKind::ZeroRackId},
        {7, 0, kLap, rw::RackPrepareErrorKind::ZeroBlockSize},
        {7, kLap, 512, rw::RackPrepareErrorKind::LapMismatch},
    };
    for (const Case& c : cases) {
        auto rack = rw::RackWorker::try_new(
            c.rack_id, impulse_worker(kLap, 0, nullptr, lane.handle),
            prepared({{notes_at({{0.0, note_on(60)}}), 0, std::nullopt}}, c.prepared_lap), {to_part(0)}, c.block);
        ASSERT_FALSE(rack);
        EXPECT_EQ(rack.error().error.kind, c.kind);
        // A refusal returns the voice, the events and the routes inside the error, so the caller
        // can reuse them instead of losing what it moved in.
        EXPECT_NE(rack.error().voice, nullptr);
        EXPECT_EQ(rack.error().events.events.size(), 1u);
        EXPECT_EQ(rack.error().routes.size(), 1u);
    }
    // A route to a part that is not a member fails the route check.
    auto stray =
        rw::RackWorker::try_new(7, impulse_worker(kLap, 0, nullptr, lane.handle),
                                prepared({{notes_at({{0.0, note_on(60)}}), 0, std::nullopt}}), {to_part(3)}, kLap);
    ASSERT_FALSE(stray);
    EXPECT_EQ(stray.error().error.kind, rw::RackPrepareErrorKind::NonmemberPart);
}

TEST(RackWorkerTest, CommandBudgetCountsBlocksPerLapAndNotes) {
    RecordingLane lane;
    // A lap of 512 frames with a 128-frame block: 4 blocks, so 64 + 34 + g + min(note-ons, g) + 11 reserved.
    auto events = prepared({{notes_at({{0.0, note_on(60)}, {0.001, note_on(62)}}), 0, std::nullopt}}, 512);
    // Raised by hand to push the rack just over its budget. Both notes are still held, so g is 2
    // and the reserve is 64 + 34 + 2 + 2 + 11 = 113; 400 + 113 = 513, one more than the capacity
    // of 512.
    events.max_lap_events = 400;
    // Has to be read before the events are moved into try_new.
    const std::uint64_t g = events.peak_notes;
    const std::uint64_t reserved = 64 + 34 + g + std::min(events.max_lap_note_ons, g) + 11;
    auto rack =
        rw::RackWorker::try_new(7, impulse_worker(512, 0, nullptr, lane.handle), std::move(events), {to_part(0)}, 128);
    ASSERT_FALSE(rack);
    // The final 512 is the command capacity; it equals the lap length here by coincidence.
    EXPECT_EQ(rack.error().error,
              (rw::RackPrepareError{rw::RackPrepareErrorKind::CommandBudgetExceeded, 400, reserved, 512}));
}

TEST(RackWorkerTest, AlignmentLimitIsWholeLapsOfThePendingLaneLessOne) {
    RecordingLane lane;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60)}, {0.5, note_off(60)}}), 0, std::nullopt}}, {to_part(0)});
    // One block a lap, one note: C = 2 + 16 + 34 + 1 + 1 + 11 = 65; 8192 / 65 = 126 laps, less one.
    EXPECT_EQ(rack->alignment_horizon(), kLap * 125 - 1);
    EXPECT_FALSE(rack->returns_only());
    // The note-off at 0.5 s falls on frame 24,000 at 48 kHz, and the end is one past it.
    EXPECT_EQ(rack->end_frame(), 24001u);
}

TEST(RackWorkerTest, MutedMemberOfReturnsOnlyRackIsGatedOnItsChannel) {
    RecordingLane lane;
    FramedPartEvents first = notes_at({{0.0, note_on(60)}, {0.1, note_on(64)}, {0.3, note_off(64)}});
    FramedPartEvents second = notes_at({{0.0, note_on(48)}});
    // Both members play into the same return, so muting one cannot be done by turning down its
    // audio. It has to be done on the member's MIDI channel, and that is why each has one of its
    // own.
    auto rack = rack_of(lane, {{first, 0, std::uint8_t{2}}, {second, 1, std::uint8_t{5}}}, {to_return(11)});
    ASSERT_TRUE(rack->returns_only());
    RealtimeMixState mix(2);
    rack->update_midi_gate(mix, false, 0);
    play_span(*rack, 0, kLap);
    // The first note of each member is at frame 0; the first member's other events come after this
    // lap.
    EXPECT_EQ(events_of(lane).size(), 2u);

    mix.muted[0] = true;
    rack->update_midi_gate(mix, false, 300);
    // The mask has one bit per MIDI channel, not per part: part 0 plays on channel 2, so bit 2 is
    // set.
    EXPECT_EQ(rack->gated_channels(), 1u << 2);
    auto silenced = events_of(lane);
    // Closing the gate releases the held note and lifts the sustain pedal, since a pedal left down
    // could keep the note ringing. Nothing is sent on channel 5.
    ASSERT_EQ(silenced.size(), 2u);
    const auto& off = std::get<rt::event::NoteOff>(silenced[0].event);
    EXPECT_EQ(off.channel, 2);
    EXPECT_EQ(off.note, 60);
    EXPECT_EQ(silenced[0].frame, 300u);
    const auto& pedal = std::get<rt::event::ControlChange>(silenced[1].event);
    EXPECT_EQ(pedal.channel, 2);
    EXPECT_EQ(pedal.controller, 64);
    EXPECT_EQ(pedal.value, 0);

    // The muted member's later note-on, and the note-off of a note never sent, are withheld.
    play_span(*rack, kLap, 48000);
    // The events at 0.1 s and 0.3 s fall on frames 4,800 and 14,400, inside the span from 256 to
    // 48,256. They were due, so the empty lane is the gate's doing.
    EXPECT_TRUE(events_of(lane).empty());

    mix.muted[0] = false;
    rack->update_midi_gate(mix, false, 0);
    EXPECT_EQ(rack->gated_channels(), 0u);
    // Playback has moved the cursor past all the events, so it is rewound to make the first two
    // due again.
    rack->cursors.event_cursor = 0;
    play_span(*rack, 0, kLap);
    EXPECT_EQ(events_of(lane).size(), 2u);
}

TEST(RackWorkerTest, NoteOnBeforeEarliestSendFrameMovesAndItsNoteOffFollows) {
    RecordingLane lane;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60)}, {0.0, note_off(60)}}), 0, std::nullopt}}, {to_part(0)});
    // No event may be stamped before this frame. Both events are due at frame 0: the note-on moves
    // to 100 and the note-off to 101, one frame later, so the note still starts before it ends.
    rack->cursors.event_floor = 100;
    play_span(*rack, 0, kLap);
    auto sent = events_of(lane);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rt::event::NoteOn>(sent[0].event));
    EXPECT_EQ(sent[0].frame, 100u);
    EXPECT_TRUE(std::holds_alternative<rt::event::NoteOff>(sent[1].event));
    EXPECT_EQ(sent[1].frame, 101u);
}

TEST(RackWorkerTest, EventsAreStampedWhereTheClockReachesTheirBeats) {
    RecordingLane lane;
    auto rack =
        rack_of(lane, {{notes_at({{0.002, note_on(60)}, {0.004, note_on(62)}}), 0, std::nullopt}}, {to_part(0)});
    EffectiveClock clock = clock120();
    // A span of 128 frames from frame 0 on the engine's timeline, played at stream frame 1000.
    rack->send_due_beats(clock, 0, 1000, 128, clock.beat_at_frame(128));
    auto sent = events_of(lane);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame, 1096u);
    EXPECT_EQ(rack->cursors.event_cursor, 1u);
}

TEST(RackWorkerTest, PanicSilencesOncePerFrame) {
    RecordingLane lane;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60, 3)}}), 0, std::nullopt}}, {to_part(0)});
    play_span(*rack, 0, kLap);
    (void)lane.drain();
    rack->panic(500);
    auto first = lane.drain();
    ASSERT_EQ(first.size(), 3u);  // the note-off, sustain off on channel 3, the catch-all
    EXPECT_TRUE(std::holds_alternative<rt::command::AllNotesOff>(first[2]));
    EXPECT_EQ(rt::frame_of(first[2]), 500u);
    // The frame of the last panic is remembered, so repeating it does not flood the lane.
    rack->panic(500);
    EXPECT_TRUE(lane.drain().empty());
    // A later frame counts as a new panic. The note was already released, which leaves the pedal
    // reset and the catch-all.
    rack->panic(600);
    EXPECT_EQ(lane.drain().size(), 2u);  // nothing sounds now
}

TEST(RackWorkerTest, FullLaneFallsBackToCatchAllAndCountsDrops) {
    // Four command slots and one emergency slot: room for the two note-ons below, and quickly
    // filled afterwards.
    auto lanes = std::make_shared<rt::CommandLanes>(4, 1);
    auto handle = rt::RealtimeHandle::create(lanes, std::make_shared<rt::SharedRealtimeState>(), 48000.0);
    auto rack = rw::RackWorker::try_new(
        7, impulse_worker(kLap, 0, nullptr, handle),
        prepared({{notes_at({{0.0, note_on(60)}, {0.0, note_on(62)}}), 0, std::nullopt}}), {to_part(0)}, kLap);
    ASSERT_TRUE(rack);
    play_span(**rack, 0, kLap);
    EXPECT_EQ((*rack)->cursors.refused_commands, 0u);
    // Both the command lane and the emergency lane are full: the two note-offs, two pedal and two controller
    // resets and the catch-all are all refused, and still attempted.
    while (handle.send(rt::command::AllNotesOff{0})) {
    }
    // The mask asks for channels 0 and 1 to be reset. Two notes were held but none of their
    // note-offs got through, so the count is 0 and the last field reports the catch-all. Refused
    // commands add up as 2 + 2 + 2 + 1 = 7.
    rw::RerouteRelease release = (*rack)->release_for_reroute(0b11);
    EXPECT_EQ(release, (rw::RerouteRelease{0, 0b11, true}));
    EXPECT_EQ((*rack)->cursors.refused_commands, 7u);
    // Both lanes are emptied so that the next release has room to send; its empty result then
    // cannot be put down to a full lane.
    while (lanes->emergency.try_pop()) {
    }
    while (lanes->commands.try_pop()) {
    }
    // The notes were cleared all the same: nothing is left to silence.
    EXPECT_EQ((*rack)->release_for_reroute(0), (rw::RerouteRelease{0, 0, false}));
}

TEST(RackWorkerTest, ReleaseForRerouteStampsAfterTheExtraDelay) {
    RecordingLane lane;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60, 1)}}), 0, std::uint8_t{1}}}, {to_part(0)});
    play_span(*rack, 0, kLap);
    (void)lane.drain();
    rack->cursors.stream_cursor = 1000;
    // Makes the retained delay 40 frames longer than the rack's own latency. Only that excess is
    // added to the stream cursor, so the release is stamped 1000 + 40 = 1040.
    rack->cursors.retained_peer_delay = rack->latency() + 40;
    rw::RerouteRelease release = rack->release_for_reroute(1u << 1);
    EXPECT_EQ(release, (rw::RerouteRelease{1, 1u << 1, false}));
    auto sent = events_of(lane);
    // In order: the note-off, sustain off, then controller 123, which is MIDI's All Notes Off for
    // one channel.
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& e : sent) {
        EXPECT_EQ(e.frame, 1040u);
    }
    EXPECT_EQ(std::get<rt::event::ControlChange>(sent[1].event).controller, 64);
    EXPECT_EQ(std::get<rt::event::ControlChange>(sent[2].event).controller, 123);
}

TEST(RackWorkerTest, MixAppliesBalanceGainAndPartPeaks) {
    RecordingLane lane;
    ImpulseWorkerSession* session = nullptr;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60)}}), 0, std::nullopt}}, {to_part(0)}, &session);
    play_span(*rack, 0, kLap);
    // The steps depend on each other: the session publishes a lap, the voice collects it, and the
    // window is extracted from what was collected. Mixing reads that window.
    session->publish_lap();
    rack->voice().collect(std::chrono::nanoseconds(0));
    rack->extract_window(0, kLap);
    RealtimeMixState mix(2);
    mix.gains[0] = 0.5f;
    mix.pans[0] = 0.5f;
    std::vector<float> left(kLap), right(kLap);
    std::vector<std::pair<float, float>> peaks(2);
    rack->mix_window(kLap, mix, false, left, right, peaks);
    // The impulse is 1.0 and the gain halves both sides. A pan of 0.5 to the right also scales the
    // left by 1 - 0.5, giving 0.25, and leaves the right at 0.5.
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    EXPECT_FLOAT_EQ(right[0], 0.5f);
    EXPECT_FLOAT_EQ(peaks[0].first, 0.25f);
    EXPECT_FLOAT_EQ(peaks[0].second, 0.5f);
    // Pan -1 silences the right side; a solo elsewhere silences the route.
    mix.pans[0] = -1.0f;
    // Cleared so that the 0.5 from the previous mix cannot be mistaken for this one's result.
    std::ranges::fill(right, 0.0f);
    rack->mix_window(kLap, mix, false, left, right, peaks);
    EXPECT_FLOAT_EQ(right[0], 0.0f);
    mix.soloed[1] = true;
    std::ranges::fill(left, 0.0f);
    rack->mix_window(kLap, mix, true, left, right, peaks);
    // Checked on the left because pan -1 has already silenced the right. Without the solo this
    // sample would be 0.5.
    EXPECT_FLOAT_EQ(left[0], 0.0f);
}

TEST(RackWorkerTest, CommandStateTravelsWithTheVoiceToTheNextRack) {
    RecordingLane lane;
    auto rack = rack_of(lane, {{notes_at({{0.0, note_on(60)}}), 0, std::nullopt}}, {to_part(0)});
    // Three distinct values, so that a mix-up between fields would show in the next rack.
    rack->cursors.stream_cursor = 4096;
    rack->cursors.event_floor = 5000;
    rack->cursors.retained_peer_delay = 9999;
    rack->panic(5000);
    (void)lane.drain();
    // Takes the rack apart and keeps its voice, with the command state attached for the rack that
    // adopts it.
    auto voice = rw::RackWorker::into_voice(std::move(rack));
    ASSERT_TRUE(voice->carried_commands);
    auto next = rw::RackWorker::try_new(
        8, std::move(voice), prepared({{notes_at({{0.0, note_on(62)}}), 0, std::nullopt}}), {to_part(0)}, kLap);
    ASSERT_TRUE(next);
    // The new rack has taken the state over, so none is left on the voice to be picked up a second
    // time.
    EXPECT_FALSE((*next)->voice().carried_commands);
    EXPECT_EQ((*next)->cursors.stream_cursor, 4096u);
    EXPECT_EQ((*next)->cursors.event_floor, 5000u);
    EXPECT_EQ((*next)->cursors.retained_peer_delay, 9999u);
    // The latch came along: the same panic is not sent again.
    (*next)->panic(100);
    EXPECT_TRUE(lane.drain().empty());
}

TEST(RackWorkerTest, InstallBuilderBuildsTheWorker) {
    RecordingLane lane;
    RackWorkerRequest request{7,
                              impulse_worker(kLap, 0, nullptr, lane.handle),
                              prepared({{notes_at({{0.0, note_on(60)}}), 0, std::nullopt}}),
                              {{0, 0, std::nullopt}},
                              {to_part(0)},
                              kLap};
    // The request owns the voice and is moved in. This is the same builder that the engine tests
    // below pass to prepare_rack_install.
    auto rack = build_rack_worker(std::move(request));
    ASSERT_TRUE(rack);
    EXPECT_EQ((*rack)->rack_id(), 7u);
    EXPECT_EQ((*rack)->subchunk_frames(), kLap);
}

// Plays one onset twice, as prerendered audio in part 0 and as a note through a delayed rack in
// part 1, and requires both to come out of the engine on the same frame.
TEST(RackWorkerTest, ARackWithLatencyLandsOnThePrerenderedFrameInTheEngine) {
    constexpr std::uint32_t kPluginLatency = 100;
    constexpr std::uint64_t kOnset = 1000;
    std::vector<float> impulse(48000 * 2, 0.0f);
    // Interleaved stereo, so frame 1000 is samples 2000 and 2001.
    impulse[kOnset * 2] = 1.0f;
    impulse[kOnset * 2 + 1] = 1.0f;
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(impulse));
    sources.emplace_back(SilentSource{});
    std::vector<FramedPartEvents> events = {FramedPartEvents{},
                                            notes_at({{static_cast<double>(kOnset) / 48000.0, note_on(60)}})};
    auto core = RealtimeStemCore::create(std::move(sources), events, core_config(2, 48000));
    ASSERT_TRUE(core) << core.error();
    RealtimeStemCore& engine = **core;
    std::vector<float> out(kLap * 2);
    std::vector<std::pair<float, float>> peaks(2);
    // The lap is reported and one callback run with playback off before the preparation context is
    // taken below.
    engine.observe_device_lap(kLap);
    (void)engine.process(out, false, peaks, 1.0f);

    RecordingLane lane;
    ImpulseWorkerSession* session = nullptr;
    std::vector<RackInstallMember> members = {{1, 0, std::nullopt}};
    std::vector<rw::RackOutputRoute> routes = {to_part(1)};
    auto prepared =
        prepare_rack_install(engine.rack_preparation_context(), events, 4, members, routes,
                             impulse_worker(kLap, kPluginLatency, &session, lane.handle), build_rack_worker);
    ASSERT_TRUE(prepared) << prepared.error().error.message();
    ASSERT_TRUE(engine.install_prepared_rack(std::make_unique<PreparedRackInstall>(std::move(*prepared))));
    // The prerendered part on the left only, the rack's part on the right only.
    engine.apply(quova_audio::command::SetPartPan{.pan = -1.0f, .part = 0});
    engine.apply(quova_audio::command::SetPartPan{.pan = 1.0f, .part = 1});
    std::vector<std::uint64_t> left;
    std::vector<std::uint64_t> right;
    // Twelve laps are 3,072 frames, well past the onset at 1000, which leaves time for a repeated
    // window to show up as a second hit.
    for (int lap = 0; lap < 12; ++lap) {
        // Read before process(), so that start + f is the position of output frame f.
        const std::uint64_t start = engine.position();
        engine.observe_device_lap(kLap);
        (void)engine.process(out, true, peaks, 1.0f);
        for (std::size_t f = 0; f < kLap; ++f) {
            if (out[f * 2] > 0.5f) {
                left.push_back(start + f);
            }
            if (out[f * 2 + 1] > 0.5f) {
                right.push_back(start + f);
            }
        }
    }
    // Shows that audio was really collected from the worker session during the run.
    ASSERT_GT(session->collections, 0);
    ASSERT_EQ(left.size(), 1u);
    // Once the rack has played out it is silent, not a repeat of its last window.
    ASSERT_EQ(right.size(), 1u);
    // Compared with each other and not with frame 1000: what matters is that the two parts stay
    // aligned, wherever the engine places them.
    EXPECT_EQ(left[0], right[0]);
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

}  // namespace
}  // namespace quova_audio_tests

#include <chrono>
#include <thread>

#include "quova/audio/worker_voice_open.h"
#include "test_synth.h"

namespace quova_audio_tests {
namespace {

/// The test instrument that sounds each MIDI channel on a bus of its own (bus 1 + channel) besides its mix.
std::filesystem::path multi_bundle() {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestMulti.vst3";
}

TEST(RackWorkerProcess, EachMemberHearsItsOwnBusOfTheWorkersInstrument) {
    WithWorkerExecutable worker;
    auto module = kavlo::module::Module::open(multi_bundle());
    ASSERT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    auto opened = quova_audio::worker_voice::open_identity_worker_voice_for_class(
        multi_bundle(), kavlo::factory::first_processing_class(classes)->class_id, std::nullopt, 48000, kLap,
        std::nullopt, {120.0, 4, 4});
    ASSERT_TRUE(opened) << opened.error();

    // The first part plays from 0.1 s to 0.3 s, the second from 0.5 s to 0.7 s, each on a channel of its own.
    std::vector<FramedPartEvents> events = {notes_at({{0.1, note_on(60)}, {0.3, note_off(60)}}),
                                            notes_at({{0.5, note_on(67)}, {0.7, note_off(67)}})};
    // Neither part has audio of its own, so whatever is heard comes from the rack.
    std::vector<PartSource> sources;
    sources.emplace_back(SilentSource{});
    sources.emplace_back(SilentSource{});
    auto core = RealtimeStemCore::create(std::move(sources), events, core_config(2, 48000));
    ASSERT_TRUE(core) << core.error();
    RealtimeStemCore& engine = **core;
    std::vector<float> out(kLap * 2);
    std::vector<std::pair<float, float>> peaks(2);
    engine.observe_device_lap(kLap);
    (void)engine.process(out, false, peaks, 1.0f);

    // Members play on channels 0 and 1, which this instrument sounds on buses 1 and 2. The routes
    // below must follow that pairing, or a part would carry the other's notes.
    std::vector<RackInstallMember> members = {{0, 0, std::uint8_t{0}}, {1, 0, std::uint8_t{1}}};
    std::vector<rw::RackOutputRoute> routes = {{rw::OutputBus{1}, rw::MemberPartDestination{0}},
                                               {rw::OutputBus{2}, rw::MemberPartDestination{1}}};
    auto prepared = prepare_rack_install(engine.rack_preparation_context(), events, 3, members, routes,
                                         std::move(opened->voice), build_rack_worker);
    ASSERT_TRUE(prepared) << prepared.error().error.message();
    ASSERT_TRUE(engine.install_prepared_rack(std::make_unique<PreparedRackInstall>(std::move(*prepared))));
    // Hard left and hard right keep the two parts apart in one stereo output, so each can be
    // judged by its side.
    engine.apply(quova_audio::command::SetPartPan{.pan = -1.0f, .part = 0});
    engine.apply(quova_audio::command::SetPartPan{.pan = 1.0f, .part = 1});

    // The loudest sample of each side in each tenth of a second.
    std::array<std::pair<float, float>, 10> tenths{};
    while (engine.position() < 48'000) {
        const std::uint64_t start = engine.position();
        engine.observe_device_lap(kLap);
        (void)engine.process(out, true, peaks, 1.0f);
        // A lap can straddle the end of the second, because 48,000 is not a multiple of 256.
        // Without the second bound, frame 48,000 would index tenth 10 of an array that ends at 9.
        for (std::size_t f = 0; f < kLap && start + f < 48'000; ++f) {
            auto& [left, right] = tenths[(start + f) / 4800];
            left = std::max(left, std::abs(out[f * 2]));
            right = std::max(right, std::abs(out[f * 2 + 1]));
        }
        // A callback's time apart, so that the worker answers its laps.
        std::this_thread::sleep_for(std::chrono::microseconds(5'333));
    }
    // Each note sounds on its own side only. It ends a lap past its release, inside the tenth after it, which a
    // worker answering late on a loaded machine may leave silent: those tenths are not judged.
    for (std::size_t tenth = 0; tenth < tenths.size(); ++tenth) {
        if (tenth != 3) {
            // Comparing two booleans checks both directions: above 0.05 in tenths 1 and 2, where
            // the note is held, and not above it in the other judged tenths.
            EXPECT_EQ(tenths[tenth].first > 0.05f, tenth == 1 || tenth == 2) << tenth;
        }
        if (tenth != 7) {
            EXPECT_EQ(tenths[tenth].second > 0.05f, tenth == 5 || tenth == 6) << tenth;
        }
    }
}

#endif

}  // namespace
}  // namespace quova_audio_tests
