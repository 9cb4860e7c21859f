#include "kavlo/isolation/emitted_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace kavlo_isolation::blockwire {
namespace {

namespace em = kavlo::emitted;
using Record = std::vector<std::uint8_t>;

constexpr std::uint64_t kTopology[] = {16, 4, 32, 0};
const EmittedLap kLap{1000, 128, kTopology};

em::EmittedEvent vst3(em::EventKind kind) {
    em::EmittedEvent e;
    e.block_start_frame = 1000;
    e.sample_offset = 5;
    e.bus_index = 0;
    e.ppq_position = 2.5;
    e.flags = 0x8001;
    e.kind = kind;
    return e;
}

em::Text128 text(std::u16string_view units) {
    em::Text128 t;
    std::copy(units.begin(), units.end(), t.units.begin());
    t.length = static_cast<std::uint16_t>(units.size());
    return t;
}

Record encode(const em::EmittedEvent& event) {
    Record r(kEmittedRecordBytes);
    encode_emitted_event_record(event, r);
    return r;
}

template <class T>
void put(Record& r, std::size_t at, T value) {
    std::memcpy(r.data() + at, &value, sizeof(T));
}

bool same(const em::EmittedEvent& a, const em::EmittedEvent& b) {
    return encode(a) == encode(b);
}

TEST(EmittedRecord, EveryKindRoundTripsThroughItsRecord) {
    const std::uint8_t sysex[] = {0xF0, 0x7E, 0x01, 0xF7};
    const std::uint32_t note_on_word = 0x20903C40;
    std::vector<em::EmittedEvent> events = {
        vst3(em::kind::NoteOn{20, 60, 0.5f, 1.0f, 480, 7}),  // channel 20 is fine on a 32-channel bus
        vst3(em::kind::NoteOff{1, 61, 0.25f, 8, -0.5f}),
        vst3(em::kind::PolyPressure{2, 62, 0.75f, 9}),
        vst3(em::kind::NoteExpression{150000, 3, 0.125}),
        vst3(em::kind::MidiCc{200, 15, 127, 0}),
        vst3(em::kind::Data{*kavlo::midi_protocol::SysExMessage::create(sysex)}),
        vst3(em::kind::NoteExpressionInt{7, 4, 0xFFFFFFFFFFFFFFFF}),
        vst3(em::kind::NoteExpressionText{2, 5, text(u"la\U0001D11E")}),
        vst3(em::kind::Chord{0, 11, -1, text(u"Cmaj7")}),
        vst3(em::kind::Scale{4, 0x0AB5, text(std::u16string(128, u'x'))}),
    };
    events[0].bus_index = 2;
    em::EmittedEvent midi1;
    midi1.block_start_frame = 1000;
    midi1.sample_offset = 127;
    midi1.source = em::EventSource::AudioUnitMidi;
    em::kind::Midi1 bytes{};
    bytes.bytes[0] = 0x90, bytes.bytes[1] = 60, bytes.bytes[2] = 100, bytes.length = 3;
    midi1.kind = bytes;
    events.push_back(midi1);
    em::EmittedEvent ump = midi1;
    ump.source = em::EventSource::Ump;
    ump.ump_group = 0;
    ump.kind = em::kind::Ump{*kavlo::midi_protocol::UmpPacket::create(0, std::span(&note_on_word, 1))};
    events.push_back(ump);

    for (const auto& event : events) {
        auto decoded = decode_emitted_event_record(encode(event), kLap);
        ASSERT_TRUE(decoded) << event.kind.index() << ": " << debug_text_of(decoded.error());
        EXPECT_TRUE(same(*decoded, event)) << event.kind.index();
    }
}

struct Damage {
    const char* name;
    em::EmittedEvent event;
    void (*damage)(Record&);
    BlockWireError expected;
};

TEST(EmittedRecord, DamagedRecordsAreRefusedWithTheFieldThatFailed) {
    const auto note_on = vst3(em::kind::NoteOn{0, 60, 0.0f, 0.5f, 0, 1});
    const auto cc = vst3(em::kind::MidiCc{1, 0, 0, 0});
    em::EmittedEvent midi1 = note_on;
    midi1.source = em::EventSource::AudioUnitMidi;
    midi1.ppq_position = 0.0;
    midi1.flags = 0;
    em::kind::Midi1 one{};
    one.bytes[0] = 0xF8, one.length = 1;
    midi1.kind = one;
    em::EmittedEvent ump = midi1;
    ump.source = em::EventSource::Ump;
    const std::uint32_t words[] = {0x40903C00, 0x12345678};
    ump.kind = em::kind::Ump{*kavlo::midi_protocol::UmpPacket::create(0, words)};
    using E = BlockWireError;
    const Damage cases[] = {
        {"reserved header", note_on, [](Record& r) { r[14] = 3; }, E::discriminant("emitted_event.reserved", 3)},
        {"group on a VST 3 event", note_on, [](Record& r) { r[12] = 2; },
         E::discriminant("emitted_event.source_detail", 2)},
        {"unknown source", note_on, [](Record& r) { r[1] = 9; }, E::discriminant("emitted_event.source", 9)},
        {"bus past the topology", note_on, [](Record& r) { put<std::int32_t>(r, 4, 4); },
         E::out_of_range("emitted_event.bus_index", 4, 3)},
        {"bus without channels", note_on, [](Record& r) { put<std::int32_t>(r, 4, 3); },
         E::out_of_range("emitted_event.bus_topology", 3, 3)},
        {"offset at the lap's end", note_on, [](Record& r) { put<std::int32_t>(r, 8, 128); },
         E::out_of_range("emitted_event.sample_offset", 128, 127)},
        {"another lap", note_on, [](Record& r) { put<std::uint64_t>(r, 16, 999); },
         E::out_of_range("emitted_event.block_start_frame", 999, 1000)},
        {"negative zero position on MIDI 1.0", midi1, [](Record& r) { put<double>(r, 24, -0.0); },
         E::out_of_range("emitted_event.ppq_position", 0x8000000000000000, 0)},
        {"flag outside the mask", note_on, [](Record& r) { put<std::uint16_t>(r, 2, 2); },
         E::out_of_range("emitted_event.flags", 2, 0xC001)},
        {"MIDI 1.0 payload on a VST 3 event", note_on, [](Record& r) { r[0] = 11; },
         E::discriminant("emitted_event.source_payload", 11)},
        {"kind zero", note_on, [](Record& r) { r[0] = 0; }, E::discriminant("emitted_event.kind", 0)},
        {"pitch 128", note_on, [](Record& r) { put<std::int16_t>(r, 34, 128); },
         E::out_of_range("emitted_event.pitch", 128, 127)},
        {"velocity above one", note_on, [](Record& r) { put<float>(r, 40, 1.5f); }, E::not_normalized(1.5)},
        {"byte after the note on", note_on, [](Record& r) { r[60] = 1; },
         E::discriminant("emitted_event.note_on.reserved", 1)},
        {"controller channel on a narrow bus", cc,
         [](Record& r) {
             put<std::int32_t>(r, 4, 1);
             r[33] = 15;
         },
         E::out_of_range("emitted_event.channel", 15, 3)},
        {"controller value 128", cc, [](Record& r) { r[35] = 128; },
         E::out_of_range("emitted_event.midi_cc.value", 128, 127)},
        {"empty MIDI 1.0 message", midi1, [](Record& r) { put<std::uint16_t>(r, 32, 0), r[40] = 0; },
         E::discriminant("emitted_event.midi1.bytes", 0)},
        {"UMP word past its count", ump, [](Record& r) { put<std::uint8_t>(r, 32, 1); },
         E::discriminant("emitted_event.ump.reserved_words", 0x78)},
    };
    for (const Damage& c : cases) {
        Record r = encode(c.event);
        c.damage(r);
        auto decoded = decode_emitted_event_record(r, kLap);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.expected) << c.name << ": " << debug_text_of(decoded.error());
    }
    Record short_record(kEmittedRecordBytes - 1);
    EXPECT_EQ(decode_emitted_event_record(short_record, kLap).error(), E::truncated(1088, 1087));
}

