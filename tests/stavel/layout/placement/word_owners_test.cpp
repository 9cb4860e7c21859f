// Tempo words shared by the parts of a score, read from a few bars of MusicXML.
#include "stavel/layout/placement/word_owners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/score_fixture.h"

namespace stavel_layout::placed {
namespace {

using stavel_model::ratio::Ratio;
using Parts = std::vector<std::vector<std::string>>;

// The named parameter type makes nested braces read as parts holding bars, so the tests below can
// pass plain lists.
stavel_model::score::Score score_of(const Parts& parts) {
    return testing::score_of(parts);
}

// Words at `divisions` sixteenths into the measure (four divisions to the quarter).
std::string words_at(int divisions, std::string_view text, std::string_view placement = "above",
                     std::string_view after = "") {
    // The forward moves the onset: 8 divisions of a 16-division bar give 1/2, and 10 give 5/8. At
    // 0 it is left out and the words stand at the start of the bar.
    std::string xml;
    if (divisions > 0) {
        xml += "<forward><duration>" + std::to_string(divisions) + "</duration></forward>";
    }
    // The extra XML goes inside the same direction as the words, which is what ties dashes to
    // them.
    xml += "<direction placement=\"" + std::string(placement) + "\"><direction-type><words>" + std::string(text) +
           "</words></direction-type>" + std::string(after) + "</direction>";
    return xml;
}

const std::string kRest = testing::rest("whole", 16);

prepare::WordOwnerKey key(std::size_t measure, Ratio onset, std::string text, bool above = true) {
    return prepare::WordOwnerKey{measure, onset, above, std::move(text)};
}

TEST(TempoText, AnyPieceOfTheVocabularyMakesATempoText) {
    // Case and trailing marks such as "-" or "~" do not matter, and a hyphen parts words, so
    // "Allegro-ma" counts. A piece has to match as a whole: "ritmico" begins with "rit" and is
    // still refused.
    const struct {
        std::string_view text;
        bool tempo;
    } cases[] = {
        {"poco rit.", true}, {"a tempo", true}, {"Tempo I", true},  {"ALLEGRO", true},
        {"Più mosso", true}, {"rit.-", true},   {"dolce", false},   {"ritmico", false},
        {"", false},         {"cresc.", false}, {"allegro~", true}, {"Allegro-ma", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_tempo_text(c.text), c.tempo) << c.text;
    }
}

// The spaces around part 1's text are trimmed, so all three parts share one key, owned by part 0.
TEST(ScoreWideWordOwners, TheLowestPartOfARunOwnsTheWord) {
    const auto score = score_of({{kRest, words_at(0, "rit.") + kRest},
                                 {kRest, words_at(0, " rit. ") + kRest},
                                 {kRest, words_at(0, "rit.") + kRest}});
    const auto owners = score_wide_word_owners(score);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners.at(key(1, Ratio(0, 1), "rit.")), 0u);
}

TEST(ScoreWideWordOwners, OnsetsWithinAQuarterChainIntoOneRun) {
    // Part 2 at 1/2 and part 1 at 5/8 form one run; part 0 at 0 and part 1 at 1/2 would not.
    const auto score =
        score_of({{words_at(0, "rit.") + kRest}, {words_at(10, "rit.") + kRest}, {words_at(8, "rit.") + kRest}});
    const auto owners = score_wide_word_owners(score);
    // The run's owner is its lowest part, even though part 2 enters first. 1/2 and 5/8 are an
    // eighth apart and join; 0 and 1/2 are a half apart and do not.
    EXPECT_EQ(owners.at(key(0, Ratio(1, 2), "rit.")), 1u);
    EXPECT_EQ(owners.at(key(0, Ratio(5, 8), "rit.")), 1u);
    EXPECT_EQ(owners.at(key(0, Ratio(0, 1), "rit.")), 0u);
    // Each onset in a run keeps its own entry, so a part can look up its word at the place where
    // it wrote it.
    EXPECT_EQ(owners.size(), 3u);
}

TEST(ScoreWideWordOwners, SideAndCaseMakeDifferentWords) {
    const auto score = score_of({{words_at(0, "a tempo", "above") + words_at(0, "dolce") + kRest},
                                 {words_at(0, "a tempo", "below") + words_at(0, "A tempo") + kRest}});
    const auto owners = score_wide_word_owners(score);
    // Ownership compares the text exactly, although recognising a tempo word ignores case. A word
    // found in a single part is still listed, with that part as owner.
    EXPECT_EQ(owners.at(key(0, Ratio(0, 1), "a tempo", true)), 0u);
    EXPECT_EQ(owners.at(key(0, Ratio(0, 1), "a tempo", false)), 1u);
    EXPECT_EQ(owners.at(key(0, Ratio(0, 1), "A tempo", true)), 1u);
    EXPECT_EQ(owners.size(), 3u) << "dolce is no tempo word";
}

TEST(ScoreWideWordOwners, WordsThatStartDashesOnTheirSideStayInEveryPart) {
    const std::string dashes_above = "<direction-type><dashes type=\"start\"/></direction-type>";
    const std::string dashes_below = "<direction-type><dashes type=\"start\" placement=\"below\"/></direction-type>";
    const auto with_dashes = score_of(
        {{words_at(0, "rit.", "above", dashes_above) + kRest}, {words_at(0, "rit.", "above", dashes_above) + kRest}});
    // The dashes name no side and take the direction's "above", the side of the words. With no
    // entry there is no owner, so no part's words are dropped as duplicates.
    EXPECT_TRUE(score_wide_word_owners(with_dashes).empty());

    const auto other_side = score_of(
        {{words_at(0, "rit.", "above", dashes_below) + kRest}, {words_at(0, "rit.", "above", dashes_below) + kRest}});
    // Dashes below leave words above unaffected, so sharing applies as usual and part 0 owns them.
    EXPECT_EQ(score_wide_word_owners(other_side).at(key(0, Ratio(0, 1), "rit.")), 0u);
}

}  // namespace
}  // namespace stavel_layout::placed
