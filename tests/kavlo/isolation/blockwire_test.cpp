/*
 * Encodes audio blocks, command batches and status batches into byte slots, decodes them again and
 * compares the results. The refusal tests start from a good slot, spoil a few bytes or shorten it,
 * and compare the whole error, so they also pin which check comes first. Offsets are written out
 * by hand: a 16-byte audio header, a 24-byte command header with 32-byte records, and 128 bytes of
 * status header with 1088-byte event records. A change of layout therefore has to be carried into
 * these numbers. The last test checks the slot sizes derived from the same figures, up to the edge
 * of 32 bits.
 */
#include "kavlo/isolation/blockwire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kavlo_isolation::blockwire {
namespace {

namespace rt = kavlo::realtime;
using Bytes = std::vector<std::uint8_t>;
using E = BlockWireError;

// Overwrites sizeof(T) bytes in the machine's own byte order. Callers name T outright because it
// decides how many bytes are hit: a plain 9 would write an int. memcpy is used since the offset
// need not be aligned for T, and the write must fit inside the buffer.
template <class T>
void put(Bytes& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof(T));
}

TEST(AudioBlockWire, RoundTripsBothWidthsAndIgnoresTheRestOfTheSlot) {
    std::vector<float> left{1, 2, 3}, right{4, 5, 6};
    std::span<const float> in[] = {left, right};
    // The block needs 16 + 2 channels * 3 frames * 4 bytes = 40. The 10 bytes of 0xEE after it
    // stand for the unused rest of a slot, which decode must ignore.
    Bytes slot(16 + 2 * 3 * 4 + 10, 0xEE);
    EXPECT_EQ(AudioBlock<float>::encode_into(in, 3, slot), 40u);
    std::vector<float> a(3), b(3);
    std::span<float> out[] = {a, b};
    ASSERT_TRUE(AudioBlock<float>::decode(slot, 3, out));
    EXPECT_EQ(a, left);
    EXPECT_EQ(b, right);

    std::vector<double> wide{0.5, -0.25, 1e-300};
    std::span<const double> wide_in[] = {wide};
    Bytes wide_slot(16 + 24);
    AudioBlock<double>::encode_into(wide_in, 3, wide_slot);
    Bytes narrow_slot(16 + 12);
    std::vector<float> narrow{0, 0, 0};
    std::span<const float> narrow_in[] = {narrow};
    AudioBlock<float>::encode_into(narrow_in, 3, narrow_slot);
    // The headers are equal for float and double blocks of the same shape, so the header does not
    // tell the sample width. The reader has to know the format beforehand.
    EXPECT_TRUE(std::equal(wide_slot.begin(), wide_slot.begin() + 16, narrow_slot.begin()));
    std::vector<double> back(3);
    std::span<double> wide_out[] = {back};
    // decode is told the exact frame count, while decode_bounded gets only an upper limit, 8 here,
    // and returns the count found in the header.
    auto frames = AudioBlock<double>::decode_bounded(wide_slot, 8, wide_out);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, 3u);
    EXPECT_EQ(back, wide);
}

TEST(AudioBlockWire, PaddedChannelsFillWithZeros) {
    std::vector<float> produced(100, 0.5f);
    std::span<const float> channels[] = {produced, produced};
    // Both the slot, with 0xEE bytes, and the output, with 9.0, start out non-zero, so a padding
    // sample that was never written would show up as something other than 0.
    Bytes slot(16 + 4 * 128 * 4, 0xEE);
    EXPECT_EQ(AudioBlock<float>::encode_padded_channels_into(128, 4, channels, slot), slot.size());
    std::vector<std::vector<float>> out(4, std::vector<float>(128, 9.0f));
    std::span<float> views[] = {out[0], out[1], out[2], out[3]};
    ASSERT_TRUE(AudioBlock<float>::decode(slot, 128, views));
    for (int c = 0; c < 4; ++c) {
        for (int f = 0; f < 128; ++f) {
            // Only the first 100 frames of the first two channels were produced. Frames 100 to 127
            // and channels 2 and 3 must be silence.
            EXPECT_EQ(out[c][f], (c < 2 && f < 100) ? 0.5f : 0.0f) << c << "/" << f;
        }
    }
}

