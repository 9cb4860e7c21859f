/*
 * Checks how pedal events are merged, fitted around each other and turned into a list of
 * controller changes. Events live in one store inside Pedals, and the lists passed around hold
 * indices into it, so a step can alter an event that an older list still points to. The tests
 * first place events through the Arena helper, then run one step and read the store again. The
 * last test runs the whole path from notes to controller changes.
 */
#include "quova/virtuoso/perform/pedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace quova_virtuoso::perform::pedal {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pair;

// A note of four divisions a quarter, one second a quarter, pedal fully down through it.
WorkingNote note_at(std::int64_t position, std::int64_t duration) {
    WorkingNote w;
    w.position = position;
    w.duration = duration;
    w.divisions = 4;
    w.onset_seconds = static_cast<double>(position) / 4.0;
    w.duration_seconds = static_cast<double>(duration) / 4.0;
    w.pedal_at_start = 100;
    w.pedal_at_end = 100;
    w.pedal_refresh = 100;
    w.pedal_cut = 100;
    return w;
}

// The last field is the controller number: 64 is the MIDI sustain pedal, 67 the soft pedal.
Pedal event(std::int64_t value, double time, std::int64_t position) {
    return Pedal{value, time, position, 64};
}

// Owns the event store of one test. Indices from add are valid only with the arena that made them.
class Arena {
  public:
    Indices add(std::initializer_list<Pedal> events) {
        // Events are made through notes, so a list of hand-made events goes in as starts of one-note pieces.
        Indices list;
        for (const Pedal& e : events) {
            WorkingNote w;
            w.position = e.position;
            // A pedal-down is placed 30 ms before its note's onset, so the onset is set 30 ms late
            // to land the event on the wanted time.
            w.onset_seconds = e.time + 0.03;
            w.pedal_at_start = e.value;
            const auto one = pedals.collect_from_notes(std::span(&w, 1), Kind::AtStart);
            list.push_back(one.front());
        }
        return list;
    }
    const Pedal& at(std::size_t index) { return pedals.events()[index]; }
    Pedals pedals;
};

TEST(PedalCleanUp, EventsOfOnePositionWithinThirtyMillisecondsMerge) {
    Arena a;
    // The first three lie within 30 ms of 1.00 and merge at that time. The last is only 25 ms
    // after the third but 50 ms after the first, so it stays: the window does not stretch with
    // each event.
    auto chord = a.add({event(60, 1.00, 8), event(70, 1.02, 8), event(81, 1.025, 8), event(10, 1.05, 8)});
    a.pedals.sort(chord);
    const auto merged = a.pedals.clean_overlapped(chord);
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(a.at(merged[0]).value, 70);  // the mean 70.33 rounded
    EXPECT_NEAR(a.at(merged[0]).time, 1.0, 1e-12);
    EXPECT_EQ(a.at(merged[1]).value, 10);
    EXPECT_NEAR(a.at(merged[1]).time, 1.05, 1e-12);
}

TEST(PedalCleanUp, RefreshesAndCutsKeepTheEarliestOfEachPosition) {
    Arena a;
    // The later event of each position is listed first, so the earliest has to be found by time,
    // not by place in the list: 0.4 beats 0.5 and 1.9 beats 2.0.
    auto list = a.add({event(1, 0.5, 0), event(2, 0.4, 0), event(3, 2.0, 4), event(4, 1.9, 4)});
    a.pedals.sort(list);
    const auto kept = a.pedals.clean_refresh_or_cut(list);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(a.at(kept[0]).value, 2);
    EXPECT_EQ(a.at(kept[1]).value, 4);
}

TEST(PedalFitting, AStartTooCloseToTheEndInForceIsDropped) {
    Arena a;
    const auto ends = a.add({event(0, 1.0, 4)});
    // The first start comes 10 ms after the end at 1.0 s and is dropped, while the one at 2.0 s
    // has room.
    const auto starts = a.add({event(100, 1.01, 4), event(100, 2.0, 8)});
    const auto main = a.pedals.add_without_collision(ends, starts);
    ASSERT_EQ(main.size(), 2U);
    EXPECT_EQ(a.at(main[0]).value, 0);
    EXPECT_NEAR(a.at(main[1]).time, 2.0, 1e-12);
}

