/*
 * Drives the realtime stem core one device callback at a time and checks its construction,
 * timeline, mix, commands, worker handover, metronome and effects. Scripted sources stand in for
 * instruments: a recording lane captures what the core sends to a hosted voice, while constant
 * levels and single impulses make the output predictable by arithmetic. Commands are applied
 * between callbacks, and a test then runs blocks and reads samples, facts or drained commands.
 * Draining empties the lane, so a test drains before the step it wants to observe. Frame numbers
 * in the expectations assume 48,000 frames per second.
 */
#include "quova/audio/realtime_stems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quova/audio/effect_fixture.h"
#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_audio_tests;
using quova_audio::command::EngineCommand;
namespace command = quova_audio::command;

// Reports a failed create as a non-fatal failure, because the fatal gtest assertions need a
// function that returns void. The caller then receives a null pointer in place of a core.
std::unique_ptr<RealtimeStemCore> build(std::vector<PartSource> sources, std::vector<FramedPartEvents> events,
                                        RealtimeCoreConfig config = core_config()) {
    auto core = RealtimeStemCore::create(std::move(sources), std::move(events), std::move(config));
    // The conditional matters on success too: an expected value has no error to read while it
    // holds a core.
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error());
    return core ? std::move(*core) : nullptr;
}

// Pushes the source in by move, since a braced vector initializer would copy its elements. The
// caller gives up ownership of the source.
std::vector<PartSource> one(PartSource source) {
    std::vector<PartSource> sources;
    sources.push_back(std::move(source));
    return sources;
}

/// Runs one callback of `frames` stereo frames.
std::vector<float> run(RealtimeStemCore& core, std::size_t frames, bool playing = true, float gain = 1.0f,
                       RealtimeProcessFacts* facts = nullptr) {
    // Prefilling with -9 makes any sample the core fails to write stand out, since the levels used
    // in these tests stay far from it.
    std::vector<float> out(frames * core.channels(), -9.0f);
    std::vector<std::pair<float, float>> peaks(core.part_count());
    // The lap is announced before process, with the same frame count, so the core knows the device
    // block size when it renders. Tests that call process directly keep this order whenever sound
    // is expected.
    core.observe_device_lap(frames);
    RealtimeProcessFacts f = core.process(out, playing, peaks, gain);
    if (facts != nullptr) {
        *facts = f;
    }
    return out;
}

// Each refusal is compared as full text, which makes the wording and the zero-based part indexes
// part of the contract.
TEST(RealtimeCoreConstruction, RefusesBadGeometryAndMismatchedPartsWithTheirTexts) {
    struct Case {
        std::size_t max_block, channels;
        std::uint32_t rate;
        const char* message;
    };
    // The rows also fix the order of the checks. The first has all three values zero and must
    // report max_block, the second must report channels ahead of the zero rate. In the last, 2^40
    // times 2^30 is 2^70 samples, more than a 64-bit size can hold, so the product has to be
    // checked before anything is allocated.
    for (const Case& c : std::initializer_list<Case>{
             {0, 0, 0, "invalid realtime geometry: max_block must be positive"},
             {256, 0, 0, "invalid realtime geometry: channels must be positive"},
             {256, 2, 0, "invalid realtime geometry: sample_rate must be positive"},
             {std::size_t{1} << 40, std::size_t{1} << 30, 48000,
              "invalid realtime geometry: max_block/channel scratch size is not representable"},
         }) {
        RealtimeCoreConfig config = core_config();
        config.max_block = c.max_block;
        config.channels = c.channels;
        config.sample_rate = c.rate;
        auto core = RealtimeStemCore::create({}, {}, config);
        ASSERT_FALSE(core.has_value());
        EXPECT_EQ(core.error(), c.message);
    }
    std::vector<PartSource> three;
    for (int i = 0; i < 3; ++i) {
        three.emplace_back(SilentSource{});
    }
    // Three sources against two event lists: parts are paired by index, so unequal counts leave a
    // source without a score and are refused.
    auto mismatched =
        RealtimeStemCore::create(std::move(three), {FramedPartEvents{}, FramedPartEvents{}}, core_config());
    EXPECT_EQ(mismatched.error(), "3 sources for 2 parts");

    RecordingLane lane;
    std::vector<PartSource> five;
    for (int i = 0; i < 4; ++i) {
        five.emplace_back(SilentSource{});
    }
    // The mono voice goes last so that its index, 4, appears in the message and proves that the
    // sources before it were accepted.
    five.push_back(in_process_voice(lane, 0.0f, 1));
    auto mono = RealtimeStemCore::create(std::move(five), std::vector<FramedPartEvents>(5), core_config());
    EXPECT_EQ(mono.error(), "voice 4 drains 1 channels; the realtime core requires stereo");
}

