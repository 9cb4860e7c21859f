// The credit block of a page and the pages that need a row for it.
#include <gtest/gtest.h>

#include <limits>

#include "stavel/layout/pages/page_credits.h"

namespace stavel_layout::pipeline {
namespace {

namespace score = stavel_model::score;

score::ScoreCredit credit(std::vector<std::string> types, std::vector<std::string> words,
                          std::optional<std::uint32_t> page = std::nullopt) {
    score::ScoreCredit c;
    c.credit_types = std::move(types);
    for (auto& w : words) {
        score::CreditWords item;
        item.text.text = std::move(w);
        c.words.push_back(std::move(item));
    }
    c.page = page;
    return c;
}

TEST(PageCredits, BlockPutsTitlesFirstAndDropsRepeatsAndBandTexts) {
    score::Score s;
    s.text.credits = {credit({"composer"}, {"J. S. Bach"}), credit({"Title"}, {"Chorale"}),
                      credit({"title"}, {" Chorale "}), credit({"header", "title"}, {"Running"}),
                      credit({"subtitle"}, {"BWV 66.6"})};
    s.title = "Chorale";
    const auto entries = page_credit_entries(s, 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, PageTextKind::Title);
    EXPECT_EQ(entries[0].text.text, "Chorale");
    EXPECT_EQ(entries[1].kind, PageTextKind::Subtitle);
    EXPECT_EQ(entries[2].kind, PageTextKind::Composer);
    // Titles are not repeated on later pages, and a credit without a page belongs to the first.
    EXPECT_TRUE(page_credit_entries(s, 1).empty());
    // A header credit without a page serves every page.
    EXPECT_EQ(page_credit_words(s.text.credits, 7, "header").size(), 1u);
}

TEST(PageCredits, RowsOnlyForTheFirstTwoPagesAndThoseNamed) {
    score::Score s;
    s.text.credits = {credit({"credit"}, {"far away"}, 4'000'000'000u)};
    const auto pages = pages_with_credit_rows(s);
    EXPECT_EQ(pages, (std::vector<std::size_t>{0, 1, 3'999'999'999u}));
}

TEST(PageCredits, WordsFarFromTheirStaffBecomeCredits) {
    score::Score s;
    s.parts.resize(1);
    s.parts[0].measures.resize(1);
    for (const double y : {24.0, 24.5, -30.0}) {
        score::direction::Words words;
        words.text = "w";
        words.position.default_y = y;
        score::DirectionMark mark;
        mark.components.push_back(words);
        score::Event event;
        event.kind = mark;
        s.parts[0].measures[0].events.push_back(event);
    }
    const auto rows = detached_credit_rows(s.parts);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first.event, 1u);
    EXPECT_EQ(rows[1].first.event, 2u);
}

}  // namespace
}  // namespace stavel_layout::pipeline
