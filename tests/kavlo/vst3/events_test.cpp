// Event lists, parameter changes and emitted events, through the interfaces a plug-in calls.
#include <gtest/gtest.h>

#include "base/invariant.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/hostside/emitted_list.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/hostside/param_changes.h"
#include "kavlo/vst3/midi_event.h"

namespace kavlo::hostside {
namespace {

using emitted::Counter;
using vst::kInvalidArgument;
using vst::kOutOfMemory;
using vst::kResultOk;

// The bound applies only to what a plug-in adds through the interface. With room for two, the
// third add answers out of memory and raises the rejected count to 1. The host's own refill goes
// past the bound, replaces the two events already held (the count is 5, not 7) and sets the
// rejected count back to zero.
TEST(EventList, ABoundedListRefusesOnceFullAndARefillIgnoresTheBound) {
    auto list = event_list::EventList::bounded(2);
    vst::IEventList* l = list->list();
    vst::Event e{};
    EXPECT_EQ(l->addEvent(&e), kResultOk);
    EXPECT_EQ(l->addEvent(&e), kResultOk);
    EXPECT_EQ(l->addEvent(&e), kOutOfMemory);
    EXPECT_EQ(list->rejected, 1u);
    EXPECT_EQ(l->addEvent(nullptr), kInvalidArgument);
    // Five copies against a bound of two. The last field of each block event is its sample offset,
    // which comes back as 3 from getEvent below.
    std::vector<midi::BlockEvent> block(5, midi::BlockEvent{midi::NoteOn{0, 60, 100, 1}, 0, 3});
    list->refill_unbounded(block);
    EXPECT_EQ(l->getEventCount(), 5);
    EXPECT_EQ(list->rejected, 0u);
    vst::Event out{};
    // Valid indices run from 0 to 4 here, so the count itself and any negative index are refused.
    EXPECT_EQ(l->getEvent(4, &out), kResultOk);
    EXPECT_EQ(out.sampleOffset, 3);
    EXPECT_EQ(l->getEvent(5, &out), kInvalidArgument);
    EXPECT_EQ(l->getEvent(-1, &out), kInvalidArgument);
}

TEST(MidiEvents, EveryMessageBecomesItsEvent) {
    // A pitch bend is one 14-bit number split into two 7-bit halves, low half first. For the
    // centre position, 8192 & 127 is 0 and 8192 >> 7 is 64, so value is 0 and value2 is 64.
    auto e = midi::to_sys_event_on_bus(midi::PitchBend{3, 8192}, 1, 7);
    EXPECT_EQ(e.type, vst::kLegacyMIDICCOutEvent);
    EXPECT_EQ(e.busIndex, 1);
    EXPECT_EQ(e.sampleOffset, 7);
    EXPECT_EQ(e.midiCCOut.controlNumber, vst::kPitchBend);
    EXPECT_EQ(e.midiCCOut.channel, 3);
    EXPECT_EQ(e.midiCCOut.value, 0);
    EXPECT_EQ(e.midiCCOut.value2, 64);

    // The top velocity of 127 has to land on exactly 1.0, which is why the comparison below is
    // exact. The note's identifier travels with it unchanged.
    e = midi::to_sys_event_on_bus(midi::NoteOn{2, 64, 127, 9}, 0, 0);
    EXPECT_EQ(e.type, vst::kNoteOnEvent);
    EXPECT_EQ(e.noteOn.velocity, 1.0f);
    EXPECT_EQ(e.noteOn.noteId, 9);
    e = midi::to_sys_event_on_bus(midi::ChannelPressure{1, 90}, 0, 0);
    EXPECT_EQ(e.midiCCOut.controlNumber, vst::kAfterTouch);
    EXPECT_EQ(e.midiCCOut.value, 90);
    e = midi::to_sys_event_on_bus(midi::ProgramChange{1, 5}, 0, 0);
    EXPECT_EQ(e.midiCCOut.controlNumber, vst::kCtrlProgramChange);
    // Brightness has an event type of its own, so it does not pass through the controller event
    // that carries pitch bend, pressure and program changes.
    e = midi::to_sys_event_on_bus(midi::NoteExpression{midi::ExpressionKind::Brightness, 4, 0.25}, 0, 0);
    EXPECT_EQ(e.type, vst::kNoteExpressionValueEvent);
    EXPECT_EQ(e.noteExpressionValue.typeId, vst::kBrightnessTypeID);
}

// Traces sorted insertion. Offset 10 goes in at 0, the first 5 goes in front of it at 0, the
// second 5 goes after its equal at 1, and 20 goes last at 3. The indices reported are those at the
// time of each insertion; the first point has moved to index 2 by the end.
TEST(ParameterChanges, PointsKeepOffsetOrderWithLaterEqualOffsetsSecond) {
    auto changes = param_changes::ParameterChanges::pooled(4, 8);
    vst::ParamID id = 3;
    vst::int32 index = -1;
    vst::IParamValueQueue* queue = changes.changes()->addParameterData(&id, &index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    std::vector<vst::int32> indices;
    for (auto [offset, value] : std::vector<std::pair<int, double>>{{10, 0.1}, {5, 0.2}, {5, 0.3}, {20, 0.4}}) {
        ASSERT_EQ(queue->addPoint(offset, value, &index), kResultOk);
        indices.push_back(index);
    }
    EXPECT_EQ(indices, (std::vector<vst::int32>{0, 0, 1, 3}));
    std::vector<double> values;
    for (vst::int32 i = 0; i < queue->getPointCount(); ++i) {
        vst::int32 offset = 0;
        double value = 0;
        ASSERT_EQ(queue->getPoint(i, &offset, &value), kResultOk);
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<double>{0.2, 0.3, 0.1, 0.4}));
    EXPECT_EQ(queue->getParameterId(), 3u);
}

// Runs the same rules over both ways of building the pool: a fixed one with two queues of one
// point each, and a lazy one that stops at 256 parameters.
TEST(ParameterChanges, ParametersBeyondTheBoundAreRefusedUntilTheNextBlock) {
    for (bool lazy : {false, true}) {
        auto changes =
            lazy ? param_changes::ParameterChanges::lazy_pooled() : param_changes::ParameterChanges::pooled(2, 1);
        std::size_t bound = lazy ? 256 : 2;
        vst::IParameterChanges* c = changes.changes();
        for (vst::ParamID id = 0; id < bound; ++id) {
            ASSERT_NE(c->addParameterData(&id, nullptr), nullptr);
        }
        // The pool is full by now, but asking for a parameter that already has a queue must return
        // that queue at its old index and must not count as a drop.
        vst::ParamID again = 0;
        vst::int32 index = -1;
        EXPECT_EQ(c->addParameterData(&again, &index), c->getParameterData(0));
        EXPECT_EQ(index, 0);
        // The identifier is outside the 0 to bound - 1 range used above (102 or 356), so it needs
        // a new queue and is refused.
        auto extra = static_cast<vst::ParamID>(bound + 100);
        EXPECT_EQ(c->addParameterData(&extra, &index), nullptr);
        EXPECT_EQ(changes.dropped(), 1u);
        EXPECT_EQ(c->getParameterCount(), static_cast<vst::int32>(bound));
        EXPECT_EQ(c->getParameterData(static_cast<vst::int32>(bound)), nullptr);
        // Clearing starts the next block: both the drop count and the parameter count return to
        // zero, and the refused identifier now gets a queue at index 0. That queue must hold no
        // points left over from the block before.
        changes.clear();
        EXPECT_EQ(changes.dropped(), 0u);
        EXPECT_EQ(c->getParameterCount(), 0);
        vst::IParamValueQueue* queue = c->addParameterData(&extra, &index);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(queue->getPointCount(), 0);
        // Only the fixed pool was built with room for a single point per queue. A refused point is
        // counted in the same dropped total as a refused parameter, which clear() has just set to
        // zero.
        if (!lazy) {
            EXPECT_EQ(queue->addPoint(0, 1.0, nullptr), kResultOk);
            EXPECT_EQ(queue->addPoint(1, 1.0, nullptr), kOutOfMemory);
            EXPECT_EQ(changes.dropped(), 1u);
        }
    }
}

// Holds a list with room for three events and a block already begun, so each test starts from a
// state in which note_on() is accepted.
class EmittedList : public ::testing::Test {
  protected:
    // Two output event buses: 16 channels, then none.
    emitted_list::EmittedEventList list{3, {16, 0}};
    // The block starts at frame 1000 and is 64 frames long, so valid sample offsets run from 0 to
    // 63.
    void SetUp() override { list.begin_block(1000, 64); }