// Framing multiplies seconds by the rate and sorts by frame, keeping input order for equal times.
// That stability matters for the on and off of note 61, both at 0.25 s, or frame 12,000: swapped,
// the note would be left sounding. A time of -1 s is clamped to frame 0 and so sorts first.
TEST(RealtimeCoreConstruction, FramesEventsStablyAndMasksTheirChannels) {
    std::vector<quova_audio::realtime_events::TimedEvent> timed = {
        {note_on(60, 2), 0.5, 1.0}, {note_on(61, 9), 0.25, 0.5}, {note_off(61, 9), 0.25, 0.5}, {note_on(1), -1.0, 0}};
    FramedPartEvents events = FramedPartEvents::from_timed(timed, 48000);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.notes()[0].frame, 0u);
    EXPECT_EQ(events.notes()[1].frame, 12000u);
    EXPECT_EQ(events.notes()[1].body.kind, EventKind::NoteOn);
    EXPECT_EQ(events.notes()[2].body.kind, EventKind::NoteOff);
    EXPECT_EQ(events.notes()[3].frame, 24000u);

    std::vector<quova_audio::realtime_events::TimedEvent> tagged = {{note_on(60, 2), 0.1, 0.2},
                                                                    {note_on(60, 9), 0.2, 0.4}};
    std::vector<PartSource> sources;
    sources.emplace_back(SilentSource{});
    sources.emplace_back(SilentSource{});
    auto core = build(std::move(sources), {FramedPartEvents::from_timed(tagged, 48000), FramedPartEvents{}});
    // Each channel a part uses sets one bit, here bits 2 and 9, giving 516. A part with no events
    // falls back to bit 0, so its mask is not empty.
    EXPECT_EQ(core->channel_mask(0), (1u << 2) | (1u << 9));
    EXPECT_EQ(core->channel_mask(1), 1u);
}

// A hosted voice hears tempo, meter, transport and position in that order during construction,
// before any callback has run. The four commands are in the lane as soon as build returns.
TEST(RealtimeCoreConstruction, StartsAtUnityMixAndSeedsHostedVoicesWithTheTransport) {
    RecordingLane lane;
    auto core = build(one(in_process_voice(lane)), {FramedPartEvents{}});
    EXPECT_EQ(core->mix().gains, std::vector<float>{1.0f});
    EXPECT_EQ(core->mix().pans, std::vector<float>{0.0f});
    EXPECT_FALSE(core->mix().looping);
    EXPECT_EQ(core->position(), 0u);
    auto sent = lane.drain();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_DOUBLE_EQ(std::get<rt::command::Tempo>(sent[0]).bpm, 120.0);
    EXPECT_EQ(std::get<rt::command::TimeSignature>(sent[1]).numerator, 4);
    EXPECT_FALSE(std::get<rt::command::Transport>(sent[2]).playing);
    EXPECT_DOUBLE_EQ(std::get<rt::command::MusicalPosition>(sent[3]).quarter_notes, 0.0);

    auto next = build(one(SilentSource{}), {FramedPartEvents{}});
    // Ids are consecutive across cores, so this holds only while no other core is created between
    // the two builds.
    EXPECT_EQ(next->core_id(), core->core_id() + 1);
}

// Compares the ends of an empty score, prerendered audio and a live part. The empty score reports
// its end in the very first callback and leaves the position at 0.
TEST(RealtimeCoreTimeline, EndsWhereEachSourceFallsSilent) {
    // An empty score ends at once.
    auto empty = build({}, {});
    EXPECT_EQ(empty->effective_end_frame(), 0u);
    RealtimeProcessFacts facts;
    run(*empty, 256, true, 1.0f, &facts);
    EXPECT_TRUE(facts.reached_end);
    EXPECT_EQ(empty->position(), 0u);

    // A worker with latency 64 - 256 lap sets the peer delay; prerendered audio ends at its own length, a live
    // part at its last event's frame + 1 + peer delay.
    RecordingLane lane;
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(std::vector<float>(96000, 0.0f)));
    sources.push_back(in_process_voice(lane));
    sources.push_back(in_process_voice(lane, 0.0f, 2, nullptr, 64));
    // The silent third voice is there for its latency of 64, which becomes the peer delay. The
    // 96,000 interleaved samples are 48,000 stereo frames, and the note at frame 1000 gives 1000 +
    // 1 + 64 = 1065.
    auto core = build(std::move(sources),
                      {FramedPartEvents{}, notes_at({{1000.0 / 48000.0, note_on(60)}}), FramedPartEvents{}});
    EXPECT_EQ(core->retained_peer_delay(), 64u);
    EXPECT_EQ(core->effective_source_audible_end_frame(0), 48000u);
    EXPECT_EQ(core->effective_source_audible_end_frame(1), 1065u);
}

// A callback is cut into chunks at the loop end as well as at the maximum block. From frame 900 of
// 1000, a 512-frame callback renders 100 frames up to the wrap, then 256, then the remaining 156,
// and so stops at 256 + 156 = 412. A voice is thus never asked for a chunk that spans the wrap
// here.
TEST(RealtimeCoreMix, LoopWrapFallsOnAChunkBoundaryAndRestartsFromTheTop) {
    RecordingLane lane;
    std::vector<std::size_t> blocks;
    auto core = build(one(in_process_voice(lane, 0.1f, 2, &blocks)), {FramedPartEvents{}}, core_config(2, 1000));
    core->apply(command::SetLoop{.enabled = true});
    core->apply(command::Seek{.frame = 900});
    run(*core, 512);
    EXPECT_EQ(blocks, (std::vector<std::size_t>{100, 256, 156}));
    EXPECT_EQ(core->position(), 412u);
}

