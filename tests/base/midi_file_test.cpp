/*
 * Checks the MIDI file reader and writer against files built byte by byte. Three helpers assemble
 * a header, chunks and whole files, and one shared pair of tracks has its decoded form in
 * expected_file(), so that reading and writing are tested against the same data. The remaining
 * tests cover the limits of the format: delta lengths, time code timing, broken input with the
 * offset where it fails, the event limit, and values that cannot be written.
 */
#include "base/midi_file.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the 14-byte header chunk: tag, a length of 6, then three 16-bit numbers with the high byte
// first. A division of 480 is 0x01E0 and becomes 01 E0. The offsets expected by the error tests
// count on these 14 bytes.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<std::uint8_t>(format >> 8),
            static_cast<std::uint8_t>(format),
            static_cast<std::uint8_t>(tracks >> 8),
            static_cast<std::uint8_t>(tracks),
            static_cast<std::uint8_t>(division >> 8),
            static_cast<std::uint8_t>(division)};
}

// Puts the tag and the big-endian data length before the data, 8 bytes in all. The tag must have
// at least four characters, since exactly four are copied.
Bytes chunk(const char* tag, const Bytes& data) {
    Bytes out(tag, tag + 4);
    auto length = static_cast<std::uint32_t>(data.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                           static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Appends the pieces as they are, without checking that they are chunks, which lets tests add
// stray bytes or a chunk with a false length.
Bytes file_of(Bytes head, std::initializer_list<Bytes> chunks) {
    for (const Bytes& c : chunks) {
        head.insert(head.end(), c.begin(), c.end());
    }
    return head;
}

// A conductor track and a part track that uses running status, a release as a note-on with velocity 0, a text
// meta event, a system exclusive message and a pitch bend.
const Bytes conductor = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
                         0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500,000 us per quarter
                         0x83, 0x60, 0xFF, 0x2F, 0x00};                   // End of Track after 480 ticks
// Delta times hold seven bits per byte: 81 70 is 1 x 128 + 112 = 240 ticks. The pitch bend sends
// its low seven bits first, so 00 40 is 64 x 128 = 8192.
const Bytes part = {0x00, 0xFF, 0x03, 0x05, 'V',  'i',  'o', 'l', 'a',    // track name
                    0x00, 0xC1, 0x29,                                     // program 41 on channel 1
                    0x00, 0x91, 0x3C, 0x64,                               // note-on 60
                    0x00, 0x40, 0x50,                                     // running status: note-on 64
                    0x81, 0x70, 0x3C, 0x00,                               // running status: velocity 0 after 240
                    0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,                   // system exclusive
                    0x00, 0x40, 0x00,                                     // running status across it
                    0x10, 0xE1, 0x00, 0x40,                               // pitch bend centre
                    0x00, 0xFF, 0x2F, 0x00};

// The decoded form of the two tracks above. The time signature keeps the denominator as a power of
// two, so 3/4 is stored as 3 and 2. Running status leaves no trace, since every note carries its
// own channel, and the system exclusive data keeps its closing F7.
base::MidiFile expected_file() {
    using namespace base;
    MidiFile file{MidiFileFormat::Simultaneous, MetricalTiming{480}, {}};
    file.tracks.push_back({{{0, TimeSignature{3, 2, 24, 8}}, {0, SetTempo{500'000}}, {480, EndOfTrack{}}}});
    file.tracks.push_back({{
        {0, MetaEvent{0x03, {'V', 'i', 'o', 'l', 'a'}}},
        {0, ProgramChange{1, 41}},
        {0, NoteOn{1, 60, 100}},
        {0, NoteOn{1, 64, 80}},
        {240, NoteOn{1, 60, 0}},
        {0, SysEx{SysExKind::Message, {0x7E, 0x7F, 0xF7}}},
        {0, NoteOn{1, 64, 0}},
        {16, PitchBend{1, 8192}},
        {0, EndOfTrack{}},
    }});
    return file;
}

TEST(MidiFile, ReadsEveryKindOfEventWithRunningStatus) {
    auto file = base::read_midi_file(file_of(header(1, 2, 480), {chunk("MTrk", conductor), chunk("MTrk", part)}));
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(*file, expected_file());
}

TEST(MidiFile, WritesFullStatusBytesAndReadsBackTheSameFile) {
    auto bytes = base::write_midi_file(expected_file());
    ASSERT_TRUE(bytes) << bytes.error().message();
    // The same track with status byte 0x91 written out at the three places where part leaves it to
    // running status. The conductor track has only meta events, which carry their status anyway,
    // so it comes back unchanged.
    const Bytes part_in_full = {0x00, 0xFF, 0x03, 0x05, 'V',  'i',  'o',  'l',  'a',  0x00, 0xC1,
                                0x29, 0x00, 0x91, 0x3C, 0x64, 0x00, 0x91, 0x40, 0x50, 0x81, 0x70,
                                0x91, 0x3C, 0x00, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0x91,
                                0x40, 0x00, 0x10, 0xE1, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(*bytes, file_of(header(1, 2, 480), {chunk("MTrk", conductor), chunk("MTrk", part_in_full)}));
    EXPECT_EQ(base::read_midi_file(*bytes), expected_file());
}

TEST(MidiFile, DeltaTimesTakeTheirShortestFormUpToFourBytes) {
    struct Case {
        std::uint32_t delta;
        Bytes encoded;
    };
    // The cases stand on both sides of each change in length. Every byte but the last has its high
    // bit set: 128 is 1 x 128 + 0 and becomes 81 00, while 127 still fits in one byte. The last
    // case, 2^28 - 1, is the most that four bytes can hold.
    const std::vector<Case> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16'383, {0xFF, 0x7F}},
        {16'384, {0x81, 0x80, 0x00}},
        {2'097'151, {0xFF, 0xFF, 0x7F}},
        {2'097'152, {0x81, 0x80, 0x80, 0x00}},
        {268'435'455, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        base::MidiFile file{base::MidiFileFormat::SingleTrack, base::MetricalTiming{96}, {}};
        // The track's only event carries the delta, so the encoded delta is followed by nothing
        // but the three bytes of End of Track.
        file.tracks.push_back({{{c.delta, base::EndOfTrack{}}}});
        auto bytes = base::write_midi_file(file);
        ASSERT_TRUE(bytes);
        Bytes track = c.encoded;
        track.insert(track.end(), {0xFF, 0x2F, 0x00});
        EXPECT_EQ(*bytes, file_of(header(0, 1, 96), {chunk("MTrk", track)})) << c.delta;
        EXPECT_EQ(base::read_midi_file(*bytes), file) << c.delta;
    }
}

TEST(MidiFile, ReadsTimeCodeTimingAndSkipsAlienChunks) {
    // -25 frames per second, 40 ticks a frame; an unknown chunk before the track; no End of Track; events after an
    // End of Track are kept; bytes after the announced tracks are ignored.
    auto bytes = file_of(
        header(0, 1, 0xE728),
        {chunk("XFIH", {1, 2, 3}), chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40}), {0xDE, 0xAD}});
    auto file = base::read_midi_file(bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->format, base::MidiFileFormat::SingleTrack);
    // The division 0xE728 has its top bit set, which marks time code: the high byte E7 is -25 as a
    // signed byte, and the low byte 28 is 40.
    EXPECT_EQ(file->timing, base::MidiTiming(base::TimeCodeTiming{25, 40}));
    ASSERT_EQ(file->tracks.size(), 1u);
    // Status 80 is a note-off on channel 0, here 5 ticks after the End of Track.
    EXPECT_EQ(file->tracks[0].events,
              (std::vector<base::MidiEvent>{{0, base::EndOfTrack{}}, {5, base::NoteOff{0, 60, 64}}}));
    auto written = base::write_midi_file(*file);
    ASSERT_TRUE(written);
    // Compared as files and not as bytes, because the unknown chunk and the trailing bytes are not
    // among the tracks that were read.
    EXPECT_EQ(base::read_midi_file(*written), file);
}

TEST(MidiFile, RefusesBrokenFilesNamingWhereAndWhy) {
    using enum base::MidiReadErrorKind;
    struct Case {
        const char* name;
        Bytes bytes;
        base::MidiReadErrorKind kind;
        std::size_t offset;
    };
    // The header takes 14 bytes and a chunk's tag and length 8, so the first track's data starts
    // at offset 22. In "message cut short" the delta is at 22, the status at 23 and the key at 24,
    // so the missing velocity is reported at 25. A chunk that claims too much is reported at its
    // own start, 14.
    const std::vector<Case> cases = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'}, Malformed, 0},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, Malformed, 4},
        {"format 3", header(3, 0, 96), Invalid, 8},
        {"missing track", file_of(header(1, 2, 96), {chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00})}), Malformed, 26},
        {"chunk past the end", file_of(header(0, 1, 96), {{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00}}), Malformed, 14},
        {"five-byte delta", file_of(header(0, 1, 96), {chunk("MTrk", {0x81, 0x81, 0x81, 0x81, 0x00})}), Malformed, 22},
        {"delta at the end", file_of(header(0, 1, 96), {chunk("MTrk", {0x00})}), Malformed, 23},
        {"message cut short", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0x90, 0x3C})}), Malformed, 25},
        {"no running status", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0x3C, 0x40})}), Invalid, 23},
        {"status for data", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0x90, 0x3C, 0x90})}), Invalid, 25},
        {"real-time status", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0xF8})}), Invalid, 23},
        {"meta past the end", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0xFF, 0x01, 0x05, 'a'})}), Malformed, 25},
        {"short tempo", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}), Invalid, 23},
        {"long time signature", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0xFF, 0x58, 0x05, 4, 2, 24, 8, 0})}),
         Invalid, 23},
        {"sysex past the end", file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0xF0, 0x7F, 0x01})}), Malformed, 24},
    };
    for (const Case& c : cases) {
        auto file = base::read_midi_file(c.bytes);
        ASSERT_FALSE(file) << c.name;
        EXPECT_EQ(file.error().kind, c.kind) << c.name << ": " << file.error().message();
        EXPECT_EQ(file.error().offset, c.offset) << c.name << ": " << file.error().message();
    }
    // The one case whose whole message is compared: the offset comes first, then the offending
    // byte in hexadecimal.
    auto error = base::read_midi_file(file_of(header(0, 1, 96), {chunk("MTrk", {0x00, 0x3C, 0x40})})).error();
    EXPECT_EQ(error.message(), "byte 23: the data byte 0x3C stands where a status byte is needed");
}

