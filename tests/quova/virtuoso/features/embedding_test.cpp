#include "quova/virtuoso/features/embedding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quova/virtuoso/score/words.h"

namespace quova_virtuoso::features::embedding {
namespace {

using ::testing::ElementsAre;

TEST(WordRegularization, SpacesPunctuationAndLowerCases) {
    using score::directions::word_regularization;
    EXPECT_EQ(word_regularization("Cresc."), "cresc ");
    EXPECT_EQ(word_regularization("(rit.)\nMeno"), "rit meno");
    EXPECT_EQ(word_regularization("a   b"), "a  b");  // one pass: three spaces become two
    EXPECT_EQ(word_regularization("TRÈS LENT"), "très lent");
    EXPECT_EQ(word_regularization(""), std::nullopt);
    EXPECT_EQ(word_regularization(std::nullopt), std::nullopt);
}

TEST(Embedding, TablesHoldTheirRows) {
    EXPECT_EQ(tempo_table().size(), 128u);
    EXPECT_EQ(dynamic_table().size(), 50u);
}

TEST(Embedding, ExactWordSetsOnlyItsSlot) {
    EXPECT_THAT(embed("allegro", tempo_table(), tempo_width), ElementsAre(0.5, 0, 0, 0, 0));
    EXPECT_THAT(embed("p", dynamic_table(), dynamic_width), ElementsAre(-0.4, 0, 0, 0));
    EXPECT_THAT(embed("", dynamic_table(), dynamic_width), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(embed("Allegro", tempo_table(), tempo_width), ElementsAre(0.5, 0, 0, 0, 0));
}

TEST(Embedding, LaterCandidatesOverwriteAndLongerWordsWin) {
    // "rit" is a piece of the text; "poco rit" is a long table word inside it and overwrites the slot.
    EXPECT_THAT(embed("un poco rit", tempo_table(), tempo_width), ElementsAre(0, 0, -0.3, 0, 0));
    // Every long candidate but "poco ritenuto" lies inside a longer one.
    EXPECT_THAT(embed("un poco ritenuto", tempo_table(), tempo_width), ElementsAre(0, 0, 0, -0.3, 0));
    // Written with a full stop, the words are looked up through their pieces.
    EXPECT_THAT(embed("Cresc.", dynamic_table(), dynamic_width), ElementsAre(0, 0.7, 0, 0));
    // A capitalised table word never matches its own row, but words inside it still count.
    EXPECT_THAT(embed("sehr innig und nicht zu rasch", tempo_table(), tempo_width), ElementsAre(-0.5, 0, 0, 0, 0));
}

}  // namespace
}  // namespace quova_virtuoso::features::embedding
