/*
 * Checks the path from the bytes of a MIDI file to the events of one render block. The file is
 * parsed into events timed in seconds and beats, merged over its tracks, with notes paired to
 * their releases. The seconds are then rounded to frames, and a cursor hands the framed events out
 * block by block. The cursor moves only forward, so blocks have to be taken in ascending order.
 */
#include "quova/audio/vst3_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/midi_file.h"

namespace {

using namespace quova_audio::vst3_render;
using quova_audio::event_body::EventKind;

// The number before each event in a track is its distance in ticks from the event before it in
// that track.
std::vector<std::uint8_t> smf(std::vector<base::MidiTrack> tracks, std::uint16_t ticks = 480) {
    base::MidiFile file;
    file.timing = base::MetricalTiming{ticks};
    file.tracks = std::move(tracks);
    return *base::write_midi_file(file);
}

// The first release closes note 1 even though note 2 opened later, and the note-on with velocity 0
// closes note 2. The last release finds no open note: it is still delivered, but without an
// identity and with the id -1.
TEST(SmfToEvents, OverlappingNotesOfOneKeyCloseInTheOrderTheyOpened) {
    base::MidiTrack track{{
        {0, base::NoteOn{0, 60, 100}},
        {10, base::NoteOn{0, 60, 90}},
        {10, base::NoteOff{0, 60, 64}},
        {10, base::NoteOn{0, 60, 0}},
        {10, base::NoteOff{0, 60, 0}},
    }};
    auto events = smf_to_events(smf({track}));
    ASSERT_TRUE(events);
    ASSERT_EQ(events->events.size(), 5u);
    std::vector<std::optional<std::uint64_t>> identities;
    std::vector<std::int32_t> ids;
    for (const TimedEvent& e : events->events) {
        identities.push_back(e.note_identity);
        ids.push_back(e.event.note_id);
    }
    EXPECT_EQ(identities, (std::vector<std::optional<std::uint64_t>>{1, 2, 1, 2, std::nullopt}));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 1, 2, -1}));
    // A velocity-0 note-on is a release, and no release keeps its own velocity.
    EXPECT_EQ(events->events[3].event.kind, EventKind::NoteOff);
    EXPECT_EQ(events->events[2].event.data2, 0);
}

// The first 480 ticks run at the default 120 BPM and take 0.5 s. The tempo set at tick 480 on the
// second track makes the next 480 ticks last 1 s, so the first track's last note starts at 1.5 s.
// Its beat is 960 / 480 = 2, which tempo does not affect. The tempo change itself is not among the
// four events.
TEST(SmfToEvents, ATempoChangeOnAnyTrackTimesLaterEventsOfEveryTrack) {
    base::MidiTrack first{{
        {0, base::NoteOn{0, 60, 100}},
        {480, base::NoteOff{0, 60, 0}},
        {480, base::NoteOn{0, 62, 100}},
    }};
    base::MidiTrack second{{
        {480, base::SetTempo{1'000'000}},
        {0, base::ControlChange{1, 64, 127}},
    }};
    auto events = smf_to_events(smf({first, second}));
    ASSERT_TRUE(events);
    ASSERT_EQ(events->events.size(), 4u);
    // At tick 480 the first track's release comes before the second track's pedal, both at 0.5 s.
    EXPECT_EQ(events->events[1].event.kind, EventKind::NoteOff);
    EXPECT_DOUBLE_EQ(events->events[1].seconds, 0.5);
    EXPECT_EQ(events->events[2].event.kind, EventKind::ControlChange);
    EXPECT_DOUBLE_EQ(events->events[2].seconds, 0.5);
    EXPECT_DOUBLE_EQ(events->events[3].seconds, 1.5);
    EXPECT_DOUBLE_EQ(events->events[3].beat, 2.0);
    EXPECT_DOUBLE_EQ(events->end_seconds, 1.5);
}

// The track name, the program change and the channel pressure are dropped. The bend of 16383 has
// all 14 bits set and is split into two 7-bit halves of 127 each.
TEST(SmfToEvents, KeepsOnlyWhatAnInstrumentPlays) {
    base::MidiTrack track{{
        {0, base::MetaEvent{0x03, {'P'}}},
        {0, base::ProgramChange{0, 5}},
        {0, base::ChannelPressure{0, 30}},
        {0, base::PitchBend{2, 16383}},
    }};
    auto events = smf_to_events(smf({track}));
    ASSERT_TRUE(events);
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].event.kind, EventKind::PitchBend);
    EXPECT_EQ(events->events[0].event.channel, 2);
    EXPECT_EQ(events->events[0].event.data1, 0x7F);
    EXPECT_EQ(events->events[0].event.data2, 0x7F);

    auto meta_only = smf_to_events(smf({base::MidiTrack{{{0, base::MetaEvent{0x03, {'P'}}}}}}));
    ASSERT_TRUE(meta_only);
    EXPECT_TRUE(meta_only->events.empty());
    EXPECT_EQ(meta_only->end_seconds, 0.0);
}

TEST(SmfToEvents, RefusesWhatItCannotTime) {
    std::vector<std::uint8_t> garbage{'M', 'T', 'h', 'd', 0, 0};
    auto bad = smf_to_events(garbage);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("SMF parse error: malformed midi: ")) << bad.error().message();

    // This file is well formed, so it gets past the parser and is refused for its timing alone,
    // without the parse-error prefix.
    base::MidiFile smpte;
    smpte.timing = base::TimeCodeTiming{25, 40};
    smpte.tracks.push_back({});
    auto timed = smf_to_events(*base::write_midi_file(smpte));
    ASSERT_FALSE(timed);
    EXPECT_EQ(timed.error().message(), "SMPTE timing unsupported");
}

// The block covers frames 8192 to 12287. The event at 100 lies before it and is passed over, 9000
// becomes offset 808, and 12288 waits for the next block. The cursor then stands at 4, where the
// second call goes on.
TEST(CollectBlockEvents, TakesTheEventsOfOneBlockWithTheirOffsets) {
    std::vector<FramedEvent> events;
    for (std::uint64_t frame : {100ull, 8192ull, 9000ull, 12287ull, 12288ull}) {
        events.push_back({{}, frame});
    }
    std::size_t cursor = 0;
    // Starts with a leftover entry, so the sizes below also show that the list is emptied on each
    // call.
    std::vector<BlockEvent> out{{}};
    collect_block_events(events, cursor, 8192, 4096, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].offset, 0u);
    EXPECT_EQ(out[1].offset, 808u);
    EXPECT_EQ(out[2].offset, 4095u);
    EXPECT_EQ(cursor, 4u);
    collect_block_events(events, cursor, 12288, 4096, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].offset, 0u);
}

TEST(FramedEvents, RoundsHalvesAwayFromZero) {
    std::vector<TimedEvent> timed(2);
    timed[0].seconds = 0.5 / 48'000.0 * 3.0;  // 1.5 frames
    // Frames are unsigned, so a time before the start is held at frame 0 instead of wrapping to a
    // huge number.
    timed[1].seconds = -1.0;
    auto framed = framed_events(timed, 48'000);
    EXPECT_EQ(framed[0].frame, 2u);
    EXPECT_EQ(framed[1].frame, 0u);
}

}  // namespace
