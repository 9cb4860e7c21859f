// Ordering, bounding and applying the commands due in a chunk, and the transport a chunk's context reports.
#include "kavlo/realtime/scheduler.h"

#include <gtest/gtest.h>

namespace kavlo::realtime {
namespace {

namespace vst = sys::vst;

struct Rig {
    // Handle and scheduler are built on the same lanes and state, so what a test sends through the
    // handle is what the next chunk drains. Both members stand above their users because members
    // are initialised in declaration order.
    std::shared_ptr<CommandLanes> lanes = std::make_shared<CommandLanes>(64, 8);
    std::shared_ptr<SharedRealtimeState> shared = std::make_shared<SharedRealtimeState>();
    RealtimeHandle handle{lanes, shared, std::make_shared<base::MpmcQueue<emitted::EmittedEvent>>(1), 1, 48000};
    RealtimeScheduler scheduler;
    hostside::HostRef<hostside::event_list::EventList> events;
    hostside::param_changes::ParameterChanges parameters = hostside::param_changes::ParameterChanges::pooled(8, 8);

    // The 256 bounds how many commands one chunk takes from the command lane, far more than these
    // tests send. Tests vary the pending store and the event list to provoke a shortage.
    explicit Rig(std::size_t pending = 16, std::size_t event_capacity = 64)
        : scheduler(lanes, shared, pending, 256, 48000),
          events(hostside::event_list::EventList::bounded(event_capacity)) {}

