/*
 * Compares encoded Standard MIDI Files byte for byte with hand-worked ones, and checks which input
 * is refused. Messages are made first, then placed on a track at a tick, and the ordered events go
 * to the format 0 or format 1 encoder together with the division and the end tick. Each of these
 * three steps does its own checks, so the error tests aim at the step that should refuse.
 */
#include "stavel/midi/smf/encode.h"

#include <gtest/gtest.h>

#include <vector>

namespace stavel_midi::smf {
namespace {

// Dereferences both results unchecked, so it suits only messages and placements that are valid.
PreparedMidiEvent event(PreparedTrack track, std::uint64_t tick, PreparedMessage::Made message) {
    return *PreparedMidiEvent::make(track, tick, *message);
}

// Takes ints so that characters and hex values can be mixed without casts; each value must fit in
// a byte.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

TEST(SmfEncode, EmptyFormat1HoldsOnlyTheConductorsEndOfTrack) {
    const auto file = encode_smf_format1(480, 0, {}, SmfLimits{});
    ASSERT_TRUE(file.has_value());
    // The header gives length 6, format 1, one track and division 480, which is 0x01E0. The
    // track's 4 bytes are a zero delta and the end-of-track event.
    EXPECT_EQ(*file, bytes({'M',  'T', 'h', 'd', 0,   0, 0, 6, 0, 1,    0,    1,    0x01,
                            0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(SmfEncode, MetaBytesRepeatedPortsAndDeltas) {
    const auto conductor = PreparedTrack::conductor_track();
    const auto part = PreparedTrack::musical(0);
    // Ticks 127 and 255 are chosen around the size limit of deltas: 127 still fits one byte
    // (0x7F), while the following step of 128 needs two (0x81 0x00). The second port message
    // repeats port 0 and must leave no bytes behind.
    const std::vector events = {
        event(conductor, 0, PreparedMessage::set_tempo(500'000)),
        event(conductor, 0, PreparedMessage::time_signature(3, 2, 24, 8)),
        event(part, 0, PreparedMessage::key_signature(true, -2)),
        event(part, 0, PreparedMessage::midi_port(0)),
        event(part, 127, PreparedMessage::note_on(0, 60, 100)),
        event(part, 127, PreparedMessage::midi_port(0)),
        event(part, 255, PreparedMessage::note_off(0, 60, 0)),
    };
    const auto file = encode_smf_format1(480, 300, events, SmfLimits{});
    ASSERT_TRUE(file.has_value());
    // The tempo 500000 is 0x07A120. End of track comes at tick 300, a delta of 2 * 128 + 44,
    // written 0x82 0x2C.
    const auto conductor_data = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58,
                                       0x04, 0x03, 0x02, 0x18, 0x08, 0x82, 0x2C, 0xFF, 0x2F, 0x00});
    // Two flats, -2, are stored as 0xFE, followed by 1 for minor. The last delta is 300 - 255 =
    // 45, or 0x2D.
    const auto part_data = bytes({0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01, 0x00, 0xFF, 0x21, 0x01, 0x00, 0x7F,
                                  0x90, 60,   100,  0x81, 0x00, 0x80, 60,   0,    0x2D, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> expected = bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0});
    for (const auto* data : {&conductor_data, &part_data}) {
        // Only the lowest of the four length bytes is filled, so the expected track data must stay
        // under 256 bytes.
        expected.insert(expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(data->size())});
        expected.insert(expected.end(), data->begin(), data->end());
    }
    EXPECT_EQ(*file, expected);
}

TEST(SmfEncode, LongTextHasTwoByteLength) {
    const std::vector events = {
        *PreparedMidiEvent::make(PreparedTrack::conductor_track(), 0,
                                 PreparedMessage::text_like(PreparedMessageKind::Text, std::string(200, 'x')))};
    const auto file = encode_smf_format0(96, 0, events, SmfLimits{});
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ((*file)[8 + 1], 0);  // format 0
    // Track data begins at offset 22, after the 14-byte file header and the 8-byte track header.
    // The delta is there, then 0xFF, the text type and the length: 200 = 1 * 128 + 72, written
    // 0x81 0x48.
    EXPECT_EQ((*file)[22 + 1], 0xFF);
    EXPECT_EQ((*file)[22 + 3], 0x81);
    EXPECT_EQ((*file)[22 + 4], 0x48);
}

TEST(SmfEncode, RefusesWhatTheFileOrTheLimitsCannotHold) {
    const auto part = [](std::uint32_t p) { return PreparedTrack::musical(p); };
    const std::vector out_of_order = {event(part(0), 5, PreparedMessage::midi_port(0)),
                                      event(part(0), 4, PreparedMessage::midi_port(1))};
    EXPECT_EQ(encode_smf_format1(480, 10, out_of_order, {}).error().kind, SmfEncodeErrorKind::TicksOutOfOrder);
    EXPECT_EQ(encode_smf_format1(480, 10, out_of_order, {}).error().index, 1U);
    // The span holds only the first event, at tick 5, so order is not at issue and the end at tick
    // 4 is what fails.
    EXPECT_EQ(encode_smf_format0(480, 4, {out_of_order.data(), 1}, {}).error().kind, SmfEncodeErrorKind::TickAfterEnd);

    const std::vector two_parts = {event(PreparedTrack::conductor_track(), 0, PreparedMessage::set_tempo(1)),
                                   event(part(0), 0, PreparedMessage::midi_port(0)),
                                   event(part(1), 0, PreparedMessage::midi_port(0))};
    // The conductor counts towards the limit: with two parts there are three tracks, while the
    // first two events alone need just two.
    SmfLimits two_tracks;
    two_tracks.max_tracks = 2;
    EXPECT_EQ(encode_smf_format1(480, 0, two_parts, two_tracks).error().kind, SmfEncodeErrorKind::TooManyTracks);
    EXPECT_TRUE(encode_smf_format1(480, 0, {two_parts.data(), 2}, two_tracks).has_value());

    // The largest delta that four variable-length bytes can hold is 2^28 - 1, so this is the first
    // one too large. The end tick is set equal to it, which keeps the end check from failing
    // instead.
    const std::vector far = {event(part(0), std::uint64_t{1} << 28, PreparedMessage::midi_port(0))};
    EXPECT_EQ(encode_smf_format1(480, far[0].tick, far, {}).error().kind, SmfEncodeErrorKind::DeltaTooLarge);

    EXPECT_EQ(PreparedMidiEvent::make(part(0), 0, *PreparedMessage::note_off(0, 60, 0)).has_value(), true);
    // The message itself can be made; it is refused only when placed as an event, because MIDI
    // reads a note-on with velocity 0 as a note-off.
    auto zero_on = PreparedMessage::note_on(0, 60, 0);
    ASSERT_TRUE(zero_on.has_value());
    EXPECT_EQ(PreparedMidiEvent::make(part(0), 0, *zero_on).error().kind, PreparedEventErrorKind::ZeroNoteOnVelocity);
    // A tempo belongs on the conductor track, so a part's track refuses it.
    EXPECT_EQ(PreparedMidiEvent::make(part(0), 0, *PreparedMessage::set_tempo(500'000)).error().kind,
              PreparedEventErrorKind::InvalidTrackMessagePairing);
    // Channels run from 0 to 15 and key signatures from -7 to 7 fifths, so both values are the
    // first beyond the range.
    EXPECT_EQ(PreparedMessage::control_change(16, 7, 0).error().kind, PreparedEventErrorKind::InvalidChannel);
    EXPECT_EQ(PreparedMessage::key_signature(false, 8).error().kind, PreparedEventErrorKind::InvalidKeyFifths);
}

}  // namespace
}  // namespace stavel_midi::smf