// Pan only attenuates the far side: 0.5 keeps the right at full level and halves the left, and -1
// mutes the right. Samples are interleaved, so with four channels the first four values are all
// frame 0.
TEST(RealtimeCoreMix, PansSoloAndSoftClipShapeTheOutput) {
    RecordingLane a;
    RecordingLane b;
    std::vector<PartSource> sources;
    sources.push_back(in_process_voice(a, 0.5f));
    sources.push_back(in_process_voice(b, 0.25f));
    auto core = build(std::move(sources), {FramedPartEvents{}, FramedPartEvents{}}, core_config(4, 48000));
    core->apply(command::SetPartPan{.pan = 0.5f, .part = 0});
    core->apply(command::SetPartPan{.pan = -1.0f, .part = 1});
    auto out = run(*core, 8);
    // Left: 0.5 × 0.5 + 0.25; right: 0.5 + 0; channels 2 and 3 repeat the right.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
    // Solo silences part 0, leaving part 1 alone at 0.25, hard left. The later gain of 4 lifts
    // that to exactly 1.0, where the soft clip is plainly visible; 0.5 passed through unbent
    // above.
    core->apply(command::SetPartSolo{.soloed = true, .part = 1});
    out = run(*core, 8);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    out = run(*core, 8, true, 4.0f);  // 1.0 bends to about 0.9285
    EXPECT_NEAR(out[0], 0.9285f, 1e-4f);
}

// Three samples cannot hold one four-channel frame, so process returns without writing and without
// claiming the end.
TEST(RealtimeCoreMix, AShortOutputIsLeftUntouched) {
    auto core = build(one(SilentSource{}), {FramedPartEvents{}}, core_config(4));
    std::vector<float> out(3, 7.0f);
    std::vector<std::pair<float, float>> peaks(1);
    RealtimeProcessFacts facts = core->process(out, true, peaks, 1.0f);
    EXPECT_EQ(out, std::vector<float>(3, 7.0f));
    EXPECT_FALSE(facts.reached_end);
}

// Prerendered audio is held back by the peer delay so that it lines up with voices that have
// latency. The ramp's value encodes its own frame, f / 2048, so a single output sample tells which
// source frame was read.
TEST(RealtimeCoreMix, PrerenderedAudioPlaysThePeerDelayLateAndLoopsFromTheEnd) {
    std::vector<float> ramp;
    for (int f = 0; f < 1024; ++f) {
        ramp.push_back(static_cast<float>(f) / 2048.0f);
        ramp.push_back(static_cast<float>(f) / 2048.0f);
    }
    RecordingLane lane;
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(ramp));
    // This voice is silent and serves only to raise the peer delay to 16. Output frame 17
    // therefore carries ramp frame 1.
    sources.push_back(in_process_voice(lane, 0.0f, 2, nullptr, 16));
    auto core = build(std::move(sources), {FramedPartEvents{}, FramedPartEvents{}});
    auto out = run(*core, 32);
    EXPECT_EQ(out[2 * 15], 0.0f);
    EXPECT_FLOAT_EQ(out[2 * 17], 1.0f / 2048.0f);
    // Looping changes what fills the delay. Without it the first 16 frames are silent; with it,
    // frame 0 reads 16 frames before the end of the timeline, so the seam has no gap.
    core->apply(command::SetLoop{.enabled = true});
    core->apply(command::Seek{.frame = 0});
    out = run(*core, 4);
    // With looping the first frames after 0 come from the end of the timeline.
    std::uint64_t t = core->timeline_frames();
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(t - 16) / 2048.0f);
}

// Two 256-frame callbacks split the note: the on at 100 falls in the first, the off at 300 in the
// second. An event is sent in the callback that contains its frame, and the held-note table,
// indexed by channel and then note, follows what was sent.
TEST(RealtimeCoreMix, EventsArriveOnTheVoiceTimelineAndNothingBeforeItsFloor) {
    RecordingLane lane;
    auto core =
        build(one(in_process_voice(lane)),
              {notes_at({{100.0 / 48000.0, note_on(60)}, {300.0 / 48000.0, note_off(60)}})}, core_config(2, 48000));
    // Discards the transport commands queued by construction.
    lane.drain();
    run(*core, 256);
    auto events = of_kind<rt::command::Event>(lane.drain());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 100u);
    EXPECT_TRUE(std::holds_alternative<rt::event::NoteOn>(events[0].event));
    EXPECT_TRUE(core->held_notes(0).test(0, 60));
    run(*core, 256);
    events = of_kind<rt::command::Event>(lane.drain());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 300u);
    EXPECT_FALSE(core->held_notes(0).test(0, 60));
}