TEST(AudioBlockWire, HeaderChecksComeInTheirOrder) {
    std::vector<float> samples(4);
    std::span<const float> in[] = {samples};
    Bytes slot(16 + 16);
    AudioBlock<float>::encode_into(in, 4, slot);
    std::vector<float> out(4);
    std::span<float> one[] = {out};
    std::span<float> two[] = {out, out};

    EXPECT_EQ(AudioBlock<float>::decode(Bytes(15), 4, one).error(), E::truncated(16, 15));
    Bytes cut(slot.begin(), slot.end() - 1);
    // The length needed comes from the header: 16 + 1 channel * 4 frames * 4 bytes = 32, one more
    // than is there.
    EXPECT_EQ(AudioBlock<float>::decode(cut, 4, one).error(), E::truncated(32, 31));
    // The expected channel count is the number of output spans. In these pairs the expected value
    // comes first and the one found second.
    EXPECT_EQ(AudioBlock<float>::decode(slot, 4, two).error(), E::pair(E::Kind::ChannelsMismatch, 2, 1));
    EXPECT_EQ(AudioBlock<float>::decode(slot, 5, one).error(), E::pair(E::Kind::FramesMismatch, 5, 4));
    std::vector<float> short_output(3);
    std::span<float> short_one[] = {short_output};
    EXPECT_EQ(AudioBlock<float>::decode(slot, 4, short_one).error(), E::pair(E::Kind::OutputTooSmall, 4, 3));
    Bytes wrong = slot;
    wrong[0] = 0xA2;
    EXPECT_EQ(AudioBlock<float>::decode_bounded(wrong, 8, one).error(), E::bad_kind(0xA1, 0xA2));
    // The kind byte is still wrong from above, yet the error is about the frames, so
    // decode_bounded checks their range before the kind. Zero frames are refused as well as 9, one
    // over the limit of 8.
    put<std::uint32_t>(wrong, 8, 0);
    EXPECT_EQ(AudioBlock<float>::decode_bounded(wrong, 8, one).error(), E::out_of_range("audio.frames", 0, 8));
    put<std::uint32_t>(wrong, 8, 9);
    EXPECT_EQ(AudioBlock<float>::decode_bounded(wrong, 8, one).error(), E::out_of_range("audio.frames", 9, 8));
}

TEST(CommandBatchWire, EveryCommandRoundTrips) {
    // Many values sit at the edge of their range, such as channel 15, velocity 127, pitch bend
    // 16383 and an id of 0xFFFFFFFF. A tempo of -3 and a time signature of 0/0 must pass as well,
    // since the wire format does not judge whether they make musical sense.
    const std::vector<rt::RealtimeCommand> commands = {
        rt::command::Parameter{10, 0xFFFFFFFF, -0.0},
        rt::command::Parameter{11, 3, 1.0},
        rt::command::Event{12, rt::event::NoteOn{15, 127, 127, -1}, 0x7FFFFFFF},
        rt::command::Event{13, rt::event::NoteOff{0, 1, 0, 44}, 0},
        rt::command::Event{14, rt::event::PolyPressure{1, 2, 3, 4}, 1},
        rt::command::Event{15, rt::event::ControlChange{2, 64, 127}, 0},
        rt::command::Event{16, rt::event::ChannelPressure{3, 90}, 0},
        rt::command::Event{17, rt::event::PitchBend{4, 16383}, 0},
        rt::command::Event{18, rt::event::Program{5, 42}, 0},
        rt::command::Event{19, rt::event::NoteExpression{6, 4, 9, 0.75}, 0},
        rt::command::Tempo{20, -3.0},
        rt::command::TimeSignature{21, 0, 0},
        rt::command::Transport{22, true},
        rt::command::AllNotesOff{23},
        rt::command::MusicalPosition{24, 12.5, 12.0},
        rt::command::AudioUnitParameter{25, 7, 0, 1, 0.1f},
    };
    const CommandBatch batch{commands, lap_flags::kStateSync | lap_flags::kCaptureEvents, 0b101};
    // The 24-byte header is followed by 32 bytes for each of the 16 commands, 536 in all.
    Bytes slot(24 + 32 * commands.size());
    EXPECT_EQ(batch.encode_into(slot), slot.size());
    std::vector<rt::RealtimeCommand> out(commands.size());
    auto decoded = CommandBatch::decode(slot, 64, out);
    ASSERT_TRUE(decoded) << debug_text_of(decoded.error());
    EXPECT_EQ(decoded->command_count, commands.size());
    EXPECT_EQ(decoded->flags, 6);
    EXPECT_EQ(decoded->input_bus_mask, 0b101u);
    EXPECT_EQ(decoded->frames, 0u);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Bytes again(24 + 32);
        CommandBatch{std::span(&out[i], 1)}.encode_into(again);
        // Each decoded command is encoded alone and its record compared byte by byte with the
        // original. Comparing bytes also tells -0.0 from 0.0, which == would treat as equal. The
        // headers are left out because their counts differ.
        EXPECT_TRUE(std::equal(again.begin() + 24, again.end(), slot.begin() + 24 + 32 * i)) << i;
    }
}