TEST(PedalFitting, RefreshesAreFittedBeforeTheNextPedalDownOrDropped) {
    struct Case {
        const char* what;
        std::int64_t held;  // the pedal in force at 1.0 s
        double next_down;   // the next pedal-down
        double refresh;
        // Empty when the refresh is expected to be dropped.
        std::optional<double> fitted;
    };
    const Case cases[] = {
        {"within 30 ms of the next pedal-down: 30 ms after the pedal in force", 100, 2.0, 1.98, 1.03},
        {"within 150 ms: 60 ms after the pedal in force", 100, 2.0, 1.90, 1.06},
        {"within 150 ms and earlier still: where it was", 100, 1.2, 1.055, 1.055},
        {"long before it", 100, 2.0, 1.5, std::nullopt},
        {"while the pedal is up", 30, 2.0, 1.98, std::nullopt},
    };
    for (const Case& c : cases) {
        Arena a;
        // The refresh is judged by its distance to the next pedal-down: 1.98 is 20 ms before 2.0,
        // 1.90 is 100 ms before it, and 1.5 is 500 ms before it and too far. At 1.055 the event is
        // already earlier than 1.06, so it is not pushed later.
        auto base = a.add({event(c.held, 1.0, 4), event(100, c.next_down, 8)});
        const auto refresh = a.add({event(50, c.refresh, 4)});
        const auto main = a.pedals.add_offsets(base, refresh);
        if (!c.fitted) {
            EXPECT_EQ(main.size(), 2U) << c.what;
            continue;
        }
        ASSERT_EQ(main.size(), 3U) << c.what;
        // Fitting rewrites events in the store: the refresh goes from 50 to 20, and the pedal in
        // force before it from 100 to 68. The old indices show the new values.
        EXPECT_EQ(a.at(refresh[0]).value, 20) << c.what;
        EXPECT_NEAR(a.at(refresh[0]).time, *c.fitted, 1e-9) << c.what;
        EXPECT_EQ(a.at(base[0]).value, 68) << c.what;
    }
    Arena empty;
    // With no pedal in force there is nothing to refresh, so the event is dropped.
    EXPECT_TRUE(empty.pedals.add_offsets({}, empty.add({event(50, 1.0, 0)})).empty());
}

TEST(PredictedPedals, ACutIsFittedBeforeTheNextPedalDownAndSoftPedalComesLast) {
    // The notes sound from 0 to 1 s and from 1.25 to 2.25 s. The gap of one division between them
    // leaves room for the cut.
    std::vector<WorkingNote> notes{note_at(0, 4), note_at(5, 4)};
    notes[0].pedal_cut = 30;
    notes[0].pedal_cut_time = 0.1;
    notes[0].soft_pedal = 90;
    notes[1].soft_pedal = 90;
    std::vector<std::pair<std::int64_t, double>> sustain;
    std::vector<double> soft;
    for (const auto& c : predicted_pedals(notes)) {
        if (c.controller == 67) {
            soft.push_back(c.time);
        } else {
            // Holds only while no soft pedal change has been seen, which checks the order of the
            // list as well as its contents.
            EXPECT_TRUE(soft.empty()) << "a sustain change after the soft pedal";
            sustain.emplace_back(c.value, c.time);
        }
    }
    // One change per note, 30 ms before the onsets at 0 and 1.25 s.
    EXPECT_THAT(soft, ElementsAre(DoubleNear(-0.03, 1e-9), DoubleNear(1.22, 1e-9)));
    // Down at the first note, held at its end, lifted 60 ms later, down again for the second note.
    EXPECT_THAT(sustain, ElementsAre(Pair(100, DoubleNear(-0.03, 1e-9)), Pair(68, DoubleNear(0.97, 1e-9)),
                                     Pair(20, DoubleNear(1.03, 1e-9)), Pair(100, DoubleNear(1.22, 1e-9)),
                                     Pair(100, DoubleNear(2.22, 1e-9))));

    // A note that starts right where the first one ends lets the pedal ring on: no cut.
    std::vector<WorkingNote> legato{note_at(0, 4), note_at(4, 4)};
    legato[0].pedal_cut = 30;
    for (const auto& c : predicted_pedals(legato)) {
        if (c.controller == 64) {
            EXPECT_EQ(c.value, 100);
        }
    }
}

}  // namespace
}  // namespace quova_virtuoso::perform::pedal