TEST(EmittedRecord, TextsAreBoundedAndWellFormed) {
    Record r = encode(vst3(em::kind::Chord{0, 0, 0, text(u"ab\xD800")}));
    EXPECT_EQ(decode_emitted_event_record(r, kLap).error(),
              BlockWireError::discriminant("emitted_event.chord.text", 'a'));
    r = encode(vst3(em::kind::Chord{0, 0, 0, text(u"ab")}));
    put<std::uint16_t>(r, 38, 129);
    EXPECT_EQ(decode_emitted_event_record(r, kLap).error(),
              BlockWireError::out_of_range("emitted_event.chord.text", 129, 128));
}

TEST(EmittedRecord, DataMustBeAFramedSystemExclusiveMessage) {
    const std::uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    Record r = encode(vst3(em::kind::Data{*kavlo::midi_protocol::SysExMessage::create(sysex)}));
    put<std::uint32_t>(r, 32, 1);
    EXPECT_EQ(decode_emitted_event_record(r, kLap).error(),
              BlockWireError::discriminant("emitted_event.data.type_id", 1));
    put<std::uint32_t>(r, 32, 0);
    put<std::uint16_t>(r, 36, 0);
    std::fill(r.begin() + 40, r.begin() + 43, 0);
    EXPECT_EQ(decode_emitted_event_record(r, kLap).error(),
              BlockWireError::discriminant("emitted_event.data.bytes", 0));
}

TEST(EmittedRecord, AnEmptyLapRefusesEveryOffset) {
    const EmittedLap empty{1000, 0, kTopology};
    EXPECT_EQ(decode_emitted_event_record(encode(vst3(em::kind::NoteOn{0, 60, 0, 0.5f, 0, 1})), empty).error(),
              BlockWireError::out_of_range("emitted_event.sample_offset", 5, 0));
}

}  // namespace
}  // namespace kavlo_isolation::blockwire
