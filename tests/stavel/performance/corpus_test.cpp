// Normalizes and expands every MusicXML file of the shared corpus when it is present, and checks what the plan
// stages rely on: occurrences that tile the timeline, notes whose member and edge ranges cover their lists, index
// lists that are permutations, and the same result twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "stavel/musicxml/parse.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/normalize/normalize.h"
#include "support/corpus_scores.h"

namespace stavel_performance {
namespace {

namespace fs = std::filesystem;

bool is_permutation_of_members(const SharedList<std::uint32_t>& ids, std::size_t count) {
    // A copy is sorted, and a permutation then has each value equal to its position: {2, 0, 1}
    // passes for count 3, {0, 0, 1} fails at position 1, and {0, 1} fails only at the size check.
    std::vector<std::uint32_t> sorted(ids.begin(), ids.end());
    std::ranges::sort(sorted);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != i) {
            return false;
        }
    }
    return sorted.size() == count;
}

// Walks the notes with running totals, so a gap or an overlap between the ranges of neighbouring
// notes shows as a start that differs from the sum so far. A failed ASSERT leaves only this
// function, and the caller goes on with the file.
void check_structure(const NormalizedPerformance& performance, const std::string& name) {
    std::uint32_t member = 0;
    std::uint32_t edge = 0;
    for (const NormalizedNote& note : performance.notes) {
        ASSERT_EQ(note.members.start, member) << name;
        ASSERT_GT(note.members.count, 0U) << name;
        ASSERT_EQ(note.edges.start, edge) << name;
        // The count is known to be above zero here, so the note has a first member, and that
        // member must carry the note's own source.
        EXPECT_EQ(performance.tie_members[note.members.start].source, note.source) << name;
        member += note.members.count;
        edge += note.edges.count;
    }
    EXPECT_EQ(member, performance.tie_members.size()) << name;
    EXPECT_EQ(edge, performance.tie_edges.size()) << name;
    EXPECT_EQ(performance.pass_programs.size(), performance.tie_edges.size()) << name;
    for (const auto* ids : {&performance.member_ids, &performance.route_member_ids,
                            &performance.acoustic_route_member_ids, &performance.chain_row_member_ids}) {
        EXPECT_TRUE(is_permutation_of_members(*ids, performance.tie_members.size())) << name;
    }
}

void check_occurrences(const navigation::PlayOrder& order, const std::string& name) {
    stavel_model::ratio::Ratio previous;
    for (std::uint32_t i = 0; i < order.occurrences.size(); ++i) {
        const navigation::MeasureOccurrence& occurrence = order.occurrences[i];
        ASSERT_EQ(occurrence.index, i) << name;
        ASSERT_EQ(occurrence.start, previous) << name;
        // The comparison is strict, so an occurrence without length fails too.
        ASSERT_LT(occurrence.start, occurrence.end) << name;
        previous = occurrence.end;
    }
    EXPECT_FALSE(order.truncated) << name;
}

TEST(Corpus, EveryScoreNormalizesAndExpands) {
    const auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    const options::ResolvedPerformanceOptions defaults = options::PerformanceOptions{}.resolve();
    for (const fs::path& path : files) {
        auto parsed = stavel_musicxml::parse_str(quova_tests::read_corpus_file(path));
        if (!parsed) {
            // Files that the parser rejects are passed over and do not fail the test.
            continue;
        }
        const std::string name = path.filename().string();
        const auto& score = parsed->score;
        auto first = normalize::normalize_impl(score, {}, &defaults);
        ASSERT_TRUE(first.has_value()) << name;
        check_structure(*first, name);
        // The same score is normalized again, so state carried over from the first run could show
        // as a difference.
        auto second = normalize::normalize_impl(score, {}, &defaults);
        ASSERT_TRUE(second.has_value()) << name;
        EXPECT_TRUE(first->same_semantics(*second)) << name;

        auto order = navigation::expand_play_order_impl(score, defaults.expansion_limits, &defaults);
        ASSERT_TRUE(order.has_value()) << name;
        check_occurrences(*order, name);
        // Lanes are counted per written measure, not per occurrence, so repeats do not add to
        // them.
        EXPECT_EQ(order->measure_lanes.size(), score.measure_count()) << name;
    }
}

}  // namespace
}  // namespace stavel_performance
