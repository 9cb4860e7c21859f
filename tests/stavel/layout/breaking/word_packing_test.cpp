// Words carried on by dashes across barlines: which make spans, and the room a system gives them.
#include <gtest/gtest.h>

#include "stavel/layout/breaking/word_packing.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::word_packing {
namespace {

using testing::note;

// The text goes into the XML unescaped, so callers must pass words without markup characters such
// as an ampersand. The dashes carry number 1, the same number as the stop below, which is what
// lets the two be paired.
std::string words_with_dashes(std::string_view text) {
    return "<direction placement=\"below\"><direction-type><words>" + std::string(text) +
           "</words></direction-type><direction-type><dashes type=\"start\" number=\"1\"/></direction-type>"
           "</direction>";
}
const std::string kDashesStop =
    "<direction placement=\"below\"><direction-type><dashes type=\"stop\" number=\"1\"/></direction-type></direction>";

TEST(WordPacking, SpansRunFromWordsToALaterStop) {
    const std::string bar = note("C5", "whole", 16);
    struct Case {
        std::vector<std::string> measures;
        std::size_t spans;
    };
    // In the first case the stop opens the second measure, so the dashes cross one barline and
    // give a single span from measure 0 to measure 1.
    for (const Case& c : {Case{{words_with_dashes("cresc.") + bar, kDashesStop + bar}, 1},
                          Case{{words_with_dashes("cresc.") + bar + kDashesStop, bar}, 0},  // stops in its measure
                          Case{{words_with_dashes("cresc.") + bar, bar}, 0}}) {             // never stops
        const auto score = testing::score_of(c.measures);
        const auto found = spans(score, testing::leland(), {});
        // This has to be an ASSERT, because found[0] below would read past the end of an empty
        // result.
        ASSERT_EQ(found.size(), c.spans);
        if (c.spans == 1) {
            EXPECT_EQ(found[0].start_measure, 0u);
            EXPECT_EQ(found[0].end_measure, 1u);
            EXPECT_GT(found[0].word_extent, 1.1);
        }
    }
}

TEST(WordPacking, LongWordsWidenTheirMeasuresUntilTheyEndBeforeTheStop) {
    const std::string bar =
        note("C5", "quarter", 4) + note("D5", "quarter", 4) + note("E5", "quarter", 4) + note("F5", "quarter", 4);
    // The words start in the first measure and the stop opens the third, so the text has two full
    // measures to end in.
    const auto score =
        testing::score_of({words_with_dashes("crescendo poco a poco sempre piu forte") + bar, bar, kDashesStop + bar});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const auto found = spans(score, testing::leland(), {});
    // The word offset is counted from the content start of the measure the words begin in, so the
    // three terms add up to a position on the same axis as the other measures' content starts.
    ASSERT_EQ(found.size(), 1u);
    // The stop stands at the start of the third measure: the words must end before it.
    const double words_end = layout->measures[0].content_x_start + found[0].word_offset + found[0].word_extent;
    EXPECT_LE(words_end, layout->measures[2].content_x_start + 1e-6);
    // This lower bound keeps the check above meaningful: words that ended within the first measure
    // would meet it without needing any room from the second.
    EXPECT_GT(words_end, layout->measures[1].content_x_start) << "the words reach into the second measure";
}

}  // namespace
}  // namespace stavel_layout::word_packing