// One way to spoil a valid record. Within the slot the tag is at byte 24, the event kind at 25,
// the channel at 26 and the expression type at 27, with eight-byte values at 32 and 40.
struct RecordDamage {
    const char* name;
    rt::RealtimeCommand command;
    void (*damage)(Bytes&);  // on the record, which starts at byte 24
    E expected;
};

TEST(CommandBatchWire, DamagedRecordsAreRefusedWithTheFieldThatFailed) {
    const rt::RealtimeCommand note = rt::command::Event{0, rt::event::NoteOn{0, 60, 100, 1}, 0};
    // Several values go just past a limit, such as velocity 128 or pitch bend 16384. The Audio
    // Unit case stores the double 0.1, which no 32-bit float equals, and its error carries the
    // bits of that double. The last case hits the batch header at byte 12, not the record.
    const RecordDamage cases[] = {
        {"parameter id above 32 bits", rt::command::Parameter{0, 1, 0.5},
         [](Bytes& b) { put<std::uint64_t>(b, 32, 0x100000000); },
         E::out_of_range("parameter.id", 0x100000000, 0xFFFFFFFF)},
        {"parameter above one", rt::command::Parameter{0, 1, 0.5}, [](Bytes& b) { put<double>(b, 40, 1.0000001); },
         E::not_normalized(1.0000001)},
        {"bus index", note, [](Bytes& b) { put<std::uint64_t>(b, 40, 0x80000000); },
         E::out_of_range("event.bus_index", 0x80000000, 0x7FFFFFFF)},
        {"channel 16 before the kind", note,
         [](Bytes& b) {
             // Both the kind and the channel are wrong here. The error names the channel, so the
             // channel is checked first.
             b[25] = 99;
             b[26] = 16;
         },
         E::out_of_range("event.channel", 16, 15)},
        {"unknown event kind", note, [](Bytes& b) { b[25] = 8; }, E::discriminant("event.kind", 8)},
        {"velocity 128", note, [](Bytes& b) { put<std::uint64_t>(b, 32, 128); },
         E::out_of_range("event.velocity", 128, 127)},
        {"pitch bend 16384", rt::command::Event{0, rt::event::PitchBend{0, 0}, 0},
         [](Bytes& b) { put<std::uint64_t>(b, 32, 16384); }, E::out_of_range("event.pitch_bend", 16384, 16383)},
        {"expression type 5", rt::command::Event{0, rt::event::NoteExpression{0, 0, 0, 0.5}, 0},
         [](Bytes& b) { b[27] = 5; }, E::discriminant("event.expression", 5)},
        {"bar start not finite", rt::command::MusicalPosition{0, 1.0, 0.0},
         [](Bytes& b) { put<double>(b, 40, INFINITY); },
         E::not_finite("musical_position.bar_start_quarter_notes", INFINITY)},
        {"Audio Unit value not a 32-bit float", rt::command::AudioUnitParameter{0, 1, 0, 0, 0.5f},
         [](Bytes& b) { put<double>(b, 40, 0.1); },
         E::out_of_range("audio_unit_parameter.value", std::bit_cast<std::uint64_t>(0.1), UINT64_MAX)},
        {"unknown tag", rt::command::AllNotesOff{0}, [](Bytes& b) { b[24] = 9; }, E::discriminant("command.tag", 9)},
        {"reserved word", rt::command::AllNotesOff{0}, [](Bytes& b) { put<std::uint32_t>(b, 12, 1); },
         E::out_of_range("commands.reserved", 1, 0)},
    };
    for (const RecordDamage& c : cases) {
        Bytes slot(24 + 32);
        CommandBatch{std::span(&c.command, 1)}.encode_into(slot);
        c.damage(slot);
        std::vector<rt::RealtimeCommand> out(1);
        auto decoded = CommandBatch::decode(slot, 4, out);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.expected) << c.name << ": " << debug_text_of(decoded.error());
    }
}