    vst::ProcessContext chunk(std::uint64_t start, std::uint64_t frames) {
        // Both outputs are emptied first, so after a call they hold only what that chunk staged.
        // Commands still waiting live in the scheduler and survive this.
        events->reset();
        parameters.clear();
        return scheduler.stage_chunk(start, frames, *events, parameters);
    }
};

RealtimeCommand note_on(std::uint64_t frame, std::uint8_t note = 60) {
    return command::Event{frame, event::NoteOn{0, note, 100, -1}, 0};
}
RealtimeCommand note_off(std::uint64_t frame, std::uint8_t note = 60) {
    return command::Event{frame, event::NoteOff{0, note, 0, -1}, 0};
}

// The ticket fills two fields, one of them the order, so a test can tell from the order which
// insertion an entry came from.
PendingEntry entry(RealtimeCommand command, std::uint64_t ticket) {
    return PendingEntry{command, frame_of(command), ticket, ticket, false};
}

TEST(PendingStore, AParameterAtTheSameFrameReplacesTheEarlierValueInPlace) {
    std::atomic<std::uint64_t> drops{0};
    PendingStore store(4);
    // An insert returns the ticket of whichever command lost its place, or nothing when none did.
    EXPECT_FALSE(store.insert(entry(command::Parameter{10, 3, 0.25}, 0), drops));
    EXPECT_FALSE(store.insert(entry(note_on(10), 1), drops));
    // Frame 10 and id 3 match the first entry, so its value becomes 0.75 and its ticket 0 is
    // returned. A superseded value is not lost work, so the drop counter stays at 0.
    EXPECT_EQ(store.insert(entry(command::Parameter{10, 3, 0.75}, 2), drops), 0u);
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(std::get<command::Parameter>(store.entries()[0].command).value, 0.75);
    EXPECT_EQ(store.entries()[0].order, 0u);  // keeps its place ahead of the note
    EXPECT_EQ(drops.load(), 0u);
}

TEST(PendingStore, AFullStoreMakesRoomForReleasesAndForNewerValuesOfAParameter) {
    std::atomic<std::uint64_t> drops{0};
    PendingStore ons(3);
    for (std::uint64_t t = 0; t < 3; ++t) {
        (void)ons.insert(entry(note_on(100 + t), t), drops);
    }
    // The store holds note-ons due at 100, 101 and 102. A release must not be lost, or a note
    // would hang, so the one due at 102, ticket 2, is evicted and counted. The note-off then sorts
    // to the front by its due frame of 50.
    EXPECT_EQ(ons.insert(entry(note_off(50), 3), drops), 2u);  // the newest note-on goes
    EXPECT_EQ(drops.load(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::Event>(ons.entries().front().command));
    EXPECT_EQ(ons.entries().front().due, 50u);

    // Filled with releases only, the store has nothing it may evict, so the newcomer's own ticket
    // comes back and counts as a drop.
    PendingStore offs(2);
    drops = 0;
    (void)offs.insert(entry(note_off(1), 0), drops);
    (void)offs.insert(entry(command::AllNotesOff{2}, 1), drops);
    EXPECT_EQ(offs.insert(entry(note_off(3), 2), drops), 2u);  // the new one is dropped
    EXPECT_EQ(drops.load(), 1u);

    PendingStore params(2);
    drops = 0;
    (void)params.insert(entry(command::Parameter{10, 1, 0.1}, 0), drops);
    (void)params.insert(entry(command::Parameter{20, 1, 0.2}, 1), drops);
    // The store is full with frames 10 and 20 of id 1. The later of them, ticket 1, gives way to
    // frame 30, and this counts as replacement, not as a drop.
    EXPECT_EQ(params.insert(entry(command::Parameter{30, 1, 0.3}, 2), drops), 1u);  // same id, other frame
    EXPECT_EQ(drops.load(), 0u);
    EXPECT_EQ(params.entries().back().due, 30u);
    EXPECT_EQ(params.insert(entry(command::Parameter{40, 2, 0.4}, 3), drops), 3u);  // no entry of id 2
    EXPECT_EQ(drops.load(), 1u);

    PendingStore others(1);
    drops = 0;
    (void)others.insert(entry(note_on(1), 0), drops);
    // A tempo is neither a release nor a parameter, so it cannot push the note-on out: its own
    // ticket 1 is returned.
    EXPECT_EQ(others.insert(entry(command::Tempo{2, 90}, 1), drops), 1u);
    EXPECT_EQ(drops.load(), 1u);
}

TEST(Scheduler, DueCommandsLandAtTheirOffsetsAndLaterOnesWait) {
    Rig rig;
    // The sends are deliberately out of frame order, so the order of the staged events shows
    // sorting by due frame and not by arrival.
    ASSERT_TRUE(rig.handle.send(note_on(1000, 61)));
    ASSERT_TRUE(rig.handle.send(note_on(900, 62)));
    ASSERT_TRUE(rig.handle.send(note_on(1024, 63)));
    ASSERT_TRUE(rig.handle.send(command::Parameter{1010, 7, 0.5}));
    // The chunk covers frames 960 to 1023. The note due at 1024 is the first frame of the next
    // chunk and stays pending; 1000 becomes offset 40 and the parameter at 1010 becomes offset 50.
    rig.chunk(960, 64);
    ASSERT_EQ(rig.events->events.size(), 2u);
    EXPECT_EQ(rig.events->events[0].noteOn.pitch, 62);  // due before the chunk: at its start
    EXPECT_EQ(rig.events->events[0].sampleOffset, 0);
    EXPECT_EQ(rig.events->events[1].noteOn.pitch, 61);
    EXPECT_EQ(rig.events->events[1].sampleOffset, 40);
    EXPECT_FLOAT_EQ(rig.events->events[1].noteOn.velocity, 100.0F / 127.0F);
    // The argument is the position of the queue in the list, not a parameter id: id 7 is the only
    // one staged, so it sits at 0.
    vst::IParamValueQueue* queue = rig.parameters.changes()->getParameterData(0);
    ASSERT_NE(queue, nullptr);
    vst::int32 offset = -1;
    double value = 0;
    queue->getPoint(0, &offset, &value);
    EXPECT_EQ(offset, 50);
    EXPECT_EQ(value, 0.5);
    ASSERT_EQ(rig.scheduler.pending().entries().size(), 1u);
    EXPECT_EQ(rig.scheduler.pending().entries()[0].due, 1024u);
}

TEST(Scheduler, EventsBecomeTheirVst3Forms) {
    struct Case {
        RealtimeEvent event;
        vst::uint16 type;
        int control;  // the legacy controller number, or -1
        int value, value2;
    };
    // Pitch bend is a 14-bit number split into two 7-bit halves, the low one in value and the high
    // one in value2. For 0x2001 the low half is 0x01 and the high half is 0x2001 >> 7 = 0x40.
    const Case cases[] = {
        {event::ControlChange{2, 7, 99}, vst::kLegacyMIDICCOutEvent, 7, 99, 0},
        {event::ChannelPressure{2, 55}, vst::kLegacyMIDICCOutEvent, vst::kAfterTouch, 55, 0},
        {event::PitchBend{2, 0x3FFF}, vst::kLegacyMIDICCOutEvent, vst::kPitchBend, 0x7F, 0x7F},
        {event::PitchBend{2, 0x2001}, vst::kLegacyMIDICCOutEvent, vst::kPitchBend, 0x01, 0x40},
        {event::Program{2, 12}, vst::kLegacyMIDICCOutEvent, vst::kCtrlProgramChange, 12, 0},
        {event::PolyPressure{2, 64, 127, 5}, vst::kPolyPressureEvent, -1, 0, 0},
    };
    for (const auto& c : cases) {
        vst::Event e = to_vst_event(c.event, 1, 9);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.busIndex, 1);
        EXPECT_EQ(e.sampleOffset, 9);
        // The event's payload is a union, so the controller fields are read only for the legacy
        // controller type; poly pressure is checked separately below.
        if (c.control >= 0) {
            EXPECT_EQ(e.midiCCOut.controlNumber, c.control);
            EXPECT_EQ(e.midiCCOut.channel, 2);
            EXPECT_EQ(e.midiCCOut.value, c.value);
            EXPECT_EQ(e.midiCCOut.value2, c.value2);
        }
    }
    EXPECT_EQ(to_vst_event(event::PolyPressure{2, 64, 127, 5}, 0, 0).polyPressure.pressure, 1.0F);
    // The last pair, 200, lies outside the codes 0 to 4 and still yields the brightness type, as 4
    // does.
    const std::pair<std::uint8_t, vst::NoteExpressionTypeID> expressions[] = {
        {0, vst::kVolumeTypeID},     {1, vst::kPanTypeID},        {2, vst::kTuningTypeID},
        {3, vst::kExpressionTypeID}, {4, vst::kBrightnessTypeID}, {200, vst::kBrightnessTypeID}};
    for (auto [expression, type] : expressions) {
        EXPECT_EQ(to_vst_event(event::NoteExpression{0, expression, 3, 0.5}, 0, 0).noteExpressionValue.typeId, type);
    }
}

TEST(Scheduler, ATempoChangeShapesTheContextOnlyFromTheChunkItIsDueAt) {
    Rig rig;
    ASSERT_TRUE(rig.handle.send(command::Tempo{100, 60.0}));
    // The chunk covers 64 to 127 and the change is due at 100. A context holds one tempo for a
    // whole chunk, so this one still reports the 120 in force at its start, and the chunk from 128
    // reports 60.
    EXPECT_EQ(rig.chunk(64, 64).tempo, 120.0);  // due inside the chunk
    vst::ProcessContext next = rig.chunk(128, 64);
    EXPECT_EQ(next.tempo, 60.0);

    Rig at_start;
    ASSERT_TRUE(at_start.handle.send(command::Tempo{64, 90.0}));
    // Due exactly on the first frame, the change is applied before the context is filled in.
    EXPECT_EQ(at_start.chunk(64, 64).tempo, 90.0);
}

TEST(Scheduler, TheMusicalPositionFollowsTempoAndTheBarGridFollowsTheMeter) {
    Rig rig;
    ASSERT_TRUE(rig.handle.send(command::TimeSignature{48000, 3, 4}));  // a bar starts at 2.0
    vst::ProcessContext c = rig.chunk(48000, 64);
    EXPECT_DOUBLE_EQ(c.projectTimeMusic, 2.0);  // 48000 frames at 120 beats per minute
    EXPECT_EQ(c.state, 0x22E02u);
    EXPECT_EQ(c.projectTimeSamples, 48000);
    EXPECT_EQ(c.timeSigNumerator, 3);
    // A 3/4 bar lasts three quarter notes. Counted from the meter change at 2.0, bars start at 2,
    // 5 and 8, so 7.5 lies in the bar that began at 5.
    EXPECT_DOUBLE_EQ(rig.scheduler.bar_position(7.5), 5.0);

    // The jump also moves the origin of the bar grid to 0.0. Bars then start at 0, 3, 6 and 9,
    // which puts 7.5 in the bar from 6.
    ASSERT_TRUE(rig.handle.send(command::MusicalPosition{48064, 7.5, 0.0}));
    vst::ProcessContext moved = rig.chunk(48064, 64);
    EXPECT_DOUBLE_EQ(moved.projectTimeMusic, 7.5);
    EXPECT_DOUBLE_EQ(moved.barPositionMusic, 6.0);
}

TEST(Scheduler, AStoppedTransportHoldsProjectTimeButNotContinuousTime) {
    Rig rig;
    ASSERT_TRUE(rig.handle.send(command::Transport{0, false}));
    rig.chunk(0, 480);
    // Staging does not by itself advance the transport; account_to reports how far rendering got,
    // and must follow the chunk it accounts for and precede the next one.
    rig.scheduler.account_to(480);
    vst::ProcessContext c = rig.chunk(4800, 480);
    EXPECT_EQ(c.projectTimeSamples, 0);
    EXPECT_EQ(c.projectTimeMusic, 0.0);
    // The continuous time is the start of the chunk, 4800, whether or not the transport runs.
    EXPECT_EQ(c.continousTimeSamples, 4800);
    EXPECT_EQ(c.state & vst::kPlaying, 0u);

    // Playing resumes from the held project time of 0. The 480 frames accounted for up to 5760 are
    // therefore the whole project time, or 0.01 seconds, which is 0.02 quarter notes at 120 beats
    // per minute.
    ASSERT_TRUE(rig.handle.send(command::Transport{5280, true}));
    rig.chunk(5280, 480);
    rig.scheduler.account_to(5760);
    vst::ProcessContext playing = rig.chunk(5760, 480);
    EXPECT_EQ(playing.projectTimeSamples, 480);
    EXPECT_DOUBLE_EQ(playing.projectTimeMusic, 480.0 / 48000.0 * 2.0);
}

TEST(Scheduler, AllNotesOffNeedsRoomForAllSixteenChannels) {
    // The event list has room for 10 events, while this command needs one controller event for
    // each of the 16 MIDI channels.
    Rig rig(16, 10);
    ASSERT_TRUE(rig.handle.send_program_selection(command::AllNotesOff{0}));
    rig.chunk(0, 64);
    EXPECT_EQ(rig.events->events.size(), 10u);
    EXPECT_EQ(rig.events->events[0].midiCCOut.controlNumber, 123);
    // Ten events did land, yet a partly applied selection counts as failed, so there is no receipt
    // for the chunk to take.
    EXPECT_EQ(rig.shared->receipt_failed.load(), 1);  // not applied
    EXPECT_FALSE(rig.scheduler.take_pending_receipt());
}

TEST(Scheduler, AnAppliedSelectionIsHandedToTheChunkAndALaterParameterSupersedesIt) {
    Rig rig;
    auto ticket = rig.handle.send_program_selection(command::Parameter{0, 1, 0.5});
    ASSERT_TRUE(ticket);
    rig.chunk(0, 64);
    // The scheduler only hands the ticket over; taking it raises no failure, and whoever renders
    // the chunk still has to settle it.
    EXPECT_EQ(rig.scheduler.take_pending_receipt(), *ticket);
    EXPECT_EQ(rig.shared->receipt_failed.load(), 0);

    ASSERT_TRUE(rig.handle.send(command::Parameter{64, 2, 0.5}));
    rig.chunk(64, 64);
    // The selection is still awaited after its ticket was taken, so a parameter in a later chunk
    // supersedes it and its ticket is reported as failed.
    EXPECT_EQ(rig.shared->receipt_failed.load(), 1);
    EXPECT_EQ(rig.shared->failed_receipt.load(), *ticket);

    Rig vst3_only;
    // This scheduler has only VST3 parameter queues to write to, so an Audio Unit parameter cannot
    // be applied: it counts as parameter overflow and fails its selection.
    ASSERT_TRUE(vst3_only.handle.send_program_selection(command::AudioUnitParameter{0, 1, 0, 0, 0.5F}));
    vst3_only.chunk(0, 64);
    EXPECT_EQ(vst3_only.shared->receipt_failed.load(), 1);
    EXPECT_EQ(vst3_only.shared->parameter_overflow.load(), 1u);
}

TEST(Scheduler, TheEmergencyLaneIsAlwaysEmptiedWhileTheCommandLaneIsTakenInPortions) {
    auto lanes = std::make_shared<CommandLanes>(8, 8);
    auto shared = std::make_shared<SharedRealtimeState>();
    RealtimeHandle handle(lanes, shared, std::make_shared<base::MpmcQueue<emitted::EmittedEvent>>(1), 1, 48000);
    // The 3 is the portion taken from the command lane per chunk; the pending store of 64 is large
    // enough that nothing is evicted here.
    RealtimeScheduler scheduler(lanes, shared, 64, 3, 48000);
    for (std::uint8_t n = 0; n < 8; ++n) {
        ASSERT_TRUE(handle.send(note_on(0, n)));
    }
    for (std::uint8_t n = 0; n < 5; ++n) {
        ASSERT_TRUE(handle.send(note_off(0, n)));  // the command lane is full: these go to the emergency lane
    }
    auto events = hostside::event_list::EventList::bounded(64);
    auto parameters = hostside::param_changes::ParameterChanges::pooled(4, 4);
    scheduler.stage_chunk(0, 64, *events, parameters);
    // All commands are due at frame 0, so only draining limits the count: all 5 from the emergency
    // lane plus 3 of the 8 in the command lane. The other five note-ons stay in the lane.
    EXPECT_EQ(events->events.size(), 8u);  // five note-offs and three note-ons
}

}  // namespace
}  // namespace kavlo::realtime
