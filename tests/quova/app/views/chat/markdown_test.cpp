// The assistant's markdown: replies cut around pipe tables, inline markup of cells and reasoning lines,
// table layouts in both forms, and reasoning lines.
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/agent_markdown.h"
#include "quova/app/views/chat/inline_markdown.h"
#include "quova/app/views/chat/markdown_blocks.h"
#include "quova/app/views/chat/markdown_caches.h"
#include "quova/app/views/chat/markdown_table.h"
#include "quova/app/views/chat/markdown_text.h"
#include "quova/app/views/chat/reasoning_text.h"
#include "quova/app/views/settings/vovidar_capabilities.h"

namespace quova_app_views_chat {
namespace {

using Cells = std::vector<std::string>;

// Both accesses are checked: at() throws on a missing block and std::get throws when the block is
// text, so a reply cut wrongly fails the test instead of reading something else. The reference
// points into the vector, which has to outlive it.
const MarkdownTable& table_at(const std::vector<DocBlock>& blocks, std::size_t i) {
    return std::get<MarkdownTable>(blocks.at(i));
}

TEST(MarkdownBlocks, APipeTableIsCutOutWithItsAlignmentsAndTheTextAroundIt) {
    // The blank line before the table stays with the text above and the one after it with the text
    // below, so "Before" ends in two newlines and "After" begins with one.
    const auto blocks = parse_markdown_doc("Before\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nAfter\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(std::get<std::string>(blocks[0]), "Before\n\n");
    const auto& t = table_at(blocks, 1);
    EXPECT_EQ(t.header, (Cells{"a", "b"}));
    // A plain `---` has no colon and reads as left, the same as `:--`.
    EXPECT_EQ(t.alignments, (std::vector{ColumnAlign::Left, ColumnAlign::Centre}));
    EXPECT_EQ(t.rows, (std::vector<Cells>{Cells{"1", "2"}}));
    EXPECT_EQ(std::get<std::string>(blocks[2]), "\nAfter\n");
}

TEST(MarkdownBlocks, WhatIsNoTableStaysText) {
    const char* kept[] = {
        "| a | b |\n|---|---|---|\n| 1 | 2 |\n",  // header and delimiter row differ in width
        "```\n| a | b |\n|---|---|\n```\n",       // inside a fence
        "~~~\n| a | b |\n|---|---|\n~~~\n",
        "Title\n---\n",  // a delimiter without a pipe is a setext heading
    };
    // Comparing with the whole source proves more than the absence of a table: the text comes back
    // as one block, byte for byte.
    for (const char* text : kept) {
        const auto blocks = parse_markdown_doc(text);
        ASSERT_EQ(blocks.size(), 1u) << text;
        EXPECT_EQ(std::get<std::string>(blocks[0]), text);
    }
    // A closing fence with an info string does not close the block, so the table stays code.
    EXPECT_EQ(parse_markdown_doc("```\nx\n``` abc\n| a | b |\n|---|---|\n").size(), 1u);
}

TEST(MarkdownBlocks, CellsKeepPipesOfCodeSpansAndEscapedPipes) {
    EXPECT_EQ(table_row_cells("| `a|b` | c |"), (Cells{"`a|b`", "c"}));
    // In the source this is a backslash and a pipe inside a code span. The pipe does not split the
    // cell and the backslash is dropped; outside a code span, as in the next case, the backslash
    // stays in the cell's text.
    EXPECT_EQ(table_row_cells("| `a\\|b` | c |"), (Cells{"`a|b`", "c"}));
    EXPECT_EQ(table_row_cells("a \\| b | c"), (Cells{"a \\| b", "c"}));
    EXPECT_EQ(table_row_cells("no pipe here"), std::nullopt);
    // Four leading spaces make the line indented code, so its pipes do not count.
    EXPECT_EQ(table_row_cells("    | indented | code |"), std::nullopt);
    EXPECT_EQ(delimiter_alignments({"---", ":--", "--:", ":-:"}),
              (std::vector{ColumnAlign::Left, ColumnAlign::Left, ColumnAlign::Right, ColumnAlign::Centre}));
    // One cell that is no delimiter voids the whole row. Colons alone, as in the case below, are
    // refused too, since a dash is required.
    EXPECT_EQ(delimiter_alignments({"---", "-x-"}), std::nullopt);
    EXPECT_EQ(delimiter_alignments({"::"}), std::nullopt);
}

TEST(MarkdownBlocks, OtherBlocksEndATableBodyAndShortRowsArePadded) {
    // The row `|2|3|` after the ending line tells whether the body really stopped: if it had gone
    // on, a second row would appear. The row `|1|` is one cell short of the header and is filled
    // up with an empty one.
    for (const char* end : {"- item", "> quote", "## head", "1. first", "```", ""}) {
        const auto blocks = parse_markdown_doc(std::string("|a|b|\n|-|-|\n|1|\n") + end + "\n|2|3|\n");
        EXPECT_EQ(table_at(blocks, 0).rows, (std::vector<Cells>{Cells{"1", ""}})) << end;
    }
    // `#tag` lacks the space of a heading, so the line remains a row, even without a leading pipe.
    // The third cell of `|1|2|3|` falls away because the header has two columns.
    const auto blocks = parse_markdown_doc("|a|b|\n|-|-|\n#tag |x|\n|1|2|3|\n");
    EXPECT_EQ(table_at(blocks, 0).rows, (std::vector<Cells>{Cells{"#tag", "x"}, Cells{"1", "2"}}));
}

TEST(MarkdownBlocks, LinkDefinitionsFollowEveryTextBlockOnlyWhenTheReplyHasATable) {
    // Cutting at the table separates `[ref]` in the first text from its definition in the last, so
    // the definition is repeated at the end of both texts. The footnote and the definition with an
    // empty label are not carried along.
    const auto blocks =
        parse_markdown_doc("See [the notes][ref].\n\n|a|b|\n|-|-|\n|1|2|\n\nEnd\n\n[ref]: /notes\n[^1]: note\n[]: x\n");
    ASSERT_EQ(blocks.size(), 3u);
    // Block 1 is the table, so the texts are blocks 0 and 2.
    for (std::size_t i : {0u, 2u})
        EXPECT_TRUE(std::get<std::string>(blocks[i]).ends_with("\n\n[ref]: /notes\n")) << i;
    // Without a table the reply stays in one piece with its definition inside, and nothing is
    // appended.
    const auto plain = parse_markdown_doc("See [x][ref].\n\n[ref]: /notes\n");
    EXPECT_EQ(std::get<std::string>(plain[0]), "See [x][ref].\n\n[ref]: /notes\n");
}

// Blank lines before a heading are skipped, and a title underlined with `===` counts. A dash line
// under a list item is a rule rather than an underline, and four leading spaces make code.
TEST(MarkdownBlocks, HeadingsThatOpenAText) {
    const std::pair<const char*, bool> cases[] = {
        {"# Title\nbody", true},  {"\n\n## Title", true},  {"Title\n===\n", true}, {"#Title", false},
        {"- item\n---\n", false}, {"text\n\nmore", false}, {"    # code", false},  {"", false},
    };
    for (const auto& [text, heading] : cases)
        EXPECT_EQ(opens_with_heading(text), heading) << text;
}

TEST(MarkdownBlocks, TheCacheKeepsTheLast48RepliesDrawn) {
    gui::Context ctx;
    const auto first = markdown_doc(ctx, "reply 0 |");
    // The second lookup must answer the stored document. It happens before other replies come in,
    // so reply 0 is the oldest entry both by insertion and by last use.
    EXPECT_EQ(markdown_doc(ctx, "reply 0 |"), first);
    // Together with reply 0 this makes 49 different texts, one more than the cache holds, which
    // pushes reply 0 out.
    for (int i = 1; i <= 48; ++i)
        (void)markdown_doc(ctx, "reply " + std::to_string(i) + " |");
    EXPECT_EQ(markdown_caches(ctx).docs.entries.size(), 48u);
    EXPECT_NE(markdown_doc(ctx, "reply 0 |"), first);  // evicted and parsed again
}

// A flat picture of one section of a text job, with its styling reduced to flags that a test can
// compare.
struct Section {
    std::string text;
    bool italics = false;
    bool strong = false;
    bool code = false;
    bool struck = false;
};

// Runs the inline parser and reads the styling back from the job. Strong text is recognised by its
// colour and code by its font, so the style must keep these different from the plain ones; with
// equal colours, plain sections would count as strong as well.
std::vector<Section> sections(std::string_view text, bool italic_base = false) {
    CellStyle style;
    style.font = gui::FontId::proportional(12);
    style.code_font = gui::FontId::monospace(11);
    style.color = gui::Color::rgb(1, 1, 1);
    style.strong_color = gui::Color::rgb(2, 2, 2);
    style.link_color = gui::Color::rgb(3, 3, 3);
    style.italic = italic_base;
    const auto [job, links] = inline_job(text, style, gui::Align::Min, 100);
    std::vector<Section> out;
    // Sections hold a begin and an end offset in bytes, while substr wants a length, hence the
    // subtraction.
    for (const auto& s : job.sections)
        out.push_back({job.text.substr(s.byte_begin, s.byte_end - s.byte_begin), s.format.italics,
                       s.format.color == style.strong_color, s.format.font == style.code_font,
                       s.format.strikethrough.width > 0});
    return out;
}

// Gives the text as a reader sees it, without styling, which shows whether a markup character was
// consumed or kept.
std::string joined(std::string_view text) {
    std::string out;
    for (const auto& s : sections(text))
        out += s.text;
    return out;
}

TEST(InlineMarkdown, EmphasisStrongAndStrikeToggleOnlyWhereAttached) {
    // The markers vanish and split the text into "a ", "b" and " c".
    const auto s = sections("a *b* c");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].text, "b");
    EXPECT_TRUE(s[1].italics);
    EXPECT_FALSE(s[0].italics);
    EXPECT_FALSE(sections("a *b* c", true)[1].italics);  // emphasis in an italic text sets it upright