// Stopping and seeking share one duty: no note may be left sounding. The score's note-off is at
// 1.0 s, frame 48,000, beyond everything played here, so any release seen must come from the core
// itself.
TEST(RealtimeCoreMix, StoppingReleasesHeldNotesOnceWithPedalAndAllNotesOff) {
    RecordingLane lane;
    auto core = build(one(in_process_voice(lane)),
                      {notes_at({{10.0 / 48000.0, note_on(64, 3)}, {1.0, note_off(64, 3)}})}, core_config(2, 48000));
    run(*core, 256);
    EXPECT_TRUE(core->held_notes(0).test(3, 64));
    lane.drain();
    // The transition from playing to stopped sends the note-off, a pedal release on controller 64
    // and a single all-notes-off. The next stopped callback must send no second one, so the
    // release hangs on the change of state, not on being stopped.
    run(*core, 256, false);
    auto sent = lane.drain();
    auto events = of_kind<rt::command::Event>(sent);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rt::event::NoteOff>(events[0].event));
    EXPECT_EQ(std::get<rt::event::ControlChange>(events[1].event).controller, 64);
    EXPECT_EQ(of_kind<rt::command::AllNotesOff>(sent).size(), 1u);
    EXPECT_FALSE(of_kind<rt::command::Transport>(sent).front().playing);
    run(*core, 256, false);
    EXPECT_TRUE(of_kind<rt::command::AllNotesOff>(lane.drain()).empty());
    // A seek while playing releases the notes sounding then.
    core->apply(command::Seek{.frame = 0});
    run(*core, 256);
    EXPECT_TRUE(core->held_notes(0).test(3, 64));
    lane.drain();
    // No callback runs between this seek and the drain, which shows that the release is sent while
    // the command is applied.
    core->apply(command::Seek{.frame = 0});
    auto released = of_kind<rt::command::Event>(lane.drain());
    ASSERT_FALSE(released.empty());
    EXPECT_TRUE(std::holds_alternative<rt::event::NoteOff>(released[0].event));
    EXPECT_FALSE(core->held_notes(0).test(3, 64));
}

// A seek beyond the end lands on the last position, 4800. That is 0.1 s, and at 120 beats per
// minute 0.2 quarter notes.
TEST(RealtimeCoreCommands, SeekClampsAndSendsTheTransportAgain) {
    RecordingLane lane;
    auto core = build(one(in_process_voice(lane)), {FramedPartEvents{}}, core_config(2, 4800));
    core->apply(command::Seek{.frame = 1'000'000});
    EXPECT_EQ(core->position(), 4800u);
    // Draining after the seek leaves only what the next callback sends, so the transport state
    // must be repeated there, even while stopped.
    lane.drain();
    run(*core, 64, false);
    auto sent = lane.drain();
    EXPECT_EQ(of_kind<rt::command::Tempo>(sent).size(), 1u);
    EXPECT_EQ(of_kind<rt::command::TimeSignature>(sent).size(), 1u);
    ASSERT_EQ(of_kind<rt::command::MusicalPosition>(sent).size(), 1u);
    EXPECT_DOUBLE_EQ(of_kind<rt::command::MusicalPosition>(sent)[0].quarter_notes, 0.2);
}

