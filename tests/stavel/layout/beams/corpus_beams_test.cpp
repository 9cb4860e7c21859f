// Every score of the corpus that the reader accepts is prepared and its beams solved as the beam pre-pass solves
// them, on a plain layout of one whole note every forty staff spaces.
// Every beam group gets its beams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measure_fixture.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "support/corpus_scores.h"

namespace stavel_layout::beams {
namespace {

TEST(CorpusBeams, EveryAcceptedScoreIsPreparedAndItsBeamsSolved) {
    const auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    const style::LayoutStyle style;
    const auto& font = beam_testing::leland();
    std::size_t scores = 0;
    std::size_t groups = 0;
    std::size_t unsolved = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file the parser rejects is passed over without failing the test or entering any count;
        // the check on scores at the end catches a corpus where that happens to every file.
        auto parsed = stavel_musicxml::parse_str(text.str());
        if (!parsed) {
            continue;
        }
        const auto& score = parsed->score;
        const std::size_t count = score.measure_count();
        const auto attributes = attributes::AttrMaps::build(score);
        const auto times = attributes::effective_time_signatures(score, count);
        const auto prepared = prepare::prepare_score({score, count, attributes, times, style, font});
        std::vector<LayoutMeasure> measures(count);
        for (std::size_t m = 0; m < count; ++m) {
            // Measures start 4000 spaces apart while the anchors of each span 40 * 64 = 2560, so
            // even a measure of 64 whole notes ends before the next begins. A quarter takes 10
            // spaces, whatever the metre.
            measures[m].x = 4000.0 * static_cast<double>(m);
            measures[m].anchors = {{Ratio(0, 1), 1.0}, {Ratio(64, 1), 1.0 + 40.0 * 64}};
        }
        std::vector<lanes::LayoutLane> lanes(score.parts.size());
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            // A part with a staff count of 0 still gets one offset, so its lane is never empty.
            // Three staves give 0, 12 and 24.
            for (int s = 0; s < std::max<int>(score.parts[p].staves, 1); ++s) {
                lanes[p].staff_offsets.push_back(12.0 * s);
            }
        }
        auto lists = prepass_beam_entries(prepared.onsets, measures, lanes);
        auto obstacles = prepass_obstacles(prepared.onsets, measures, lanes, {});
        for (auto& [key, entries] : lists) {
            // The first callback supplies the obstacles for one group, the second receives that
            // group's outcome. The metre is looked up by the key's measure, since it can change
            // within a score.
            solve_key_beam_groups(
                entries, times.at(key.measure), style, beam_stroke(font),
                [&](std::span<const BeamSceneEntry> group) { return beam_prepass_group_obstacles(obstacles, group); },
                [&](std::span<const BeamSceneEntry>, const BeamGroupOutcome& outcome) {
                    ++groups;
                    // Failures are counted rather than asserted here, so one bad group doesn't
                    // hide the totals for the rest of the corpus.
                    unsolved += outcome.solution ? 0 : 1;
                });
        }
        ++scores;
    }
    std::printf("%zu scores, %zu beam groups, %zu without beams\n", scores, groups, unsolved);
    // Without these two lower bounds, a run that solved nothing would pass with zero unsolved
    // groups.
    EXPECT_GT(scores, 0u);
    EXPECT_GT(groups, 0u);
    EXPECT_EQ(unsolved, 0u);
}

}  // namespace
}  // namespace stavel_layout::beams
