/*
 * Checks the two halves of pedalling: deciding who may pedal and turning score marks into
 * controller events. Part names yield one piano flag per part, and those flags, with the tracks,
 * choose one owning track and part per channel. Separately, marks placed in quarters become down
 * and up values at ticks.
 */
#include <gtest/gtest.h>

#include "quova/performer/pedal.h"
#include "quova/performer/pedalling.h"
#include "smf_fixture.h"

namespace quova_performer {
namespace {

using pedal::PedalEvent;
using pedal::PedalMark;
using pedal::PedalMarkKind;
using quova_performer_tests::track_of;

TEST(PianoParts, NamesThatSayPiano) {
    const std::string xml =
        "<score-partwise><part-list>"
        "<score-part id='a'><part-name>Piano</part-name></score-part>"
        "<score-part id='b'><part-name>Grand PIANO</part-name></score-part>"
        "<score-part id='c'><part-name>Pianoforte</part-name></score-part>"
        "<score-part id='d'><part-name>Toy piano</part-name></score-part>"
        "<score-part id='e'><part-name>Keyboard</part-name></score-part>"
        "<score-part id='f'><part-name></part-name></score-part>"
        "<score-part id='g'/></part-list></score-partwise>";
    // The match ignores case and accepts "piano" inside a longer word. An empty or missing name
    // still takes a slot, so indices stay aligned with the part list.
    EXPECT_EQ(pedalling::piano_parts(xml), (std::vector<bool>{true, true, true, true, false, false, false}));
    EXPECT_TRUE(pedalling::piano_part_flags("<not xml").empty());
}

TEST(PedalEvents, MarksBecomeLiftsAndPresses) {
    const std::vector<PedalMark> marks{{0, PedalMarkKind::Start}, {4, PedalMarkKind::Change}, {8, PedalMarkKind::Stop}};
    // At 480 ticks a quarter the change at 4 lifts at 1920 and presses again one tick later, so
    // the two events never share a tick.
    EXPECT_EQ(pedal::pedal_events(marks, 1, 9999, 480),
              (std::vector<PedalEvent>{{0, 127}, {1920, 0}, {1921, 127}, {3840, 0}}));
    const std::vector<PedalMark> twice{
        {0, PedalMarkKind::Start}, {2, PedalMarkKind::Start}, {3, PedalMarkKind::Continue}};
    // A second start while the pedal is down acts as a change, and a continue adds nothing. With
    // no stop, the lift comes at the end tick, 5000.
    EXPECT_EQ(pedal::pedal_events(twice, 0, 5000, 480),
              (std::vector<PedalEvent>{{0, 127}, {960, 0}, {961, 127}, {5000, 0}}));
}

TEST(PedalOwners, EarliestPianoNoteOnAChannelOwnsItsPedal) {
    const std::vector<base::MidiTrack> tracks{
        track_of({}),
        track_of({{480, base::NoteOn{0, 60, 90}}, {960, base::NoteOn{1, 60, 90}}}),
        track_of({{0, base::NoteOn{0, 62, 90}}, {10, base::NoteOn{2, 62, 0}}}),
        track_of({{0, base::NoteOn{3, 62, 90}}}),
    };
    const pedalling::TrackParts parts{std::nullopt, 0, 1, 2};
    const auto owners = pedalling::pedal_owners(tracks, parts, {true, true, false});
    // Channel 0 goes to track 2, which plays at tick 0, before track 1 at 480. Channel 2 has just
    // a velocity-0 note, which is a release, and channel 3 belongs to a non-piano part.
    EXPECT_EQ(owners, (std::map<std::uint8_t, pedalling::PedalOwner>{{0, {2, 1}}, {1, {1, 0}}}));

    // Without a track map the channel is the part.
    const auto by_channel = pedalling::pedal_owners(tracks, pedalling::TrackParts(4), {false, true});
    EXPECT_EQ(by_channel, (std::map<std::uint8_t, pedalling::PedalOwner>{{1, {1, 1}}}));
}

}  // namespace
}  // namespace quova_performer