// Bad input is made harmless rather than refused: a NaN click level becomes 0, 1.5 becomes 1, a
// part gain of 3 becomes 2, and a gain for part 5 of a one-part core has no effect.
TEST(RealtimeCoreCommands, ClampsLevelsAndIgnoresStaleTempoGenerations) {
    auto core = build(one(SilentSource{}), {FramedPartEvents{}});
    core->apply(command::SetMetronomeLevel{.level = std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(core->click().level(), 0.0f);
    core->apply(command::SetMetronomeLevel{.level = 1.5f});
    EXPECT_EQ(core->click().level(), 1.0f);
    core->apply(command::SetPartGain{.gain = 3.0f, .part = 0});
    core->apply(command::SetPartGain{.gain = 1.0f, .part = 5});
    EXPECT_EQ(core->mix().gains[0], 2.0f);

    // Speed is the requested tempo over the authored one, 240 / 120 = 2. The second request
    // repeats generation 1 and is dropped as stale, so a sender must raise the generation for a
    // tempo change to count.
    core->apply(command::SetPlaybackTempo{.enabled = true, .generation = 1, .bpm = 240.0});
    EXPECT_DOUBLE_EQ(core->clock().speed(), 2.0);
    core->apply(command::SetPlaybackTempo{.enabled = true, .generation = 1, .bpm = 60.0});
    EXPECT_DOUBLE_EQ(core->clock().speed(), 2.0);
}

// Prerendered audio cannot follow a new tempo, so the override is declined and the speed stays 1.
// The generation is still recorded as 3, so the request counts as handled.
TEST(RealtimeCoreCommands, PrerenderedAudioKeepsTheScoreTempo) {
    auto core = build(one(pcm_source(std::vector<float>(9600, 0.0f))), {FramedPartEvents{}});
    core->apply(command::SetPlaybackTempo{.enabled = true, .generation = 3, .bpm = 240.0});
    EXPECT_DOUBLE_EQ(core->clock().speed(), 1.0);
    EXPECT_FALSE(core->clock().tempo_override());
    EXPECT_EQ(core->clock().generation(), 3u);
}

// Position counts frames at the current speed, so dropping an override changes which frame a beat
// falls on. The core keeps the beat and moves the position: beat 1 was at frame 12,000 at double
// speed and is at 24,000 at the authored tempo. Keeping the frame instead would jump the music
// back to beat 0.5.
TEST(RealtimeCoreCommands, PrerenderedAudioEnteringAfterAnOverrideMovesToTheAuthoredFrameOfTheBeat) {
    std::vector<PartSource> sources;
    sources.emplace_back(SilentSource{});
    sources.emplace_back(SilentSource{});
    auto core = build(std::move(sources), {FramedPartEvents{}, FramedPartEvents{}}, core_config(2, 96000));
    core->apply(command::SetPlaybackTempo{.enabled = true, .generation = 1, .bpm = 240.0});
    for (int i = 0; i < 10; ++i) {
        run(*core, 1200);  // 12,000 frames at double speed: beat 1.0
    }
    EXPECT_EQ(core->position(), 12000u);
    double beat = core->playback_beat();
    EXPECT_NEAR(beat, 1.0, 1e-9);
    // Swapping in prerendered audio is what ends the override, since that audio exists at the
    // score tempo alone.
    auto displaced = core->try_swap_source(1, pcm_source(std::vector<float>(96000 * 2, 0.0f)));
    ASSERT_TRUE(displaced.has_value());
    EXPECT_FALSE(core->clock().tempo_override());
    EXPECT_EQ(core->position(), 24000u);  // beat 1 of the authored 120 BPM
    EXPECT_NEAR(core->playback_beat(), beat, 1e-9);
}

// A silent source has nothing to render, so the part's previous chunk must not be mixed again. A
// stale buffer would show as 0.5 in the second block, which is why all 512 samples are compared.
TEST(RealtimeCoreCommands, APartSwappedToSilenceDoesNotRepeatItsLastChunk) {
    auto core = build(one(pcm_source(std::vector<float>(96000, 0.5f))), {FramedPartEvents{}});
    auto out = run(*core, 256);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    auto displaced = core->try_swap_source(0, SilentSource{});
    ASSERT_TRUE(displaced.has_value());
    out = run(*core, 256);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
}

// The stereo rule from construction holds for swaps too. On refusal the error carries the offered
// source, so its owner gets it back, and the part keeps what it had.
TEST(RealtimeCoreCommands, SwapRefusesAMonoVoiceAndHandsItBack) {
    RecordingLane lane;
    auto core = build(one(SilentSource{}), {FramedPartEvents{}});
    auto refused = core->try_swap_source(0, in_process_voice(lane, 0.0f, 1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<InProcessSource>(refused.error().source));
    EXPECT_TRUE(std::holds_alternative<SilentSource>(core->source(0)));
}

// A live voice stays active until its audible end has been played, but a worker runs a lap ahead
// of what is heard and can stop taking new material sooner. Its last lap must still be collected,
// hence the draining state between active and finished.
TEST(RealtimeCoreEnd, LiveVoicesFinishAndWorkersDrainOverTwoCallbacks) {
    RecordingLane lane;
    std::vector<PartSource> sources;
    sources.push_back(in_process_voice(lane));
    sources.push_back(WorkerSource{impulse_worker(256, 0)});
    auto core = build(std::move(sources),
                      {notes_at({{10.0 / 48000.0, note_on(60)}}), notes_at({{10.0 / 48000.0, note_on(60)}})});
    // The live part ends at 10 + 1 + 256 (the worker's lap is the peer delay).
    EXPECT_EQ(core->effective_source_audible_end_frame(0), 267u);
    RealtimeProcessFacts facts;
    run(*core, 256, true, 1.0f, &facts);
    EXPECT_EQ(core->source_state(0), SourceWorkState::Active);
    EXPECT_EQ(core->source_state(1), SourceWorkState::Draining);  // 256 ≥ 267 − 256
    run(*core, 256, true, 1.0f, &facts);
    // After 512 frames the end at 267 lies behind both parts, so they finish in the same callback.
    EXPECT_EQ(core->source_state(0), SourceWorkState::Finished);
    EXPECT_EQ(core->source_state(1), SourceWorkState::Finished);
    EXPECT_TRUE(facts.reached_end);
    EXPECT_TRUE(facts.all_finished);

    core->apply(command::SetLoop{.enabled = true});
    core->apply(command::Seek{.frame = 0});
    // The 1024 frames run well past the audible end at 267, yet a looping core does not report an
    // end.
    run(*core, 1024, true, 1.0f, &facts);
    EXPECT_FALSE(facts.reached_end);
}

// Reaching the end and being finished are separate facts. The end follows from the last event, the
// note-off at frame 12,000, while the voice still has a release to sound. Whoever stops the device
// must wait for all_finished or the note is cut off.
TEST(RealtimeCoreEnd, ASoundFontPartRingsOutItsLastNoteBeforeEverythingCountsAsFinished) {
    auto voice = quova_audio::soundfont_synth::RealtimeSoundFontVoice::create(48000, 0, 0, false, 1.0f);
    ASSERT_TRUE(voice) << voice.error().message();
    auto core = build(one(SoundFontSource{std::move(*voice)}), {notes_at({{0.0, note_on(60)}, {0.25, note_off(60)}})});
    RealtimeProcessFacts facts;
    // About 47 blocks of 256 frames cover 12,000 frames, so 100 leaves room and still stops the
    // loop if the end is never reported.
    for (int lap = 0; lap < 100 && !facts.reached_end; ++lap) {
        run(*core, 256, true, 1.0f, &facts);
    }
    ASSERT_TRUE(facts.reached_end);
    EXPECT_EQ(core->source_state(0), SourceWorkState::Finished);
    EXPECT_FALSE(facts.all_finished);
    // Past the end, as while the device drains, the released note decays to silence instead of stopping dead.
    std::vector<float> peaks;
    for (int lap = 0; lap < 2000 && !facts.all_finished; ++lap) {
        float peak = 0.0f;
        // Runs with playing off, so this also shows that a stopped transport does not stop a
        // released note from decaying.
        for (float sample : run(*core, 256, false, 1.0f, &facts)) {
            peak = std::max(peak, std::fabs(sample));
        }
        peaks.push_back(peak);
    }
    EXPECT_TRUE(facts.all_finished);
    ASSERT_GE(peaks.size(), 4u);
    EXPECT_GT(peaks.front(), 0.01f);
    // The block before the last must already be quiet, which shows that the sound faded out before
    // the part was called finished. The size check above keeps this index valid.
    EXPECT_LT(peaks[peaks.size() - 2], 0.01f);
}

// The worker is late by its lap and its plugin latency, 256 + 100 = 356 frames, and the
// prerendered part must be delayed by the same amount. Both impulses written for frame 1000 are
// therefore heard at 1356.
TEST(RealtimeCoreWorkers, AWorkerVoiceWithLatencyAndPrerenderedAudioLandOnTheSameFrame) {
    constexpr std::size_t kLap = 256;
    constexpr std::uint32_t kPluginLatency = 100;
    constexpr std::uint64_t kOnset = 1000;
    std::vector<float> impulse(48000 * 2, 0.0f);
    impulse[kOnset * 2] = 1.0f;
    impulse[kOnset * 2 + 1] = 1.0f;
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(impulse));
    sources.push_back(WorkerSource{impulse_worker(kLap, kPluginLatency)});
    auto core = build(std::move(sources),
                      {FramedPartEvents{}, notes_at({{static_cast<double>(kOnset) / 48000.0, note_on(60)}})},
                      core_config(2, 48000));
    // The prerendered part plays on the left only, the worker on the right only.
    core->apply(command::SetPartPan{.pan = -1.0f, .part = 0});
    core->apply(command::SetPartPan{.pan = 1.0f, .part = 1});
    std::vector<std::uint64_t> left;
    std::vector<std::uint64_t> right;
    for (int lap = 0; lap < 12; ++lap) {
        // Read before run, which advances the position, so that start + f is the frame number of
        // each output sample.
        std::uint64_t start = core->position();
        auto out = run(*core, kLap);
        for (std::size_t f = 0; f < kLap; ++f) {
            if (out[f * 2] > 0.5f) {
                left.push_back(start + f);
            }
            if (out[f * 2 + 1] > 0.5f) {
                right.push_back(start + f);
            }
        }
    }
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0], right[0]);
    EXPECT_EQ(left[0], kOnset + kPluginLatency + kLap);
}

