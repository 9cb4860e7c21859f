// The credit block of a page and the pages that need a row for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "stavel/layout/pages/page_credits.h"
#include "stavel/layout/pages/page_scene.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::pipeline {
namespace {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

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

// The furniture of three pages: the running header and page numbers from the second page on, numbers alternating
// from left to right, a header credit for one page replacing the running header there, and the score's rights as
// the first page's footer.
TEST(PageScene, HeadersNumbersAndFootersStandWhereTheyBelong) {
    score::Score s;
    s.title = "Song";
    s.text.credits = {credit({"header"}, {"Third page"}, 3), credit({"rights"}, {"Public domain"})};
    stavel_model::notation::StyledText rights;
    rights.text = " Public domain ";
    stavel_model::notation::StyledText more;
    more.text = "Engraved for study";
    s.text.rights = {rights, more};
    std::vector<LayoutPage> pages(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        pages[i].index = i;
        pages[i].y_offset = i * 184.0;
        pages[i].height = 160.0;
    }
    const style::LayoutStyle style;
    const double width = 122.4;
    const auto texts = build_page_scene(s, pages, style, testing::leland(), true, width);
    const auto of = [&](std::uint32_t page, PageTextKind kind) {
        std::vector<const PageTextObject*> found;
        for (const PageTextObject& t : texts) {
            if (t.page == page && t.kind == kind) {
                found.push_back(&t);
            }
        }
        return found;
    };
    EXPECT_TRUE(of(0, PageTextKind::Header).empty());
    EXPECT_TRUE(of(0, PageTextKind::PageNumber).empty());
    // The score's rights text that repeats the rights credit is shown once, as the credit.
    ASSERT_EQ(of(0, PageTextKind::Footer).size(), 1u);
    ASSERT_EQ(of(0, PageTextKind::Rights).size(), 1u);
    EXPECT_GT(of(0, PageTextKind::Footer)[0]->bounds.min_y, pages[0].height - style.page_margin);
    EXPECT_LT(of(0, PageTextKind::Footer)[0]->bounds.max_y, of(0, PageTextKind::Rights)[0]->bounds.min_y);

    ASSERT_EQ(of(1, PageTextKind::Header).size(), 1u);
    EXPECT_EQ(of(1, PageTextKind::Header)[0]->source.component.kind(), ComponentKind::Header);
    ASSERT_EQ(of(1, PageTextKind::PageNumber).size(), 1u);
    EXPECT_NEAR(of(1, PageTextKind::PageNumber)[0]->bounds.min_x, style.page_margin, 1e-9);
    ASSERT_EQ(of(2, PageTextKind::PageNumber).size(), 1u);
    EXPECT_NEAR(of(2, PageTextKind::PageNumber)[0]->bounds.max_x, width - style.page_margin, 1e-9);
    // The header credit of the third page replaces the running header there.
    ASSERT_EQ(of(2, PageTextKind::Header).size(), 1u);
    EXPECT_EQ(of(2, PageTextKind::Header)[0]->source.event, 0u);
    EXPECT_TRUE(of(1, PageTextKind::Footer).empty());
    for (const PageTextObject& t : texts) {
        EXPECT_GE(t.bounds.min_y, pages[t.page].y_offset);
        EXPECT_LE(t.bounds.max_y, pages[t.page].y_offset + pages[t.page].height);
    }
    EXPECT_TRUE(std::ranges::is_sorted(texts, {}, [](const PageTextObject& t) { return std::pair(t.page, t.kind); }));
}

// Scores from other programs number their pages and repeat the title with plain credits: the furniture leaves out
// what those already print, and only that.
TEST(PageScene, CreditsThatShowTheNumberOrTitleReplaceTheFurniture) {
    score::Score s;
    s.title = "Song";
    s.text.credits = {credit({}, {" Song ", "2"}, 2), credit({}, {"\u2013 3 \u2013"}, 3), credit({}, {"13"}, 4),
                      credit({"title"}, {"Song"}, 4)};
    std::vector<LayoutPage> pages(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        pages[i].index = i;
        pages[i].y_offset = i * 184.0;
        pages[i].height = 160.0;
    }
    const auto texts = build_page_scene(s, pages, style::LayoutStyle{}, testing::leland(), true, 122.4);
    const auto count = [&](std::uint32_t page, PageTextKind kind) {
        return std::ranges::count_if(texts, [&](const PageTextObject& t) { return t.page == page && t.kind == kind; });
    };
    struct Expected {
        std::uint32_t page;
        long credits, headers, numbers;
    };
    for (const Expected& e : {Expected{1, 2, 0, 0}, Expected{2, 1, 1, 0}, Expected{3, 1, 1, 1}}) {
        EXPECT_EQ(count(e.page, PageTextKind::Credit), e.credits) << "page index " << e.page;
        EXPECT_EQ(count(e.page, PageTextKind::Header), e.headers) << "page index " << e.page;
        EXPECT_EQ(count(e.page, PageTextKind::PageNumber), e.numbers) << "page index " << e.page;
    }
}

// A title credit set at 24 points makes a large title on the first page; the running header that repeats it on
// later pages keeps the header's own size.
TEST(PageScene, RunningHeaderKeepsTheHeaderSizeOfALargeTitle) {
    const auto header_height = [](std::optional<double> title_points) {
        score::Score s;
        stavel_model::notation::StyledText title;
        title.text = "Grosse Fuge";
        if (title_points) {
            title.style.authored.font_size = stavel_model::notation::PointSize{*title_points};
            title.style.effective.font_size = title.style.authored.font_size;
        }
        s.text.title = title;
        std::vector<LayoutPage> pages(2);
        for (std::uint32_t i = 0; i < 2; ++i) {
            pages[i].index = i;
            pages[i].y_offset = i * 184.0;
            pages[i].height = 160.0;
        }
        const auto texts = build_page_scene(s, pages, style::LayoutStyle{}, testing::leland(), true, 122.4);
        for (const PageTextObject& t : texts) {
            if (t.page == 1 && t.kind == PageTextKind::Header) {
                EXPECT_EQ(t.source.component.kind(), ComponentKind::Header);
                return t.bounds.max_y - t.bounds.min_y;
            }
        }
        ADD_FAILURE() << "no running header on the second page";
        return 0.0;
    };
    EXPECT_NEAR(header_height(24.0), header_height(std::nullopt), 1e-9);
}

}  // namespace
}  // namespace stavel_layout::pipeline
