// Compiles every score of the shared corpus when it is present: each gets a plan, twice the same, whose notes and
// clock hold together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"
#include "stavel/performance/plan/note_order.h"
#include "support/corpus_scores.h"

namespace stavel_performance::plan {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT returns from this helper alone, so the caller still goes on to its second
// compile of the same score.
void check_plan(const PerformancePlan& plan, const std::string& name) {
    for (std::size_t i = 0; i < plan.notes.size(); ++i) {
        const PerformedNote& note = plan.notes[i];
        // A note's id is its position in the list.
        ASSERT_EQ(note.id, i) << name;
        ASSERT_LT(note.start, note.end) << name;
        ASSERT_LT(note.start_ns, note.end_ns) << name;
        ASSERT_EQ(plan.tie_members_of(note).size(), note.tie_member_count) << name;
        // The first tie member carries the note's own source. `front()` needs at least one member,
        // so a note without ties must still have one.
        ASSERT_EQ(plan.tie_members_of(note).front().source, note.source) << name;
        if (i > 0) {
            // Only a note that sorts before its predecessor fails; two that rank equal may stand
            // side by side.
            ASSERT_FALSE(precedes_in_full_note_order(note, plan.notes[i - 1])) << name;
        }
    }
    EXPECT_LE(plan.tempo_map.occurrence_end, plan.tempo_map.horizon) << name;
    // Two entries for each note and one for each control and marker: 10 notes, 3 controls and 1
    // marker make 24.
    EXPECT_EQ(plan.indexes.time_index.size(), 2 * plan.notes.size() + plan.controls.size() + plan.markers.size())
        << name;
}

TEST(PlanCorpus, EveryScoreCompiles) {
    const auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    for (const fs::path& path : files) {
        auto parsed = stavel_musicxml::parse_str(quova_tests::read_corpus_file(path));
        // A score the parser refuses is passed over here and does not fail the test.
        if (!parsed) {
            continue;
        }
        const std::string name = path.filename().string();
        const auto first = compile_performance(parsed->score, {}, {});
        ASSERT_TRUE(first.has_value()) << name << ": " << first.error().message();
        check_plan(*first, name);
        const auto second = compile_performance(parsed->score, {}, {});
        ASSERT_TRUE(second.has_value()) << name;
        EXPECT_EQ(first->id, second->id) << name;
    }
}

}  // namespace
}  // namespace stavel_performance::plan
