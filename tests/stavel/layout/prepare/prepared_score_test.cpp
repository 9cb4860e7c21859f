/*
 * Checks that sorting with precedes_in_onset_order yields score reading order. The helper builds
 * bare onsets, the test sorts a shuffled list, and each result is then identified by its part and
 * the event of its first note.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "stavel/layout/autoplace/chain_endpoint.h"
#include "stavel/layout/beams/beam_records.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"

namespace stavel_layout::prepare {
namespace {

// An event of 0 leaves inputs null, so the onset has no notes; any other value gives it one shared
// input carrying that event.
PreparedOnset onset(std::size_t measure, Ratio position, std::size_t part, std::uint32_t first_event) {
    PreparedOnset result{.part = part, .measure = measure, .position = position};
    if (first_event > 0) {
        SimultaneousNoteInput input;
        input.source.event = first_event;
        result.inputs = shape::share(std::vector<SimultaneousNoteInput>{input});
    }
    return result;
}

TEST(PreparedOnset, OnsetOrderRunsByMeasurePositionPartStaffThenFirstNote) {
    std::vector<PreparedOnset> onsets{
        onset(2, Ratio(0, 1), 0, 1), onset(1, Ratio(1, 2), 3, 1), onset(1, Ratio(1, 4), 3, 5),
        onset(1, Ratio(1, 4), 3, 2), onset(1, Ratio(1, 4), 3, 0), onset(1, Ratio(1, 4), 1, 9),
    };
    std::ranges::stable_sort(onsets, precedes_in_onset_order);
    // Measure 2 comes last although its part is 0. Within measure 1, position 1/4 goes before 1/2,
    // part 1 before part 3, and at equal parts the onset without notes precedes events 2 and 5.
    const std::vector<std::pair<std::size_t, std::uint32_t>> expected{{1, 9}, {3, 0}, {3, 2}, {3, 5}, {3, 1}, {0, 1}};
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const std::uint32_t first = onsets[i].inputs ? onsets[i].inputs->front().source.event : 0;
        EXPECT_EQ(std::pair(onsets[i].part, first), expected[i]) << "at " << i;
    }
}

}  // namespace
}  // namespace stavel_layout::prepare