TEST(RealtimeCoreWorkers, WithoutWorkersNothingIsCollected) {
    auto core = build(one(SilentSource{}), {FramedPartEvents{}});
    RealtimeProcessFacts facts;
    run(*core, 256, true, 1.0f, &facts);
    EXPECT_EQ(facts.collect_ticks, 0u);
    EXPECT_TRUE(facts.laps_accepted);
}

// A refused lap must not advance the stream cursor, since the worker never took it, yet the song
// goes on. From then on the stream lags the song by a lap, and the event floor keeps later notes
// from being stamped in a stretch that has already passed.
TEST(RealtimeCoreWorkers, AnOutstandingLapKeepsTheCursorAndLaterNotesWaitForTheFloor) {
    ImpulseWorkerSession* session = nullptr;
    auto core =
        build(one(WorkerSource{impulse_worker(256, 0, &session)}),
              {notes_at({{520.0 / 48000.0, note_on(60)}, {530.0 / 48000.0, note_off(60)}})}, core_config(2, 48000));
    run(*core, 256);
    EXPECT_EQ(core->stream_cursor(0), 256u);
    // Makes the session behave as if its last lap had not come back, so the next submission is
    // refused.
    session->outstanding = true;
    RealtimeProcessFacts facts;
    run(*core, 256, true, 1.0f, &facts);
    EXPECT_FALSE(facts.laps_accepted);
    EXPECT_EQ(core->stream_cursor(0), 256u);
    EXPECT_EQ(core->event_floor(0), 512u);
    // The next lap's note-on would be stamped below the floor: it moves to the floor, its note-off one later.
    session->outstanding = false;
    run(*core, 256);
    // Both notes, at 520 and 530, fall in the third lap and are moved to the floor at 512. The
    // note-off goes to 513 because on the same frame as its note-on it would leave the note no
    // length.
    ASSERT_EQ(session->events.size(), 2u);
    EXPECT_EQ(session->events[0].frame, 512u);
    EXPECT_EQ(session->events[1].frame, 513u);
}

