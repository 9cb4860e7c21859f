// Every score of the corpus that the reader accepts is spaced measure by measure and cast off into systems:
// preparation and solve succeed, every measure keeps its minimum and every full system fills its width.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/support/score_fixture.h"
#include "support/corpus_scores.h"

namespace stavel_layout::spacing {
namespace {

// Runs the spacing chain as the layout does: attributes, profiles and times come first, then each
// measure is prepared and solved, and the solved measures are packed into systems.
TEST(CorpusSpacing, EveryAcceptedScoreIsSpacedAndCastOff) {
    const auto files = quova_tests::corpus_musicxml_scores();
    // Without a corpus there is nothing to check, so the test is reported as skipped and not as
    // passed.
    if (files.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    const style::LayoutStyle style;
    const auto& font = testing::leland();
    std::size_t scores = 0;
    std::size_t measures = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = stavel_musicxml::parse_str(text.str());
        // Files the reader refuses are passed over, since this test is about spacing. The check on
        // scores at the end keeps a run in which nothing was accepted from passing.
        if (!parsed) {
            continue;
        }
        const auto& score = parsed->score;
        const std::size_t count = score.measure_count();
        const auto attributes = attributes::AttrMaps::build(score);
        const auto profiles = prepare::StaffProfiles::build(score);
        const auto times = attributes::effective_time_signatures(score, count);
        // Prepared once per score, because the measures below take their grid shapes from it by
        // index and share its lyric anchors.
        const auto prepared_score = prepare::prepare_score({score, count, attributes, times, style, font});
        std::vector<breaking::MeasurePackingInput> records;
        for (std::size_t m = 0; m < count; ++m) {
            // Unmeasured time has no nominal length, so the length of what the measure actually
            // contains is used instead.
            const Ratio nominal = times[m].measure_ratio().value_or(content_used(score, m));
            auto prepared = prepare_measure_x_at_system({score, m, m, nominal, attributes, profiles, style, font,
                                                         prepared_score.grid_shapes[m], prepared_score.lyric_anchors});
            // A failure must stop here, because the next line dereferences the result.
            ASSERT_TRUE(prepared.has_value()) << file << " measure " << m;
            const auto solved = solve_prepared_measure_x(*prepared);
            ASSERT_TRUE(solved.has_value()) << file << " measure " << m;
            EXPECT_GE(solved->width, solved->minimum_width) << file;
            // Records are added in measure order, so the start and end of a packed system are
            // indices into the score's measures.
            records.push_back({solved->springs, solved->width, solved->minimum_width, solved->stretched_width});
        }
        breaking::FixedMeasuresContext context;
        const auto plan = breaking::pack_systems_with_targets_and_span_context(
            std::span(records), breaking::PackingRules{}, context,
            breaking::PackingTargets{style.system_width - 5.0, style.system_width, 0.3});
        ASSERT_TRUE(plan.has_value()) << file;
        for (const auto& system : plan->systems) {
            // Systems that are not justified keep their own width, and a system of a single
            // measure is left out of the check as well.
            if (system.justified && system.end - system.start > 1) {
                // When the minimum widths together exceed the target, the system takes that
                // minimum instead, since measures may not be squeezed below it.
                EXPECT_NEAR(system.fitted_width, std::max(system.target_width, system.minimum_width), 1e-6) << file;
            }
        }
        ++scores;
        measures += count;
    }
    EXPECT_GT(scores, 0u);
    RecordProperty("measures", static_cast<int>(measures));
}

}  // namespace
}  // namespace stavel_layout::spacing