    // Stars between spaces and underscores inside a word stay as typed. A backslash disappears
    // before a star but is kept before a letter such as `q`. Of the tags tried here, the line
    // break in its two spellings turns into a newline, while `<b>` is shown literally.
    const std::pair<const char*, const char*> literal[] = {
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"2*3", "2*3"},
        {"snake_case_name", "snake_case_name"},
        {"~5", "~5"},
        {"\\*", "*"},
        {"\\q", "\\q"},
        {"<b>", "<b>"},
        {"a<BR />b", "a\nb"},
        {"a<br>b", "a\nb"},
    };
    for (const auto& [text, shown] : literal)
        EXPECT_EQ(joined(text), shown) << text;
    // Stars work in the middle of a word, unlike the underscores of `snake_case_name` above.
    EXPECT_TRUE(sections("a*b*c")[1].italics);
    EXPECT_TRUE(sections("_word_")[0].italics);
    // Strong text needs no closing marker, so the unfinished `**bold` is already styled.
    EXPECT_TRUE(sections("**bold")[0].strong);
    EXPECT_TRUE(sections("~~gone~~")[0].struck);
}

TEST(InlineMarkdown, CodeSpansLinksAndAnEmptyText) {
    // Double backticks let the span contain a single one, and the space next to either delimiter
    // is trimmed, leaving the three characters a, backtick and b.
    const auto code = sections("x `` a`b `` y");
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(code[1].text, "a`b");
    EXPECT_TRUE(code[1].code);
    // A lone backtick has no partner and stays in the text.
    EXPECT_EQ(joined("a ` b"), "a ` b");

    CellStyle style;
    // The target ends at the first space, so the title after it is neither shown nor made part of
    // the address.
    auto [job, links] = inline_job("see [docs](target title) now", style, gui::Align::Min, 100);
    EXPECT_EQ(job.text, "see docs now");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "target");
    // The range counts characters of the shown text, not of the source, and excludes its end: "see
    // " takes 0 to 3 and "docs" 4 to 7.
    EXPECT_EQ(links[0].chars, (std::pair<std::size_t, std::size_t>{4, 8}));
    // An empty target makes no link, and a space between the brackets and the parenthesis, as in
    // the next case, leaves the whole text literal.
    EXPECT_TRUE(inline_job("[x]()", style, gui::Align::Min, 100).second.empty());
    EXPECT_EQ(inline_job("[docs] (target)", style, gui::Align::Min, 100).first.text, "[docs] (target)");

    // An empty text still yields one section, and the requested width of 0 is raised to 1.
    const auto [empty, none] = inline_job("", style, gui::Align::Min, 0);
    EXPECT_EQ(empty.sections.size(), 1u);
    EXPECT_EQ(empty.wrap.max_width, 1);
}