// A worker outlives its core, so the old core cannot just forget a note it started. The note-off
// for note 62 lies in no score; the debt travels with the source as a handover record, which the
// next core settles.
TEST(RealtimeCoreHandover, HeldNotesOfAWorkerAreReleasedInTheNextCoreAtTheCarriedFrame) {
    RecordingLane lane;
    auto voice = impulse_worker(256, 0, nullptr, lane.handle);
    auto core = build(one(WorkerSource{std::move(voice)}), {notes_at({{10.0 / 48000.0, note_on(62, 5)}})},
                      core_config(2, 48000));
    run(*core, 256);
    lane.drain();
    // Consumes the core and yields its sources. The stream cursor goes along because the worker's
    // stream continues and must not restart at 0.
    auto inventory = RealtimeStemCore::into_inventory(std::move(core));
    ASSERT_EQ(inventory.sources.size(), 1u);
    auto& worker = std::get<WorkerSource>(inventory.sources[0].second);
    ASSERT_TRUE(worker.voice->handover.has_value());
    // Copied out now, because worker refers into the inventory entry that is moved away below.
    std::uint64_t release = worker.voice->handover->release_frame;
    EXPECT_EQ(worker.voice->handover->stream_cursor, 256u);
    std::vector<PartSource> sources;
    sources.push_back(std::move(inventory.sources[0].second));
    auto next = build(std::move(sources), {notes_at({{10.0 / 48000.0, note_on(62, 5)}})}, core_config(2, 48000));
    EXPECT_EQ(next->stream_cursor(0), 256u);
    // No callback has run in the new core, so these releases were sent while it was being built,
    // stamped with the carried frame.
    auto sent = lane.drain();
    auto events = of_kind<rt::command::Event>(sent);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].frame, release);
    EXPECT_EQ(std::get<rt::event::NoteOff>(events[0].event).note, 62);
    EXPECT_EQ(std::get<rt::event::ControlChange>(events[1].event).channel, 5);
    EXPECT_EQ(of_kind<rt::command::AllNotesOff>(sent).size(), 1u);
}

// At 120 beats per minute a beat lasts half a second, or 24,000 frames. The run covers 192,000
// frames, the eight beats of the two 4/4 measures. Comparing distances between onsets keeps the
// check independent of where the first click begins.
TEST(RealtimeCoreMetronome, ClicksFallEveryTwentyFourThousandFramesAtOneHundredTwentyBeatsPerMinute) {
    auto core = build(one(SilentSource{}), {FramedPartEvents{}}, core_config(2, 48000 * 4));
    std::vector<quova_audio::metronome::ClickMeasure> measures = {
        {quova_audio::metronome::MeterPattern{4, 4}, 0.0, 4.0}, {quova_audio::metronome::MeterPattern{4, 4}, 4.0, 8.0}};
    auto plan = quova_audio::metronome::ClickPlan::prepare(measures);
    ASSERT_TRUE(plan.has_value());
    core->exchange_click_plan(std::make_unique<quova_audio::metronome::ClickPlan>(std::move(*plan)));
    core->apply(command::SetMetronomeEnabled{.enabled = true});
    core->apply(command::SetMetronomeLevel{.level = 1.0f});
    std::vector<std::uint64_t> onsets;
    bool sounding = false;
    std::uint64_t frame = 0;
    for (int block = 0; block < 48000 * 4 / 256; ++block) {
        auto out = run(*core, 256);
        for (std::size_t f = 0; f < 256; ++f, ++frame) {
            bool loud = std::fabs(out[f * 2]) > 1e-6f;
            // A click is a waveform that passes through zero many times, so a rise from silence
            // alone would count it repeatedly. Requiring 1000 frames since the last onset merges
            // these, and is far below the 24,000 between beats.
            if (loud && !sounding && (onsets.empty() || frame - onsets.back() > 1000)) {
                onsets.push_back(frame);
            }
            sounding = loud;
        }
    }
    ASSERT_GE(onsets.size(), 7u);
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        EXPECT_EQ(onsets[i] - onsets[i - 1], 24000u);
    }
}

}  // namespace

