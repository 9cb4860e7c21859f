// A whole-bar rest lasts as long as the bar the other voices make: beside an upbeat, or beside the half bar before
// a repeat, it never pads the bar to the meter.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "abc_fixture.h"

namespace stavel_midi::exporter {
namespace {

/// (quarter notes from the start, key) of every note struck.
std::multiset<std::pair<double, int>> heard_in_quarters(const std::string& abc) {
    const auto xml = testing::musicxml_of_abc(abc);
    EXPECT_TRUE(xml.has_value()) << abc;
    const auto heard = xml ? testing::played(*xml) : std::nullopt;
    EXPECT_TRUE(heard.has_value()) << abc;
    std::multiset<std::pair<double, int>> notes;
    if (heard) {
        for (const auto& [tick, key] : heard->notes) {
            notes.emplace(static_cast<double>(tick) / heard->ticks_per_quarter, key);
        }
    }
    return notes;
}

TEST(WholeBarRest, LastsAsLongAsTheBarTheOtherVoiceMakes) {
    // The upbeat and the half bar before the repeat are short in the melody; the bass rests through them with Z,
    // and through the upbeat with a hidden X.
    const std::string tune =
        "X:1\nM:3/4\nL:1/4\nK:C\n"
        "V:1\nC|E F G|A2:|B|c3|]\n"
        "V:2\nX|C, D, E,|Z:|Z|C,3|]\n";
    const std::multiset<std::pair<double, int>> expected{// first time: the upbeat, a full bar, the half bar
                                                         {0, 60},
                                                         {1, 64},
                                                         {2, 65},
                                                         {3, 67},
                                                         {4, 69},
                                                         {1, 48},
                                                         {2, 50},
                                                         {3, 52},
                                                         // the repeat, from the start
                                                         {6, 60},
                                                         {7, 64},
                                                         {8, 65},
                                                         {9, 67},
                                                         {10, 69},
                                                         {7, 48},
                                                         {8, 50},
                                                         {9, 52},
                                                         // the upbeat of the next strain and its full bar
                                                         {12, 71},
                                                         {13, 72},
                                                         {13, 48}};
    EXPECT_EQ(heard_in_quarters(tune), expected);
}

}  // namespace
}  // namespace stavel_midi::exporter