// The scheme is compared without regard to case, and something has to follow it, so "https:" alone
// is refused. An address with a space in it is refused even when its scheme is accepted.
TEST(InlineMarkdown, OnlyWebAndMailLinksMayBeOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a?b=1", true},
        {"HTTP://example.org", true},
        {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"/notes", false},
        {"https://exa mple.org", false},
        {"https:", false},
        {"smb://host/share", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(openable_link(url), ok) << url;
}

// Measures tables without drawing them. An empty frame runs first, and the fonts and style for the
// layout are then taken from that harness's context.
struct TableFixture {
    gui::Harness h{quova_app_support::theme::font_definitions(), {600, 400}};
    TableLayout layout(const MarkdownTable& table, float width, bool streaming = false) {
        h.set_body([](gui::Context&) {});
        h.run();
        return table_layout(h.ctx().fonts(), *h.ctx().style(), table, streaming, width);
    }
};

TEST(MarkdownTables, NarrowPanesStackColumnsAndFittingTablesKeepTheirNaturalWidths) {
    TableFixture f;
    // `{3, ColumnAlign::Left}` means three times Left: an integer does not convert to the enum, so
    // the constructor taking a count and a value is chosen.
    const MarkdownTable three{{"Voice", "Range", "Clef"}, {3, ColumnAlign::Left}, {{"Flute", "C4–C7", "treble"}}};
    const auto stacked = f.layout(three, 200);
    // The stacked form has neither a header band nor vertical rules, because the labels move next
    // to the values. These two properties tell the forms apart in the checks below.
    EXPECT_EQ(stacked.header_height, 0);
    EXPECT_TRUE(stacked.column_rules.empty());
    EXPECT_EQ(stacked.width, 200);
    EXPECT_EQ(stacked.cells.size(), 6u);  // a label and a value per column

    const auto grid = f.layout(three, 500);
    EXPECT_GT(grid.header_height, 0);
    // Three columns have two rules between them, and a header with one body row needs a single
    // horizontal one.
    EXPECT_EQ(grid.column_rules.size(), 2u);
    EXPECT_LT(grid.width, 500);  // natural widths fit
    EXPECT_EQ(grid.row_rules.size(), 1u);

    const MarkdownTable one{{"Only"}, {ColumnAlign::Left}, {{"a long cell that has to wrap somewhere"}}};
    EXPECT_GT(f.layout(one, 40).header_height, 0);  // one column never stacks

    // A table whose rows have not come yet still gets a label and a value place for its three
    // columns, hence 6 cells.
    const MarkdownTable header_only{{"a", "b", "c"}, {3, ColumnAlign::Left}, {}};
    EXPECT_EQ(f.layout(header_only, 100).cells.size(), 6u);
}

TEST(MarkdownTables, ColumnsShareTheWidthByTheirWordsWhenTheyDoNotFit) {
    // The arguments are the natural widths, the minimum widths and the space. Here 50 + 60 fits
    // into 200 and is left alone. In the next case the minimums take 40 of 100, and the remaining
    // 60 is split in the ratio 80 to 40 of what the columns still lack: 20 + 40 and 20 + 20.
    EXPECT_EQ(fit_table_columns({50, 60}, {20, 20}, 200), (std::vector<float>{50, 60}));
    // Between the smallest and the natural widths, the slack is shared in proportion.
    EXPECT_EQ(fit_table_columns({100, 60}, {20, 20}, 100), (std::vector<float>{60, 40}));
    // Not even the widest words fit: min(W / n, 40) each, the rest by the minimum widths.
    const auto squeezed = fit_table_columns({300, 300}, {100, 300}, 100);
    // W / n is 50, so both columns start at 40 and 20 remains. The minimums 100 and 300 divide it
    // into 5 and 15, giving 45 and 55.
    EXPECT_FLOAT_EQ(squeezed[0], 40 + 100 * 20.0f / 400);
    EXPECT_FLOAT_EQ(squeezed[1], 40 + 300 * 20.0f / 400);

    TableFixture f;
    MarkdownTable wide{{"a", "b"}, {ColumnAlign::Left, ColumnAlign::Right}, {}};
    // Unbroken words of 80 and 60 letters are too wide to stand side by side in 300 points.
    wide.rows.push_back({std::string(80, 'x'), std::string(60, 'z')});
    wide.rows[0][0] += " y";
    EXPECT_FLOAT_EQ(f.layout(wide, 300).width, 300);  // a table that does not fit fills the width
    const auto streaming = f.layout(wide, 300, true);
    // Half of 300. Equal columns do not depend on the cells, so the rule stays put while more text
    // arrives.
    EXPECT_FLOAT_EQ(streaming.column_rules.at(0), 150);  // equal columns while the reply streams
}

TEST(MarkdownTables, RightAlignedTextSitsAtTheEndOfItsColumn) {
    TableFixture f;
    const MarkdownTable t{{"Name", "Bars"}, {ColumnAlign::Left, ColumnAlign::Right}, {{"Intro sections", "8"}}};
    const auto layout = f.layout(t, 400);
    // Cells are stored with the header first: 0 and 1 are the headers, 2 and 3 the body row, so 3
    // is the "8".
    const auto& body_number = layout.cells[3];
    const float column_end = layout.width;
    EXPECT_GT(body_number.pos.x, layout.column_rules[0] + 7);
    // A cell's position is its left edge, so the job is laid out once more to learn the text's
    // width. Left edge plus width must end 7 points, the cell's padding, before the column's end.
    const float text_width = f.h.ctx().fonts().layout_job(body_number.job)->size().x;
    EXPECT_NEAR(body_number.pos.x + text_width, column_end - 7, 1.0f);
}

TEST(ReasoningText, FencedLinesBecomeCodeAndBlankProseLinesDisappear) {
    // The fence lines and their info string vanish. A blank line survives inside the fence as an
    // empty code line but is dropped in prose, even when it consists of spaces.
    const auto lines = reasoning_lines("Plan\n\n```abc\nX:1\n\n```\n  \nDone\r\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Plan");
    EXPECT_FALSE(lines[0].code);
    EXPECT_EQ(lines[1].text, "X:1");
    EXPECT_TRUE(lines[1].code);
    EXPECT_EQ(lines[2].text, "");
    EXPECT_TRUE(lines[2].code);
    EXPECT_EQ(lines[3].text, "Done");  // its carriage return dropped
    EXPECT_FALSE(lines[3].code);
    // An unclosed fence makes every following line code.
    const auto open = reasoning_lines("~~~\na\n```\nb");
    EXPECT_TRUE(std::ranges::all_of(open, &ReasoningLine::code));
}

TEST(ReasoningText, HeadingsAndBulletsOfProseLines) {
    gui::Style style;
    const auto text = [&](std::string_view line) { return reasoning_job(style, line, false, 100).text; };
    // One to six hashes and a space make a heading, whose marker is removed; a missing space or a
    // seventh hash leaves the line literal. A bullet likewise needs its space and is redrawn as a
    // dot followed by two spaces.
    EXPECT_EQ(text("### Plan"), "Plan");
    EXPECT_EQ(text("#Plan"), "#Plan");
    EXPECT_EQ(text("####### x"), "####### x");
    EXPECT_EQ(text("- step"), "\u2022  step");
    EXPECT_EQ(text("-step"), "-step");
    const auto& p = quova_app_support::theme::active_palette();
    EXPECT_EQ(reasoning_job(style, "### Plan", false, 100).sections[0].format.color,
              quova_app_support::theme::color(p.text));
    // Reasoning prose is italic to begin with, so emphasis turns it upright, as in a cell with an
    // italic base.
    EXPECT_TRUE(reasoning_job(style, "plain", false, 100).sections[0].format.italics);
    EXPECT_FALSE(reasoning_job(style, "*upright*", false, 100).sections[0].format.italics);
}

TEST(ReasoningText, TheViewportRevisionCountsInvalidations) {
    gui::Context ctx;
    // A fresh context starts at 0, and two calls in a row count as two, even with no frame drawn
    // between them.
    EXPECT_EQ(transcript_layout_viewport_revision(ctx), 0u);
    invalidate_transcript_layout_for_viewport(ctx);
    invalidate_transcript_layout_for_viewport(ctx);
    EXPECT_EQ(transcript_layout_viewport_revision(ctx), 2u);
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(AgentMarkdown, ALeadingHeadingStartsAtTheTopOfTheBubble) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {400, 400}};
    float after_plain = 0, after_heading = 0;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            // The height of a block is how far the cursor moves down while it is drawn. The second
            // block holds the same text plus a heading, so the difference of the two heights is
            // what the heading adds.
            const float top = ui.cursor().top();
            render_first_markdown_block(ui, "plain text");
            after_plain = ui.cursor().top() - top;
            const float second = ui.cursor().top();
            render_first_markdown_block(ui, "## Heading\n\nplain text");
            after_heading = ui.cursor().top() - second;
        });
    });
    h.run();
    // Read after the frame, since drawing the heading is what leaves the value in the context.
    const auto lift = heading_lift(h.ctx());
    ASSERT_TRUE(lift);
    EXPECT_GT(lift->lift, 0);
    // The heading line is taller than body text, but no empty line is left above it.
    EXPECT_LT(after_heading - after_plain, lift->lift + 12);
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