TEST(CommandBatchWire, CountsAreBoundedBeforeAnyRecordIsRead) {
    const rt::RealtimeCommand commands[] = {rt::command::AllNotesOff{0}, rt::command::Transport{0, false}};
    Bytes slot(24 + 64);
    CommandBatch{commands}.encode_into(slot);
    slot[2] = 0xFF;  // bytes 2 and 3 are not examined
    // The second record starts at 24 + 32 = 56, so this is its second byte.
    slot[57] = 7;    // a transport byte of 7 plays
    std::vector<rt::RealtimeCommand> out(2);
    ASSERT_TRUE(CommandBatch::decode(slot, 2, out));
    EXPECT_TRUE(std::get<rt::command::Transport>(out[1]).playing);
    // Limit first, count found second. The output has room for both commands, so it is the limit
    // alone that refuses.
    EXPECT_EQ(CommandBatch::decode(slot, 1, out).error(), E::pair(E::Kind::CountExceeded, 1, 2));
    std::vector<rt::RealtimeCommand> small(1);
    EXPECT_EQ(CommandBatch::decode(slot, 2, small).error(), E::pair(E::Kind::OutputTooSmall, 2, 1));
    Bytes cut(slot.begin(), slot.end() - 1);
    EXPECT_EQ(CommandBatch::decode(cut, 2, out).error(), E::truncated(88, 87));
    EXPECT_EQ(CommandBatch::decode(Bytes(23), 2, out).error(), E::truncated(24, 23));
    // 0xA1 is the kind byte of an audio block, so this is a slot of one type handed to the decoder
    // of another.
    slot[0] = 0xA1;
    EXPECT_EQ(CommandBatch::decode(slot, 2, out).error(), E::bad_kind(0xC1, 0xA1));
}

TEST(StatusWire, BatchRoundTripsAndRefusesDamage) {
    kavlo::emitted::EmittedEvent event;
    event.block_start_frame = 512;
    event.sample_offset = 3;
    event.kind = kavlo::emitted::kind::NoteOn{0, 60, 0, 1.0f, 0, 1};
    const StatusBlock status{status_flags::kFaulted, 64, 768, 3, (std::uint64_t{6} << 32) | 16, 1, 2, 3};
    const StatusEventBatch::Statistics stats{1, 2, 3, 4, 5, 6, 7};
    // The status header takes 128 bytes and one event 1088. The size written follows from the
    // events present, not from the limit of 4.
    Bytes slot(128 + 1088);
    auto written = StatusEventBatch::encode_into(std::span(&event, 1), status, stats, slot, 4);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, slot.size());

    const std::uint64_t topology[] = {16};
    // The lap starts at frame 512, as the event does. Decoding checks the two against each other,
    // as the lap starting at 0 shows further down.
    const EmittedLap lap{512, 256, topology};
    std::vector<kavlo::emitted::EmittedEvent> out(4);
    auto decoded = StatusEventBatch::decode(slot, 4, lap, out);
    ASSERT_TRUE(decoded) << debug_text_of(decoded.error());
    EXPECT_EQ(decoded->status, status);
    EXPECT_EQ(decoded->statistics, stats);
    EXPECT_EQ(decoded->event_count, 1u);

    EXPECT_EQ(StatusEventBatch::decode(std::span(slot).first(127), 4, lap, out).error(), E::truncated(128, 127));
    EXPECT_EQ(StatusEventBatch::decode(std::span(slot).first(1215), 4, lap, out).error(), E::truncated(1216, 1215));
    // Unlike audio slots, a status batch must have exactly its own length: a single extra byte is
    // refused.
    Bytes longer = slot;
    longer.push_back(0);
    EXPECT_EQ(StatusEventBatch::decode(longer, 4, lap, out).error(),
              E::out_of_range("status_events.trailing_bytes", 1217, 1216));
    Bytes reserved = slot;
    reserved[59] = 4;
    EXPECT_EQ(StatusEventBatch::decode(reserved, 4, lap, out).error(), E::discriminant("status.reserved1", 4));
    // Starts again from the good slot, because the damage at byte 59 would otherwise still be
    // there and could be reported instead.
    reserved = slot;
    reserved[70] = 1;
    EXPECT_EQ(StatusEventBatch::decode(reserved, 4, lap, out).error(), E::discriminant("status_events.reserved", 1));
    EXPECT_EQ(StatusEventBatch::decode(slot, 0, lap, out).error(), E::pair(E::Kind::CountExceeded, 0, 1));
    const EmittedLap other{0, 256, topology};
    EXPECT_EQ(StatusEventBatch::decode(slot, 4, other, out).error(),
              E::out_of_range("emitted_event.block_start_frame", 512, 0));

    EXPECT_EQ(StatusEventBatch::encode_into(std::span(&event, 1), status, stats, slot, 0).error(),
              E::pair(E::Kind::CountExceeded, 0, 1));
    Bytes small(1215);
    EXPECT_EQ(StatusEventBatch::encode_into(std::span(&event, 1), status, stats, small, 4).error(),
              E::truncated(1216, 1215));
}