    // A valid event that the tests spoil one field at a time. Its offset, bus, channel, pitch and
    // velocity must all stay acceptable, or the refusal cases would fail for the wrong reason.
    static vst::Event note_on() {
        vst::Event e{};
        e.type = vst::kNoteOnEvent;
        e.sampleOffset = 10;
        e.noteOn = {0, 60, 0.0f, 0.5f, 0, 7};
        return e;
    }
    // The event is a by-value copy that is gone when this returns, so the list can keep nothing
    // that points at the event itself.
    vst::tresult add(vst::Event e) { return list.list()->addEvent(&e); }
    std::uint64_t counted(Counter c) const { return list.buffer().counter(c); }
};

// The block's start and the offset within it are kept as separate numbers, 1000 and 10, and are
// not added up to 1010.
TEST_F(EmittedList, AValidNoteIsStampedWithTheBlockAndReadBack) {
    ASSERT_EQ(add(note_on()), kResultOk);
    const auto& event = list.buffer().events().at(0);
    EXPECT_EQ(event.block_start_frame, 1000u);
    EXPECT_EQ(event.sample_offset, 10u);
    EXPECT_EQ(std::get<emitted::kind::NoteOn>(event.kind).note_id, 7);
    vst::Event back{};
    ASSERT_EQ(list.list()->getEvent(0, &back), kResultOk);
    EXPECT_EQ(back.type, vst::kNoteOnEvent);
    EXPECT_EQ(back.noteOn.pitch, 60);
}

// Each case changes a valid note in one respect and names the counter that must rise. The counters
// separate malformed events, kinds that are not handled and payloads that are too long.
TEST_F(EmittedList, MalformedEventsAreRefusedAndCountedByReason) {
    struct Case {
        const char* what;
        std::function<void(vst::Event&)> change;
        Counter counter;
    };
    // The framing bytes F0 and F7 are right; only the byte between them is wrong, since data bytes
    // must be below 0x80.
    std::uint8_t sysex_bad[3] = {0xF0, 0x80, 0xF7};
    // All zeros, so it is not framed as SysEx either. It must still be counted as oversized, which
    // fixes the order of the checks: length before content.
    std::uint8_t long_sysex[1025] = {};
    char16_t long_text[129] = {};
    char16_t lone_surrogate[1] = {0xDC00};
    const Case cases[] = {
        {"velocity 1.5", [](vst::Event& e) { e.noteOn.velocity = 1.5f; }, Counter::Invalid},
        {"pitch 128", [](vst::Event& e) { e.noteOn.pitch = 128; }, Counter::Invalid},
        {"negative length", [](vst::Event& e) { e.noteOn.length = -1; }, Counter::Invalid},
        {"offset at block end", [](vst::Event& e) { e.sampleOffset = 64; }, Counter::Invalid},
        {"flag bit 1", [](vst::Event& e) { e.flags = 2; }, Counter::Invalid},
        {"bus without channels", [](vst::Event& e) { e.busIndex = 1; }, Counter::Invalid},
        {"channel 16", [](vst::Event& e) { e.noteOn.channel = 16; }, Counter::Invalid},
        {"type 9", [](vst::Event& e) { e.type = 9; }, Counter::Unsupported},
        {"controller channel 16",
         [](vst::Event& e) {
             // The bus has 16 channels, numbered 0 to 15, so 16 is the first one out of range.
             // Controller events obey the same channel limit as notes.
             e.type = vst::kLegacyMIDICCOutEvent;
             e.midiCCOut = {7, 16, 1, 0};
         },
         Counter::Invalid},
        {"sysex data byte with top bit",
         [&](vst::Event& e) {
             e.type = vst::kDataEvent;
             e.data = {3, vst::kMidiSysEx, sysex_bad};
         },
         Counter::Invalid},
        {"sysex of 1025 bytes",
         [&](vst::Event& e) {
             e.type = vst::kDataEvent;
             e.data = {1025, vst::kMidiSysEx, long_sysex};
         },
         Counter::Oversized},
        {"data of another type",
         [&](vst::Event& e) {
             // The bytes are the malformed ones from above, but the data type is judged first, so
             // this counts as unsupported and not as invalid.
             e.type = vst::kDataEvent;
             e.data = {3, 1, sysex_bad};
         },
         Counter::Unsupported},
        {"chord text of 129 units",
         [&](vst::Event& e) {
             e.type = vst::kChordEvent;
             e.chord = {0, 0, 0, 129, long_text};
         },
         Counter::Oversized},
        {"scale text with a lone low surrogate",
         [&](vst::Event& e) {
             e.type = vst::kScaleEvent;
             e.scale = {0, 0, 1, lone_surrogate};
         },
         Counter::Invalid},
    };
    // Several cases share a counter, so each compares with the value just before its own add and
    // not with a fixed total.
    for (const auto& c : cases) {
        vst::Event e = note_on();
        c.change(e);
        std::uint64_t before = counted(c.counter);
        EXPECT_EQ(add(e), kInvalidArgument) << c.what;
        EXPECT_EQ(counted(c.counter), before + 1) << c.what;
    }
    EXPECT_TRUE(list.buffer().events().empty());
    EXPECT_EQ(list.list()->addEvent(nullptr), kInvalidArgument);
}

TEST_F(EmittedList, SysExIsCopiedOutAndCannotBeReadBackAsAnEvent) {
    std::uint8_t shortest[2] = {0xF0, 0xF7};
    std::uint8_t three[3] = {0xF0, 0x7F, 0xF7};
    // Both arrays decay to plain pointers in this list and lose their lengths, so the size is
    // chosen by comparing addresses. Two bytes, F0 and F7 alone, is the shortest message accepted.
    for (auto* bytes : {shortest, three}) {
        vst::Event e = note_on();
        e.type = vst::kDataEvent;
        e.data = {bytes == shortest ? 2u : 3u, vst::kMidiSysEx, bytes};
        EXPECT_EQ(add(e), kResultOk);
    }
    three[1] = 0x00;  // the plug-in's memory changes after the call
    const auto& data = std::get<emitted::kind::Data>(list.buffer().events().at(1).kind);
    EXPECT_EQ(data.sysex.bytes[1], 0x7F);
    // The message is stored at index 1 and can be read from the buffer, but the plug-in's
    // interface refuses to hand it back.
    vst::Event back{};
    EXPECT_EQ(list.list()->getEvent(1, &back), kInvalidArgument);
}

// A full list has a counter of its own. Swapping hands over the events together with their
// counters and leaves the list with the empty buffer. Both buffers must have the same capacity:
// one of 3 is taken, and one of 4 throws.
TEST_F(EmittedList, AFullListRefusesAndTheBufferSwapsOut) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(add(note_on()), kResultOk);
    }
    EXPECT_EQ(add(note_on()), kOutOfMemory);
    EXPECT_EQ(counted(Counter::ListFull), 1u);
    emitted::EmittedEventBuffer taken(3);
    list.swap_buffer(taken);
    EXPECT_EQ(taken.events().size(), 3u);
    EXPECT_EQ(taken.counter(Counter::ListFull), 1u);
    EXPECT_TRUE(list.buffer().events().empty());
    emitted::EmittedEventBuffer wrong(4);
    EXPECT_THROW(list.swap_buffer(wrong), base::InvariantViolation);
}

