/*
 * Checks the legal texts and the about window that shows them. wrap_lines cuts a text into views
 * of limited width, legal_lines keeps the wrapped result of an embedded text, and about_modal
 * shows a summary from which the notices or the agreement can be opened. The window tests move the
 * harness clock with advance_time, so the Copied mark is timed without real waiting.
 */
#include "quova/app/views/settings/about_modal.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/legal_text.h"

namespace quova_app_views_settings {
namespace {

// size counts bytes, so these lengths equal columns for plain ASCII input but not for accented
// text.
std::vector<std::size_t> line_lengths(std::string_view text) {
    std::vector<std::size_t> out;
    for (auto line : wrap_lines(text, kLegalTextColumns))
        out.push_back(line.size());
    return out;
}

TEST(LegalText, LinesBreakAtTheLastSpaceOrInsideAWord) {
    const std::string exact(92, 'a');
    EXPECT_EQ(line_lengths(exact), (std::vector<std::size_t>{92}));

    std::string spaced(93, 'b');  // 93 characters with a space at position 40
    // replace puts 40 letters a over the first 40 b, and the space takes index 40, which leaves 52
    // b: 40 + 1 + 52 = 93. The space at the break belongs to neither line.
    spaced.replace(0, 40, 40, 'a');
    spaced[40] = ' ';
    const auto spaced_lines = wrap_lines(spaced, 92);
    ASSERT_EQ(spaced_lines.size(), 2u);
    EXPECT_EQ(spaced_lines[0], std::string(40, 'a'));
    EXPECT_EQ(spaced_lines[1], std::string(52, 'b'));

    EXPECT_EQ(line_lengths(std::string(200, 'w')), (std::vector<std::size_t>{92, 92, 16}));
    // The one space is at the very start, where a break would give an empty line, so the cut falls
    // inside the word: the space and 91 x, then the other 9.
    EXPECT_EQ(line_lengths(" " + std::string(100, 'x')), (std::vector<std::size_t>{92, 9}));

    // A carriage return goes with its newline, blank lines are kept, and a newline at the end adds
    // no line.
    EXPECT_EQ(wrap_lines("one\r\n\r\ntwo\n", 92), (std::vector<std::string_view>{"one", "", "two"}));
    EXPECT_EQ(wrap_lines("one\n\ntwo", 92), wrap_lines("one\r\n\r\ntwo", 92));

    // Characters are counted, not bytes: 92 accented letters stay one line.
    std::string accented;
    for (int i = 0; i < 92; ++i)
        accented += "é";
    EXPECT_EQ(wrap_lines(accented, 92).size(), 1u);
    EXPECT_EQ(wrap_lines("abc", 0).size(), 3u);
}

TEST(LegalText, NoticesAreEmbeddedAndWrappedOnce) {
    const auto notices = legal_text(LegalText::Notices);
    EXPECT_TRUE(notices.starts_with("Third-party notices"));
    EXPECT_NE(notices.find("fluidr3mono-gm-soundfont"), std::string_view::npos);
    const auto lines = legal_lines(LegalText::Notices);
    EXPECT_GT(lines.size(), 1000u);
    // The same address on a second call shows that the wrapped lines are kept and not built again.
    EXPECT_EQ(lines.data(), legal_lines(LegalText::Notices).data());
    for (auto line : lines)
        ASSERT_TRUE(line.empty() || (line.data() >= notices.data() && line.data() < notices.data() + notices.size()));
}

struct About {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    bool open = true;
    AboutTexts texts{"", "https://example.org/quova", true};
    About() {
        ::unsetenv("QUOVA_SCREENSHOT");
        h.set_body([this](gui::Context& ctx) { about_modal(ctx, open, texts); });
        h.run();
    }
};

TEST(AboutModal, ReopeningStartsOnTheSummary) {
    About a;
    ASSERT_TRUE(a.h.find("example.org/quova"));
    ASSERT_TRUE(a.h.click("Third-party notices", gui::WidgetRole::Button));
    EXPECT_TRUE(a.h.find("Back"));
    a.h.key(gui::Key::Escape);
    a.h.run();
    EXPECT_FALSE(a.open);
    a.open = true;
    a.h.run();
    EXPECT_FALSE(a.h.find("Back"));
    EXPECT_TRUE(a.h.find("License agreement", gui::WidgetRole::Button));
}

TEST(AboutModal, CopiedShowsForASecondAndAHalfAfterTheLastCopyOfThatPage) {
    About a;
    ASSERT_TRUE(a.h.click("License agreement", gui::WidgetRole::Button));
    ASSERT_TRUE(a.h.click("Copy"));
    EXPECT_TRUE(a.h.find("Copied"));
    // The second copy comes 1.0 s after the first and restarts the time. The next step lands 2.0 s
    // after the first copy, past its 1.5 s, yet the mark is still there.
    a.h.advance_time(1.0);
    ASSERT_TRUE(a.h.click("Copy"));
    a.h.advance_time(1.0);
    a.h.run();
    EXPECT_TRUE(a.h.find("Copied"));  // 1.0 s after the second press
    ASSERT_TRUE(a.h.click("Back"));
    ASSERT_TRUE(a.h.click("Third-party notices", gui::WidgetRole::Button));
    EXPECT_FALSE(a.h.find("Copied"));
    // By now 2.0 s have passed since the last copy, so the mark is gone from the agreement too.
    a.h.advance_time(1.0);
    ASSERT_TRUE(a.h.click("Back"));
    ASSERT_TRUE(a.h.click("License agreement", gui::WidgetRole::Button));
    EXPECT_FALSE(a.h.find("Copied"));
}

TEST(AboutModal, OwnerTextsThatAreEmptyAreLeftOut) {
    About a;
    a.texts = AboutTexts{};
    a.h.run();
    EXPECT_FALSE(a.h.find("License agreement", gui::WidgetRole::Button));
    EXPECT_FALSE(a.h.find("example.org/quova"));
    EXPECT_TRUE(a.h.find("Third-party notices", gui::WidgetRole::Button));
}

TEST(AboutModal, ScreenshotChoiceOfTheFirstPageIsExact) {
    EXPECT_EQ(about_page_from_text("notices"), AboutPage::Notices);
    EXPECT_EQ(about_page_from_text("eula"), AboutPage::Eula);
    EXPECT_EQ(about_page_from_text("NOTICES"), AboutPage::Summary);
    EXPECT_EQ(about_page_from_text(std::nullopt), AboutPage::Summary);
}

}  // namespace
}  // namespace quova_app_views_settings
