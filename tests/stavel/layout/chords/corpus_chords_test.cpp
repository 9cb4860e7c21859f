/*
 * Runs accidental packing and the chord solver over the MusicXML scores of a corpus folder, as a
 * check on real music beside the small cases. Each score is parsed and its attribute maps are
 * built once; then, measure by measure, the accidentals are packed and the onsets solved. Without
 * the folder the test is skipped rather than failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stavel/layout/chords/accidental_stacking.h"
#include "stavel/layout/chords/chord_solver.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/support/chord_inputs.h"
#include "support/corpus.h"

namespace stavel_layout::chords {
namespace {

using stavel_layout::testing::leland;

// Every onset of the real scores is engraved with its accidentals clear of every notehead of its staff and finite
// extents, and every measure's accidentals pack.
TEST(CorpusChords, RealScoresEngraveCleanly) {
    const auto corpus = quova_tests::corpus_folder();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "scores")) {
        if (entry.path().extension() == ".musicxml") {
            files.push_back(entry.path());
        }
    }
    // A directory is listed in no fixed order, so sorting makes failures appear in the same order
    // on each run.
    std::ranges::sort(files);
    const style::LayoutStyle style;
    const std::map<placed::StemGroupKey, StemDirection> no_planned_stems;
    prepare::ShapeCache cache;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const auto parsed = stavel_musicxml::parse_str(text.str());
        // A score that does not parse ends the whole test, as nothing can be built from it. The
        // EXPECT checks further down let the walk go on.
        ASSERT_TRUE(parsed) << file;
        const auto& score = parsed->score;
        const auto maps = attributes::AttrMaps::build(score);
        std::size_t accidentals = 0;
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            for (std::size_t m = 0; m < score.parts[p].measures.size(); ++m) {
                const MeasureAccidentalContext context{p,     m,       score.parts[p].staves, maps, no_planned_stems,
                                                       style, leland()};
                EXPECT_TRUE(prepare_measure_accidentals(score.parts[p].measures[m], context))
                    << file.filename() << " part " << p << " measure " << m;
                // The inputs are bound by a non-const reference because the solver takes them over
                // by move; they must not be read after that call.
                for (auto& [key, inputs] : testing::measure_onsets(score, maps, p, m, cache)) {
                    const auto solved = solve_simultaneous(std::move(inputs), style, leland().engraving_defaults());
                    ASSERT_TRUE(std::isfinite(solved.left_extent) && std::isfinite(solved.right_extent));
                    for (const ResolvedAccidental& accidental : *solved.accidentals) {
                        ++accidentals;
                        const auto ink = accidental_composite_shape(accidental);
                        for (const ResolvedNotehead& head : *solved.noteheads) {
                            // Only heads of the accidental's own staff count. Its own head and
                            // those of other voices there are included.
                            EXPECT_FALSE(head.staff == accidental.staff && ink.overlaps(head.shape()))
                                << file.filename() << " part " << p << " measure " << m;
                        }
                    }
                }
            }
        }
        // A score that yields no accidentals would pass the overlap check without testing
        // anything. A file added to the corpus therefore needs at least one.
        EXPECT_GT(accidentals, 0u) << file.filename();
    }
}

}  // namespace
}  // namespace stavel_layout::chords
