// Every score of the shared corpus, when it is present, compiles with all of its notation realized and every
// transform at work, passes its own validation and compiles the same twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"
#include "support/corpus_scores.h"

namespace stavel_performance::plan {
namespace {

namespace fs = std::filesystem;
using stavel_model::ratio::Ratio;

// Turns on the three notation switches and the arpeggio spread, then four transforms: swing, a
// structural timing profile, a velocity contour and a keyed variation. The spread setter's result
// is dereferenced unchecked, so 1/40 has to stay a value it accepts.
options::PerformanceOptions everything_on() {
    options::PerformanceOptions options = *options::PerformanceOptions{}.with_arpeggio_adjacent_spread(Ratio(1, 40));
    options.switches.realize_grace_notes = true;
    options.switches.realize_ornaments = true;
    options.switches.realize_tremolos = true;
    options::IdentityTransformOptions transforms;
    transforms.swing = options::swing_policy::Fixed{{2, 1, false}};
    options::StructuralTimingProfile profile;
    profile.period = Ratio(1, 1);
    // The points are filled by index, so this count has to change together with the entries set
    // below.
    profile.point_count = 2;
    profile.points[0] = {Ratio(1, 96), Ratio(1, 20)};
    profile.points[1] = {Ratio(-1, 96), Ratio(-1, 20)};
    transforms.structural_profile = profile;
    transforms.velocity_contour =
        options::VelocityContour{Ratio(16, 1), Ratio(1, 2), Ratio(9, 10), Ratio(11, 10), Ratio(9, 10)};
    options::KeyedVariation variation;
    // A constant key keeps the variation's input the same from run to run, so a failing score can
    // be reproduced.
    variation.key.fill(7);
    variation.timing_amplitude = Ratio(1, 64);
    variation.velocity_amplitude = Ratio(1, 16);
    transforms.variation = variation;
    options.transforms = transforms;
    return options;
}

TEST(RealizationCorpus, EveryScoreCompilesWithEverythingRealizedAndTransformed) {
    const auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    const options::PerformanceOptions options = everything_on();
    std::size_t realized = 0;
    std::size_t moved = 0;
    for (const fs::path& path : files) {
        auto parsed = stavel_musicxml::parse_str(quova_tests::read_corpus_file(path));
        // Scores that do not parse are passed over, since parsing is not under test here.
        if (!parsed) {
            continue;
        }
        const std::string name = path.filename().string();
        const auto first = compile_performance(parsed->score, {}, options);
        // The plan is dereferenced further down, so a failed compile has to end the test.
        // Differing ids merely record a failure and let the remaining scores run.
        ASSERT_TRUE(first.has_value()) << name << ": " << first.error().message();
        const auto second = compile_performance(parsed->score, {}, options);
        ASSERT_TRUE(second.has_value()) << name;
        EXPECT_EQ(first->id, second->id) << name;
        for (const PerformedNote& note : first->notes) {
            realized += note.lineage.origin != PerformanceNoteOrigin::Written ? 1 : 0;
            moved += note.start != note.nominal_start ? 1 : 0;
        }
    }
    // The counts run over the whole corpus, since a single score may hold no ornaments. Should no
    // file parse, both stay at zero and the test fails.
    EXPECT_GT(realized, 0u);
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace stavel_performance::plan