TEST(MidiProtocol, SysExAndPacketsAreCheckedBeforeTheyAreKept) {
    using midi_protocol::SysExError;
    using midi_protocol::SysExMessage;
    using midi_protocol::UmpError;
    using midi_protocol::UmpPacket;
    // Zeros are not framed either, so the expected error shows that the length is checked first.
    // The error carries the actual size and the limit of 1024.
    std::vector<std::uint8_t> long_message(1025, 0);
    EXPECT_EQ(SysExMessage::create(long_message).error(), (SysExError{SysExError::Kind::TooLong, 1025, 1024}));
    EXPECT_EQ(SysExMessage::create(std::vector<std::uint8_t>{0xF0}).error().kind, SysExError::Kind::NotFramed);
    EXPECT_EQ(SysExMessage::create(std::vector<std::uint8_t>{0xF0, 0x90, 0xF7}).error().kind,
              SysExError::Kind::BadDataByte);

    // Read from the top: message type 2, group 2, then note-on 0x90, note 60 and velocity 100. The
    // group passed to create must match the one in the word, so 3 fails and 2 succeeds.
    std::uint32_t note_on_group2 = 0x22903C64;
    EXPECT_EQ(UmpPacket::create(3, {&note_on_group2, 1}).error(), (UmpError{UmpError::Kind::GroupMismatch, 3, 2}));
    EXPECT_TRUE(UmpPacket::create(2, {&note_on_group2, 1}));
    // Type 4 messages take two words. The error's last three numbers are the type, the one word
    // given and the two needed.
    std::uint32_t type4 = 0x40903C00;
    EXPECT_EQ(UmpPacket::create(0, {&type4, 1}).error(), (UmpError{UmpError::Kind::WordCount, 0, 0, 4, 1, 2}));
    // A program change has one data byte, here program 5, so the final byte must be zero and the 1
    // in it makes the word invalid.
    std::uint32_t program_with_data = 0x20C50501;
    EXPECT_EQ(UmpPacket::create(0, {&program_with_data, 1}).error().kind, UmpError::Kind::InvalidMidi1);
    // Message type 0 has no group, so the 1 in the group position is an error of its own kind.
    // With a group argument of 16, beyond the 0 to 15 range, the argument is reported first.
    std::uint32_t utility = 0x01000000;
    EXPECT_EQ(UmpPacket::create(0, {&utility, 1}).error().kind, UmpError::Kind::GroupOnTypeZero);
    EXPECT_EQ(UmpPacket::create(16, {&utility, 1}).error().kind, UmpError::Kind::GroupOutOfRange);
}

// A bus's index must equal its place in the list. Here the second bus claims 2 at position 1, and
// correcting it to 1 makes the same pair acceptable.
TEST(AudioBusTopology, BusesMustReportTheirPositionAndEachTopologyIsIdentified) {
    routing::AudioBusInfo a;
    routing::AudioBusInfo b;
    b.index = 2;
    auto refused = routing::AudioBusTopology::create({a, b});
    ASSERT_FALSE(refused);
    EXPECT_EQ(routing::message(refused.error()),
              "invalid audio-bus topology: BusIndexMismatch { position: 1, reported_index: 2 }");
    b.index = 1;
    auto first = routing::AudioBusTopology::create({a, b}).value();
    auto second = routing::AudioBusTopology::create({a}).value();
    // Zero is never an identifier seen here, and a topology made later gets a larger one.
    EXPECT_NE(first.id(), 0u);
    EXPECT_GT(second.id(), first.id());
}

}  // namespace
}  // namespace kavlo::hostside