TEST(SlotCapacities, FollowFromTheFormatAndRefuseOverflow) {
    rt::RealtimeCapacities c;
    // Commands get 64 + 4032 = 4096 places, which is the command capacity expected below.
    c.emergency_capacity = 64;
    c.max_commands_per_chunk = 4032;
    c.event_capacity = 4096;
    auto slots = derive_capacities_for_format(c, 256, 512, kSampleFormatF32);
    ASSERT_TRUE(slots);
    EXPECT_EQ(slots->audio_slot_bytes, 16u + 256 * 512 * 4);
    EXPECT_EQ(slots->command_slot_bytes, 24u + 32 * 4096);
    EXPECT_EQ(slots->status_slot_bytes, 128u + 1088 * 4096);
    EXPECT_EQ(slots->command_capacity, 4096u);
    EXPECT_EQ(slots->status_slots, 2u);
    EXPECT_EQ(derive_capacities_for_format(c, 2, 64, 2)->audio_slot_bytes, 16u + 2 * 64 * 8);
    // An unknown format is not an error: its samples count as zero bytes, so only the 16-byte
    // header is left.
    EXPECT_EQ(derive_capacities_for_format(c, 2, 64, 9)->audio_slot_bytes, 16u);

    // The largest count that fits 32 bits: 128 + 1088 * 3,947,580 = 4,294,967,168, against a
    // maximum of 4,294,967,295. One more event adds 1088 and goes over.
    c.event_capacity = 3'947'580;
    EXPECT_TRUE(derive_capacities_for_format(c, 2, 64, 1));
    c.event_capacity = 3'947'581;
    EXPECT_EQ(derive_capacities_for_format(c, 2, 64, 1).error(), E::overflow());
    c.event_capacity = 1;
    c.emergency_capacity = 1;
    // With the emergency place this makes 2^27 commands, and at 32 bytes each the records alone
    // reach 2^32.
    c.max_commands_per_chunk = (1u << 27) - 1;
    EXPECT_EQ(derive_capacities_for_format(c, 2, 64, 1).error(), E::overflow());
    // Brings the command slot back to a small size, so the two failures below come from the audio
    // slot. 65536 * 65536 is already 2^32 samples, while 2^15 * 2^15 is only 2^30 and overflows
    // once multiplied by the 4 bytes of a float.
    c.max_commands_per_chunk = 1;
    EXPECT_EQ(derive_capacities_for_format(c, 65536, 65536, 1).error(), E::overflow());
    EXPECT_EQ(derive_capacities_for_format(c, 1u << 15, 1u << 15, 1).error(), E::overflow());
}

}  // namespace
}  // namespace kavlo_isolation::blockwire