/// Clicks a point of a drawn reply and answers what the desktop was asked to open.
std::optional<std::string> opened_by_click(std::string_view reply, gui::Vec2 offset) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {400, 300}};
    gui::Vec2 origin;
    std::optional<std::string> opened;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            origin = ui.cursor().min;
            render_reply_markdown(ui, reply, false);
        });
    });
    // The order matters: the first run draws the reply and sets `origin`, the click is placed
    // relative to it, and the step handles the click before the output is read. With nothing
    // opened the result is empty.
    h.run();
    h.click_at(origin + offset);
    h.step();
    opened = h.output().platform.open_url;
    return opened;
}

TEST(AgentMarkdown, LinksOpenOnlyWhenTheyAreWebOrMailAddresses) {
    // The first row of a one-column table lies below its header band; the label starts 7 points in.
    const gui::Vec2 first_cell{10, 32};
    EXPECT_EQ(opened_by_click("| Link |\n|---|\n| [site](https://example.org/a) |\n", first_cell),
              "https://example.org/a");
    EXPECT_EQ(opened_by_click("| Link |\n|---|\n| [here](file:///etc/passwd) |\n", first_cell), std::nullopt);
    // Outside a table the text begins at the origin, so 4 points right and 6 down lands on the
    // link's label.
    EXPECT_EQ(opened_by_click("[site](https://example.org/b) text", {4, 6}), "https://example.org/b");
    EXPECT_EQ(opened_by_click("[run](--help) text", {4, 6}), std::nullopt);
    EXPECT_EQ(opened_by_click("[mail](mailto:a@example.org) text", {4, 6}), "mailto:a@example.org");
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

TEST(AgentMarkdown, WebSourcesOpenOnlyWebAddresses) {
    const auto opened = [](std::string url) {
        gui::Harness h{quova_app_support::theme::font_definitions(), {400, 300}};
        // The body captures the sources by reference and runs again when the click is handled, so
        // they have to live as long as the frames do.
        const std::vector<quova_llm::chat::WebSource> sources{{std::move(url), "Cited"}};
        h.set_body([&](gui::Context& ctx) {
            gui::CentralPanel().show(
                ctx, [&](gui::Ui& ui) { quova_app_views_settings::vovidar_capabilities::sources_row(ui, sources); });
        });
        h.run();
        // The caption keeps the transcript's 12-point margin rather than touching the pane's edge.
        if (const auto caption = h.find("Sources")) {
            EXPECT_GE(caption->rect.left(), 12.0f);
        } else {
            ADD_FAILURE() << "no Sources caption";
        }
        const auto link = h.find("1. Cited");
        // The ASSERT macros return without a value and do not compile in a lambda that returns
        // one, so the failure is recorded and the click skipped. The link is expected for refused
        // addresses too: they are listed, but clicking them opens nothing.
        EXPECT_TRUE(link);
        if (link) {
            h.click_at(link->rect.center());
            h.step();
        }
        return h.output().platform.open_url;
    };
    EXPECT_EQ(opened("https://example.org/c"), "https://example.org/c");
    EXPECT_EQ(opened("file:///etc/passwd"), std::nullopt);
    EXPECT_EQ(opened("--help"), std::nullopt);
}

}  // namespace
}  // namespace quova_app_views_chat