TEST(MidiFile, StopsAtTheEventLimit) {
    // One event in the first track and two in the second. The limit counts across tracks: 3 is
    // just enough and 2 is refused, though neither track alone holds more than 2.
    auto bytes = file_of(header(1, 2, 96), {chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00}),
                                            chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    EXPECT_TRUE(base::read_midi_file(bytes, {.max_events = 3}));
    auto refused = base::read_midi_file(bytes, {.max_events = 2});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, base::MidiReadErrorKind::Invalid);
}

TEST(MidiFile, RefusesToWriteValuesTheFormatCannotHold) {
    using namespace base;
    struct Case {
        const char* name;
        MidiMessage message;
        std::uint32_t delta = 0;
    };
    // Channels go up to 15, keys and controller values to 127, pitch bend to 16383, tempo to 24
    // bits and a delta to 2^28 - 1; these values lie beyond that.
    const std::vector<Case> cases = {
        {"channel 16", NoteOn{16, 60, 100}},
        {"key 128", NoteOff{0, 128, 0}},
        {"controller value 200", ControlChange{0, 7, 200}},
        {"pitch bend 16384", PitchBend{0, 16384}},
        {"tempo over 24 bits", SetTempo{0x1000000}},
        {"delta of 2^28", EndOfTrack{}, 0x10000000},
    };
    for (const Case& c : cases) {
        MidiFile file;
        // The bad event is the second one in the second track, so the error must report index 1
        // for both, counted from 0. Zeros left unset in the error could not pass for the right
        // place.
        file.tracks.push_back({{{0, EndOfTrack{}}}});
        file.tracks.push_back({{{0, ProgramChange{0, 1}}, {c.delta, c.message}}});
        auto bytes = write_midi_file(file);
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_EQ(bytes.error().track, 1u) << c.name;
        EXPECT_EQ(bytes.error().event, 1u) << c.name;
    }
    // 0x8000 sets the top bit of the division, the one that marks time code, so metrical timing
    // can go no higher than 0x7FFF.
    MidiFile wide{MidiFileFormat::SingleTrack, MetricalTiming{0x8000}, {}};
    EXPECT_FALSE(write_midi_file(wide));
}

}  // namespace
