/*
 * Checks the order in which a measure presents its events and the time that one lane, a staff and
 * voice pair, takes up in it. Small builders make quarter notes, grace notes and placed events,
 * which the tests store in a measure before querying it. A last test takes the measure count of a
 * score from its parts.
 */
#include "stavel/model/measure.h"

#include <gtest/gtest.h>

#include "stavel/model/score.h"

namespace stavel_model::score {
namespace {

using ratio::Ratio;

Note quarter_note() {
    Note note;
    note.pitch = music::Pitch{};
    note.duration = Ratio(1, 4);
    return note;
}

Note grace_note() {
    Note note = quarter_note();
    note.kind = note_kind::Grace{};
    note.duration = Ratio();
    return note;
}

Event at(EventKind kind, Ratio offset, std::uint8_t staff = 1, std::uint8_t voice = 1) {
    return Event{std::move(kind), offset, staff, voice};
}

TEST(Measure, EmptyMeasureHasNothingToSortOrSum) {
    const Measure measure;
    EXPECT_TRUE(measure.sorted_events().empty());
    EXPECT_EQ(measure.duration_used(1, 1), Ratio());
    EXPECT_EQ(measure.rhythmic_extent(1, 1), Ratio());
}

TEST(Measure, SortedEventsAreStableByOffsetStaffAndVoice) {
    Measure measure;
    measure.events = {
        at(quarter_note(), Ratio(1, 2), 2, 1),     // 0
        at(quarter_note(), Ratio(2, 4), 1, 3),     // 1: same offset, smaller staff
        at(event::Words{"a"}, Ratio(1, 2), 1, 3),  // 2: equal key to 1, stays after it
        at(quarter_note(), Ratio(), 1, 9),         // 3
    };
    // The result points into measure.events, so the events must not be added to or removed while
    // it is in use.
    const auto sorted = measure.sorted_events();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0], &measure.events[3]);
    EXPECT_EQ(sorted[1], &measure.events[1]);
    EXPECT_EQ(sorted[2], &measure.events[2]);
    EXPECT_EQ(sorted[3], &measure.events[0]);
}

TEST(Measure, LaneQueriesCountNotesChordsAndForwards) {
    Measure measure;
    ChordMember grace_first{grace_note(), 1, 1};
    ChordMember long_second{quarter_note(), 1, 1};
    long_second.note.duration = Ratio(1, 2);
    measure.events = {
        at(quarter_note(), Ratio()),
        at(event::Forward{Ratio(1, 4)}, Ratio(1, 4)),
        at(event::Chord{{grace_first, long_second}}, Ratio(1, 2)),
        at(event::Chord{}, Ratio(1, 2)),
        at(grace_note(), Ratio(1, 2)),
        at(event::Tempo{120.0, music::NoteBase::Quarter}, Ratio(3, 4)),
        at(quarter_note(), Ratio(1, 2), 1, 2),
    };
    // The chord opened by a grace note adds nothing, whatever its later members hold.
    EXPECT_EQ(measure.duration_used(1, 1), Ratio(1, 2));
    // Duration sums lengths: the quarter and the forward give 1/4 + 1/4 = 1/2. Extent is the
    // furthest point reached: those two end at 1/2, and the tempo, which has no length, lies at
    // 3/4.
    EXPECT_EQ(measure.rhythmic_extent(1, 1), Ratio(3, 4));
    EXPECT_EQ(measure.duration_used(1, 2), Ratio(1, 4));
    // One quarter starting at 1/2 uses 1/4 but reaches 3/4, since the gap before it counts for the
    // extent alone.
    EXPECT_EQ(measure.rhythmic_extent(1, 2), Ratio(3, 4));
    EXPECT_EQ(measure.duration_used(2, 1), Ratio());
}

TEST(Score, MeasureCountIsTheLongestPart) {
    Score score;
    EXPECT_EQ(score.measure_count(), 0u);
    // The longest part stands in the middle, so taking the first or the last part would fail.
    for (std::size_t count : {3, 5, 4}) {
        Part part;
        part.measures.resize(count);
        score.parts.push_back(part);
    }
    EXPECT_EQ(score.measure_count(), 5u);
}

}  // namespace
}  // namespace stavel_model::score
