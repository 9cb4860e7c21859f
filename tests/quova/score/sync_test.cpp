/*
 * Builds a tick index from small scores and asks it what is current at chosen ticks. from_score
 * gathers the events and measure ranges once; moment_at_tick then answers with the measure, the
 * sounding events and the anchors to highlight. Hand-worked cases fix the edges of events and
 * measures, and a final test compares many lookups with a linear scan over the index's own events.
 */
#include "quova/score/sync.h"

#include <gtest/gtest.h>

#include "score_fixture.h"

namespace {

using namespace quova_score;
using namespace quova_score_tests;
using selection::ScoreAnchor;

std::vector<std::uint64_t> active_ids(const sync::SyncMoment& moment) {
    std::vector<std::uint64_t> out;
    for (const sync::ActiveEvent& event : moment.active) {
        out.push_back(event.event.value);
    }
    return out;
}

TEST(TickSync, EmptyDocumentAnswersNothing) {
    const sync::ScoreSyncIndex index = sync::ScoreSyncIndex::from_score(document_with_meter(4, 4));
    // Even without events the end index has size 1, so the lookups below run on the smallest
    // index.
    EXPECT_EQ(index.end_index.size, 1u);
    for (std::uint64_t tick : {0u, 5000u}) {
        const sync::SyncMoment moment = index.moment_at_tick(tick);
        EXPECT_FALSE(moment.measure);
        EXPECT_TRUE(moment.anchors.empty());
        EXPECT_TRUE(moment.active.empty());
        EXPECT_EQ(moment.tick, tick);
    }
}

TEST(TickSync, EventsSoundFromTheirStartUpToButNotAtTheirEnd) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    std::uint64_t next = 1;
    doc::Staff& staff = add_staff(add_part(document, "Piano"));
    // Event 1 sounds over 960 to 1920, event 2 has no length and is therefore never active, and
    // event 3 is a rest over 1920 to 3840. Event 4, in the second voice, lasts from 960 to 4800.
    staff.voices.push_back(voice(staff.id, 0, next, {{1, 960, 960}, {1, 1920, 0}, {1, 1920, 1920, ev::Rest{}}}));
    staff.voices.push_back(voice(staff.id, 1, next, {{1, 960, 3840}}));
    const sync::ScoreSyncIndex index = sync::ScoreSyncIndex::from_score(document);
    ASSERT_EQ(index.end_index.size, 4u);

    struct Case {
        std::uint64_t tick;
        std::vector<std::uint64_t> active;
    };
    // Events are listed by start, then by voice: at 1920 event 4 precedes event 3 because it began
    // earlier, while 1 and 4 begin together and follow voice order. Rests count as active.
    for (const Case& c : {Case{0, {}}, Case{960, {1, 4}}, Case{1919, {1, 4}}, Case{1920, {4, 3}}, Case{4799, {4}},
                          Case{4800, {}}, Case{100000, {}}}) {
        const sync::SyncMoment moment = index.moment_at_tick(c.tick);
        EXPECT_EQ(active_ids(moment), c.active) << "tick " << c.tick;
        ASSERT_TRUE(moment.measure) << "tick " << c.tick;
        EXPECT_EQ(*moment.measure, ids::MeasureId{1});  // before the first event and past the end alike
    }

    // Two voices of one staff: part and staff anchors once, then each voice and event.
    EXPECT_EQ(index.moment_at_tick(960).anchors,
              (std::vector{ScoreAnchor::measure(ids::MeasureId{1}), ScoreAnchor::part(ids::PartId{1}),
                           ScoreAnchor::staff(ids::StaffId{101}), ScoreAnchor::voice(ids::VoiceId{1011}),
                           ScoreAnchor::event(ids::EventId{1}), ScoreAnchor::voice(ids::VoiceId{1012}),
                           ScoreAnchor::event(ids::EventId{4})}));
}

TEST(TickSync, MeasuresSpanFromTheirEarliestEventToTheNext) {
    doc::ScoreDocument document = document_with_meter(3, 4);
    std::uint64_t next = 1;
    doc::Staff& staff = add_staff(add_part(document, "Flute"));
    // Measures 2 and 3 start together; measure 4's events end before a full measure.
    staff.voices.push_back(voice(staff.id, 0, next, {{1, 0, 2880}, {3, 2880, 960}, {2, 2880, 960}, {4, 5760, 960}}));
    const sync::ScoreSyncIndex index = sync::ScoreSyncIndex::from_score(document);
    ASSERT_EQ(index.measures.size(), 4u);
    // Measure 2 has no room before measure 3 begins at the same tick, so it gets the minimum
    // length of 1 rather than 0.
    EXPECT_EQ(index.measures[1], std::pair(time::MusicalRange{2880, 1}, ids::MeasureId{2}));
    EXPECT_EQ(index.measures[2], std::pair(time::MusicalRange{2880, 2880}, ids::MeasureId{3}));
    // The last measure has no successor to end it and takes a full 3/4 measure, 5760 + 2880 =
    // 8640, although its event stops at 6720.
    EXPECT_EQ(index.measures[3], std::pair(time::MusicalRange{5760, 2880}, ids::MeasureId{4}));
    // Tick 2880 lies in both measure 2 and measure 3, and the later entry is the answer. Tick 8639
    // is the last inside measure 4, and a tick past the end stays with it.
    EXPECT_EQ(index.moment_at_tick(2880).measure, ids::MeasureId{3});
    EXPECT_EQ(index.moment_at_tick(8639).measure, ids::MeasureId{4});
    EXPECT_EQ(index.moment_at_tick(9000).measure, ids::MeasureId{4});
}

TEST(TickSync, ManyEventsAgreeWithAPlainScan) {
    doc::ScoreDocument document = document_with_meter(4, 4);
    doc::Staff& staff = add_staff(add_part(document, "Piano"));
    std::uint64_t next = 1;
    for (std::uint64_t v = 0; v < 3; ++v) {
        doc::Voice lane = voice(staff.id, v, next, {});
        for (std::uint64_t i = 0; i < 50; ++i) {
            // Starts run from 0 to 49 * 37 + 2 * 101 = 2015 and interleave across the voices.
            // Durations vary between 0 and 699, and the first event of each voice has none.
            const std::uint64_t start = (i * 37 + v * 101) % 4000;
            lane.events.push_back(
                {ids::EventId{next++}, ids::MeasureId{start / 3840 + 1}, start, (i * 53) % 700, ev::Note{60, 90}});
        }
        staff.voices.push_back(std::move(lane));
    }
    const sync::ScoreSyncIndex index = sync::ScoreSyncIndex::from_score(document);
    // Events are all over before tick 2715, so the scan also covers a long silent stretch after
    // them.
    for (std::uint64_t tick = 0; tick < 4800; tick += 7) {
        std::vector<std::uint64_t> expected;
        // Walking index.events in its stored order makes the comparison check the order of the
        // active list as well as its content.
        for (const sync::ActiveEvent& event : index.events) {
            if (event.start <= tick && tick < event.start + event.duration) {
                expected.push_back(event.event.value);
            }
        }
        ASSERT_EQ(active_ids(index.moment_at_tick(tick)), expected) << "tick " << tick;
    }
}

}  // namespace