namespace {

using namespace quova_audio_tests;
namespace command = quova_audio::command;

/// One part without effects and a master slot that passes its lap through with a reported tail.
std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> master_slot_graph(EffectScript script) {
    // The graph has one part entry to match the one-part cores that install it; a different part
    // count is refused, as the last test shows.
    quova_audio::fx::EffectGraphConfig config;
    config.parts.resize(1);
    config.master.push_back(effect_slot(1, "Master"));
    return prepared_graph(config, scripted_opener(script)).graph;
}

// The loop length includes the effect tail and the master slot's lap: 960 + 1000 + 256 = 2216
// frames. Prerendered audio must stay silent from 960 to the wrap rather than start again early,
// so that the tail can ring out.
TEST(RealtimeCoreEffects, LoopingPrerenderedAudioIsSilentDuringEffectTails) {
    auto made = RealtimeStemCore::create(
        [] {
            std::vector<PartSource> sources;
            sources.push_back(pcm_source(std::vector<float>(960 * 2, 0.5f)));
            return sources;
        }(),
        std::vector<FramedPartEvents>(1), core_config());
    auto& core = **made;
    // One entry for the single part; the test with no parts passes an empty list.
    std::vector<std::uint8_t> flags{0};
    EffectScript script;
    script.tail = 1000;
    ASSERT_TRUE(core.install_effect_graph(master_slot_graph(script), flags));
    // The master slot holds the mix back by its lap of 256 frames.
    EXPECT_EQ(core.effective_end_frame(), 960u + 1000u + 256u);
    EXPECT_EQ(core.total_frames(), 2216u);
    EXPECT_EQ(core.peer_delay_frames(), 256u);
    core.apply(command::SetLoop{.enabled = true});
    std::vector<float> heard;
    // Twelve blocks give 3072 frames, enough to reach index 2472, where the second pass begins.
    for (int i = 0; i < 12; ++i) {
        std::vector<float> out(512);
        std::vector<std::pair<float, float>> peaks(1);
        core.observe_device_lap(256);
        core.process(out, true, peaks, 1.0f);
        for (std::size_t f = 0; f < 256; ++f) {
            heard.push_back(out[f * 2]);
        }
    }
    // Material for 960 frames, silence through the tail, then the loop starts over, each a lap late.
    EXPECT_FLOAT_EQ(heard[256 + 100], 0.5f);
    EXPECT_FLOAT_EQ(heard[256 + 959], 0.5f);
    // Output runs a lap late, so index 256 + f holds timeline frame f.
    for (std::size_t f = 256 + 960; f < 256 + 2216; ++f) {
        ASSERT_EQ(heard[f], 0.0f) << f;
    }
    EXPECT_FLOAT_EQ(heard[256 + 2216], 0.5f);
}

// The gain is applied before the master chain, not after it. The input recorded by the slot tells
// the two apart: 0.25 × 0.5 = 0.125 goes in, while the doubled output of 0.25 would be the same
// either way.
TEST(RealtimeCoreEffects, TheMasterGainFeedsTheMasterChain) {
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(std::vector<float>(48000 * 2, 0.25f)));
    auto core = *RealtimeStemCore::create(std::move(sources), std::vector<FramedPartEvents>(1), core_config());
    EffectScript doubler;
    doubler.gain = 2.0f;
    std::vector<std::uint8_t> flags{0};
    ASSERT_TRUE(core->install_effect_graph(master_slot_graph(doubler), flags));
    std::vector<float> out(512);
    std::vector<std::pair<float, float>> peaks(1);
    // Two laps are needed because the slot's output arrives one lap late; the second block holds
    // the result of the first.
    for (int lap = 0; lap < 2; ++lap) {
        core->observe_device_lap(256);
        core->process(out, true, peaks, 0.5f);
    }
    // The script was handed over by value, so first_inputs has to point to storage shared with the
    // copy inside the effect.
    ASSERT_FALSE(doubler.first_inputs->empty());
    EXPECT_FLOAT_EQ(doubler.first_inputs->front(), 0.125f);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
}

// A graph is prepared for one block size and cannot process another. The core flags it for a new
// preparation and keeps playing without effects, so a device change does not silence the music.
TEST(RealtimeCoreEffects, ADeviceBlockChangeInvalidatesTheGraphOnceAndThenPlaysItDry) {
    std::vector<PartSource> sources;
    sources.push_back(pcm_source(std::vector<float>(48000 * 2, 0.25f)));
    auto core = *RealtimeStemCore::create(std::move(sources), std::vector<FramedPartEvents>(1), core_config());
    std::vector<std::uint8_t> flags{0};
    auto graph = master_slot_graph({});
    // Takes the health handle before the graph is moved into the core, since it could not be read
    // from the moved pointer afterwards.
    quova_audio::effect_graph::EffectGraphStatus status(graph->health);
    ASSERT_TRUE(core->install_effect_graph(std::move(graph), flags));
    // The device now calls back with half the block the graph was prepared for.
    std::vector<float> heard;
    for (int lap = 0; lap < 8; ++lap) {
        for (float sample : run(*core, 128)) {
            heard.push_back(sample);
        }
    }
    EXPECT_TRUE(status.needs_reprepare());
    // The dry signal, held back as long as the slot's lap, comes through once its delay has filled.
    EXPECT_FLOAT_EQ(heard.back(), 0.25f);
}

// A graph for one part meets a core with none. The refusal hands the graph back in the error, so
// ownership returns to the caller instead of the graph being destroyed inside the core.
TEST(RealtimeCoreEffects, AGraphMustMatchTheEngine) {
    auto core = *RealtimeStemCore::create({}, {}, core_config());
    std::vector<std::uint8_t> none;
    auto refused = core->install_effect_graph(master_slot_graph({}), none);
    EXPECT_EQ(refused.error().message, "Effect graph geometry changed during preparation");
    ASSERT_NE(refused.error().graph, nullptr);
}

}  // namespace