namespace quova_app_views_chat {
namespace {

// Walks nested shape lists depth first and appends the text and left edge of what it finds,
// passing over other shapes. The output is not cleared, so several calls can collect into one
// list.
void text_positions(const gui::Shape& shape, std::vector<std::pair<std::string, float>>& out) {
    if (const auto* text = std::get_if<gui::shape::Text>(&shape.v)) {
        out.emplace_back(text->layout->text(), text->pos.x);
    } else if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
        for (const auto& s : *list)
            text_positions(s, out);
    }
}

// Each level of a nested list moves its text in by three spaces of the body font, as the assistant's replies
// set their blocks.
TEST(AgentMarkdown, NestedBlocksAreIndentedByThreeSpaces) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {400, 300}};
    float space = 0;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            // Measured inside the frame with the body font in use, so the expectation follows the
            // font instead of a fixed number.
            space = ui.fonts().glyph_width(ui.style().font(gui::TextStyle::Body), U' ');
            render_agent_markdown(ui, "- outer\n  - inner\n");
        });
    });
    std::vector<std::pair<std::string, float>> texts;
    for (const auto& clipped : h.run().shapes)
        text_positions(clipped.shape, texts);
    // Matches the whole text and answers -1 when it was not drawn.
    const auto x_of = [&](std::string_view s) {
        const auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == s; });
        return it == texts.end() ? -1.0f : it->second;
    };
    // These guards give the last check its meaning: two missing texts would differ by 0, and a
    // space of width 0 would expect just that.
    ASSERT_GT(space, 0);
    ASSERT_GE(x_of("outer"), 0);
    ASSERT_GE(x_of("inner"), 0);
    EXPECT_NEAR(x_of("inner") - x_of("outer"), 3 * space, 0.5f);
}

}  // namespace
}  // namespace quova_app_views_chat
