/*
 * Sends commands through a realtime handle and looks at what reaches the lanes and the shared
 * state, with no processor running. A send is first checked for validity, then takes a ticket and
 * enters a lane; the tests read tickets, counters and latches directly from the state they share
 * with the handle. The last test puts a component handler in front of the handle, so that plug-in
 * edits and restarts take the same path.
 */
#include "kavlo/realtime/lanes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kavlo/vst3/hostside/handler.h"

namespace kavlo::realtime {
namespace {

namespace vst = sys::vst;

// The order of the members matters: handle is built from lanes and shared, so both must be
// declared before it.
struct Lanes {
    std::shared_ptr<CommandLanes> lanes;
    std::shared_ptr<SharedRealtimeState> shared = std::make_shared<SharedRealtimeState>();
    RealtimeHandle handle;

    explicit Lanes(std::uint64_t commands = 8, std::uint64_t emergency = 2, std::uint64_t event_buses = 2)
        : lanes(std::make_shared<CommandLanes>(commands, emergency)),
          handle(lanes, shared, std::make_shared<base::MpmcQueue<emitted::EmittedEvent>>(4), event_buses, 48000) {}
};

// The velocity is not checked here, so a test can build an invalid note.
command::Event note_on(std::uint8_t velocity, std::uint64_t bus = 0) {
    return command::Event{0, event::NoteOn{0, 60, velocity, -1}, bus};
}

TEST(RealtimeLanes, InvalidCommandsTakeNoTicketAndCountNothing) {
    Lanes l;
    // Several entries lie just past a limit: velocity 128 after 127, bend 0x4000 after 0x3FFF, and
    // bus 2 where the buses are 0 and 1.
    const RealtimeCommand refused[] = {
        note_on(128),
        command::Event{0, event::PitchBend{0, 0x4000}, 0},
        command::Tempo{0, 0.0},
        command::Tempo{0, -120.0},
        command::Tempo{0, std::nan("")},
        note_on(100, 2),  // the bus count
        command::TimeSignature{0, 0, 4},
        command::MusicalPosition{0, INFINITY, 0},
        command::AudioUnitParameter{0, 1, 0, 0, NAN},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(l.handle.send(c).error(), SendError::InvalidCommand);
    }
    EXPECT_EQ(l.lanes->next_ticket.load(), 0u);
    // An invalid command is not counted as refused, unlike one that finds its lane full.
    EXPECT_EQ(l.shared->refused_commands.load(), 0u);
    EXPECT_TRUE(l.handle.send(command::Event{0, event::PitchBend{0, 0x3FFF}, 0}));
    EXPECT_TRUE(l.handle.send(command::Tempo{0, 0.0001}));
    EXPECT_TRUE(l.handle.send(command::Event{0, event::NoteExpression{0, 3, 1, 7.5}, 1}));  // not inspected
}

TEST(RealtimeLanes, NoteOffsFallBackToTheEmergencyLaneWhenTheCommandLaneIsFull) {
    // With one place in each lane, the first note-on fills the command lane and the note-off takes
    // the emergency place. The second note-on may not use that place, and AllNotesOff finds it
    // taken, which makes two refusals.
    Lanes l(1, 1);
    ASSERT_TRUE(l.handle.send(note_on(100)));
    EXPECT_EQ(l.handle.send(note_on(100)).error(), SendError::LaneFull);
    EXPECT_TRUE(l.handle.send(command::Event{0, event::NoteOff{0, 60, 0, -1}, 0}));
    EXPECT_EQ(l.handle.send(command::AllNotesOff{0}).error(), SendError::LaneFull);
    EXPECT_EQ(l.shared->refused_commands.load(), 2u);
    EXPECT_TRUE(l.lanes->emergency.try_pop());
}

TEST(RealtimeLanes, TicketsAreConsecutiveAndParametersRaiseTheWatermark) {
    Lanes l(16);
    // These take tickets 0 to 6, so the parameter below gets 7 and sets the watermark to 8, one
    // past its ticket.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(l.handle.send(command::Transport{0, true}));
    }
    ASSERT_TRUE(l.handle.send(command::Parameter{0, 3, 0.5}));
    EXPECT_EQ(l.shared->parameter_watermark.load(), 8u);
    auto ticket = l.handle.send_program_selection(command::Parameter{0, 4, 0.25}).value();
    EXPECT_EQ(ticket, 8u);
    EXPECT_EQ(l.shared->awaited_receipt.load(), 8u);
    EXPECT_EQ(l.shared->receipt_awaited.load(), 1);
    EXPECT_EQ(l.shared->parameter_watermark.load(), 8u);  // a receipt command does not raise it
    // Ticket 7 is not the awaited one, so marking it changes nothing; 8 completes the receipt.
    l.shared->mark_receipt_applied(7);
    EXPECT_EQ(l.shared->receipt_applied.load(), 0);
    l.shared->mark_receipt_applied(8);
    EXPECT_EQ(l.shared->applied_receipt.load(), 8u);
}

TEST(RealtimeLanes, ExhaustedTicketsFailTheAwaitedReceipt) {
    Lanes l;
    ASSERT_TRUE(l.handle.send_program_selection(command::Parameter{0, 4, 0.25}));
    // No ticket can follow this value, so the next send fails as LaneFull although the lanes have
    // room. It also fails the receipt still awaited, ticket 0.
    l.lanes->next_ticket.store(UINT64_MAX);
    EXPECT_EQ(l.handle.send(command::Transport{0, false}).error(), SendError::LaneFull);
    EXPECT_EQ(l.shared->receipt_failed.load(), 1);
    EXPECT_EQ(l.shared->failed_receipt.load(), 0u);
    EXPECT_EQ(l.shared->refused_commands.load(), 1u);
}

TEST(RealtimeLanes, AGoneProcessorRefusesEverySend) {
    Lanes l;
    l.shared->disconnect();
    EXPECT_FALSE(l.handle.is_connected());
    EXPECT_EQ(l.handle.send(command::Transport{0, true}).error(), SendError::Disconnected);
    // The connection is checked before a ticket is taken.
    EXPECT_EQ(l.lanes->next_ticket.load(), 0u);
}

TEST(RealtimeLanes, TheQuiesceRequestAndTheFaultLatchMoveOnlyForward) {
    Lanes l;
    l.handle.request_quiesce();
    EXPECT_EQ(l.shared->quiesce.load(), 1);
    // State 2 lies beyond the request, and a repeated request must not set it back to 1.
    l.shared->quiesce.store(2);
    l.handle.request_quiesce();
    EXPECT_EQ(l.shared->quiesce.load(), 2);

    EXPECT_FALSE(l.handle.fault());
    EXPECT_TRUE(l.shared->latch_fault({RealtimeFault::Kind::ReprepareRequired, 0x10}));
    // The first fault stays; a later one is reported as not latched and dropped.
    EXPECT_FALSE(l.shared->latch_fault({RealtimeFault::Kind::ProcessFailed, 1}));
    EXPECT_EQ(l.handle.fault(), (RealtimeFault{RealtimeFault::Kind::ReprepareRequired, 16}));
    EXPECT_EQ(debug_text_of(*l.handle.fault()), "ReprepareRequired { restart_flags: 16 }");
    // The upper 32 bits hold the kind and the lower 32 its detail. Kind 9 is unknown and decodes
    // as InvariantViolation, while kind 0 with detail 1 is ProcessFailed with code 1.
    EXPECT_EQ(RealtimeFault::decode(std::uint64_t{9} << 32).kind, RealtimeFault::Kind::InvariantViolation);
    EXPECT_EQ(debug_text_of(RealtimeFault::decode((std::uint64_t{0} << 32) | 1)), "ProcessFailed { code: 1 }");

    l.shared->add_emitted_event_stats({UINT64_MAX, 0, 0, 0, 0, 1});
    // Counters saturate instead of wrapping: the largest value plus 5 stays put, while 1 + 1 gives
    // 2.
    l.shared->add_emitted_event_stats({5, 0, 0, 0, 0, 1});
    EXPECT_EQ(l.shared->emitted_counters[0].load(), UINT64_MAX);
    EXPECT_EQ(l.shared->emitted_counters[5].load(), 2u);
}

TEST(RealtimeLanes, AnAttachedHandlerSendsEditsAndLatchesRestartsThatNeedANewPreparation) {
    Lanes l;
    auto h = hostside::handler::make_component_handler();
    EXPECT_TRUE(h->attach_realtime(l.handle));
    EXPECT_FALSE(h->attach_realtime(l.handle));
    l.shared->stream_position.store(960);
    vst::IComponentHandler* handler = h->handler();
    // An edit outside 0 to 1 or not a number is still answered with kResultOk and logged, but no
    // command is queued.
    EXPECT_EQ(handler->performEdit(5, 1.5), vst::kResultOk);
    EXPECT_EQ(handler->performEdit(5, std::nan("")), vst::kResultOk);
    EXPECT_FALSE(l.lanes->commands.try_pop());
    EXPECT_EQ(h->edit_log.size(), 2u);
    EXPECT_EQ(handler->performEdit(5, 0.5), vst::kResultOk);
    auto sent = l.lanes->commands.try_pop().value();
    const auto& parameter = std::get<command::Parameter>(sent.command);
    // The edit is stamped with the stream position stored above.
    EXPECT_EQ(parameter.frame, 960u);
    EXPECT_EQ(parameter.id, 5u);

    std::uint64_t revision = h->revision;
    EXPECT_EQ(handler->restartComponent(vst::kParamValuesChanged), vst::kResultOk);
    EXPECT_FALSE(l.handle.fault());  // served without a new preparation
    EXPECT_EQ(h->revision, revision + 1);
    EXPECT_EQ(handler->restartComponent(vst::kLatencyChanged), vst::kResultOk);
    EXPECT_FALSE(l.handle.fault());  // the latch is off
    // With the latch on, the same restart becomes a fault that carries its flags. Neither latency
    // restart raises the revision, which is why it stays one above the saved value.
    h->realtime_restart_latch = true;
    EXPECT_EQ(handler->restartComponent(vst::kLatencyChanged), vst::kResultOk);
    EXPECT_EQ(l.handle.fault(), (RealtimeFault{RealtimeFault::Kind::ReprepareRequired, vst::kLatencyChanged}));
    EXPECT_EQ(h->revision, revision + 1);
}

}  // namespace
}  // namespace kavlo::realtime
