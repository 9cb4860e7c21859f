/*
 * Checks the cache that lets a large ABC source be edited through a small window. Each frame
 * prepare_shared picks the window for the viewport and copies its bytes into buffer; an edit
 * changes buffer, and commit writes it back into the shell's text. The line index is built in the
 * background, so the tests keep preparing frames until it has arrived. After each commit the
 * cached line lengths are compared with an index built afresh from the same text.
 */
#include "quova/app/source/virtual_abc_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/shell/source_panel.h"

namespace quova_app_source {
namespace {

using namespace std::chrono_literals;

// A big ABC source: a few tunes of many lines each.
std::string big_abc(std::size_t tunes, std::size_t lines) {
    // A tune has four header lines and then body lines of 42 bytes, so three tunes of 2000 lines
    // come to 252,063 bytes.
    std::string text;
    for (std::size_t t = 0; t < tunes; ++t) {
        text += "X:" + std::to_string(t + 1) + "\nT:Reel\nM:4/4\nK:D\n";
        for (std::size_t l = 0; l < lines; ++l)
            text += "|:d2fd Adfd|e2ge Bege|d2fd Adfd|edcB A4:|\n";
    }
    return text;
}

quova_app_shell::ShellState shell_with(std::string text) {
    quova_app_shell::ShellState shell;
    shell.source_panel.text = std::make_shared<const std::string>(std::move(text));
    return shell;
}

Viewport viewport_at(float y) {
    return {0, y, 800, 400, 8, 16};
}

// Frames until the index for the shell's current source is in, for up to half a minute on a busy machine.
std::optional<PreparedWindow> prepare_until_ready(VirtualAbcEditorCache& cache, quova_app_shell::ShellState& shell,
                                                  float y = 0) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limit) {
        auto text = shell.source_panel.text;
        auto w = cache.prepare_shared(text, shell.source_panel.text_revision, viewport_at(y));
        // A window alone is not enough: while an index is pending, the cached lines may still
        // describe earlier text.
        if (w && !cache.index_pending())
            return w;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

void expect_rope_describes(const VirtualAbcEditorCache& cache, std::string_view text) {
    auto fresh = quova_source_text::build_abc_index(text, 0, nullptr);
    auto got = cache.rope.lines();
    auto want = fresh->rope.lines();
    // The loop indexes both lists, so unequal counts must stop here. This ends the helper only,
    // not the test that called it.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].byte_len, want[i].byte_len) << i;
        EXPECT_EQ(got[i].content_len, want[i].content_len) << i;
        EXPECT_EQ(got[i].char_count, want[i].char_count) << i;
    }
}

TEST(VirtualAbcEditorCache, TypingInATuneBodyChangesOneByteAndUpdatesTheTouchedLine) {
    auto shell = shell_with(big_abc(3, 2000));
    std::string before = *shell.source_panel.text;
    VirtualAbcEditorCache cache;
    auto w = prepare_until_ready(cache, shell, 16.f * 1000);
    ASSERT_TRUE(w);
    EXPECT_LE(w->byte_end - w->byte_start, kWindowBytes);
    EXPECT_EQ(cache.buffer, before.substr(w->byte_start, w->byte_end - w->byte_start));

    // A letter typed into the middle of a body line.
    std::size_t at = cache.buffer.find("Adfd") + 1;
    // The first Adfd in the window becomes Aedfd. Changing buffer directly stands for typing, and
    // nothing reaches the shell until commit.
    cache.buffer.insert(at, "e");
    std::uint64_t revision = shell.source_panel.text_revision;
    EXPECT_EQ(cache.commit(shell, true), CommitOutcome::Written);
    const std::string& after = *shell.source_panel.text;
    ASSERT_EQ(after.size(), before.size() + 1);
    // Offsets in buffer count from the window's start, so that start is added to find the byte in
    // the whole text.
    std::size_t typed = w->byte_start + at;
    EXPECT_EQ(after.substr(0, typed), before.substr(0, typed));
    EXPECT_EQ(after[typed], 'e');
    EXPECT_EQ(after.substr(typed + 1), before.substr(typed));
    EXPECT_EQ(shell.source_panel.text_revision, revision + 1);
    // An edit inside a tune body updates the cached lines at once, unlike the header edit in the
    // next test, which leaves an index pending.
    EXPECT_FALSE(cache.index_pending());
    EXPECT_FALSE(cache.has_edit());
    expect_rope_describes(cache, after);

    // Pasting several lines inside one line keeps the head of the first and the tail of the last.
    auto again = cache.prepare_shared(shell.source_panel.text, shell.source_panel.text_revision, viewport_at(16000));
    ASSERT_TRUE(again);
    // The paste splits Bege after Be, so one line becomes three, the first ending in CRLF and the
    // second in LF.
    cache.buffer.insert(cache.buffer.find("Bege") + 2, "ab\r\ncd\nef");
    EXPECT_EQ(cache.commit(shell, true), CommitOutcome::Written);
    expect_rope_describes(cache, *shell.source_panel.text);
}

TEST(VirtualAbcEditorCache, HeaderEditsReindexAndKeepTheWindow) {
    auto shell = shell_with(big_abc(2, 3000));
    VirtualAbcEditorCache cache;
    ASSERT_TRUE(prepare_until_ready(cache, shell));
    // The window is at the top, so the first title is in buffer, and the letter goes right after
    // it to make Reels.
    std::size_t at = cache.buffer.find("T:Reel") + 6;
    cache.buffer.insert(at, "s");
    EXPECT_EQ(cache.commit(shell, true), CommitOutcome::Written);
    EXPECT_TRUE(cache.index_pending());
    ASSERT_TRUE(prepare_until_ready(cache, shell));
    expect_rope_describes(cache, *shell.source_panel.text);
}

TEST(VirtualAbcEditorCache, AnEditUnderAChangedSourceGoesStale) {
    auto shell = shell_with(big_abc(2, 3000));
    VirtualAbcEditorCache cache;
    ASSERT_TRUE(prepare_until_ready(cache, shell, 16.f * 500));
    cache.buffer.insert(cache.buffer.find("Adfd"), "z");
    // The source is replaced elsewhere before the edit is written.
    std::string elsewhere = *shell.source_panel.text;
    // Four bytes are swapped for four others, so the length and all offsets stay the same and just
    // the content shows that the window's text has changed.
    elsewhere.replace(cache.window.byte_start, 4, "||||");
    quova_app_shell::set_source_text(shell, elsewhere);
    cache.check_stale(*shell.source_panel.text, shell.source_panel.text_revision);
    ASSERT_TRUE(cache.stale_edit.has_value());
    // While the edit is stale, commit must leave the other writer's text as it is. The edit stays
    // until it is discarded.
    EXPECT_EQ(cache.commit(shell, false), CommitOutcome::Nothing);
    EXPECT_EQ(*shell.source_panel.text, elsewhere);
    cache.discard_deferred_edit();
    EXPECT_FALSE(cache.has_edit());
    EXPECT_FALSE(cache.stale_edit.has_value());
}

TEST(VirtualAbcEditorCache, LongLinesAreShownByColumns) {
    // A line of exactly kWindowBytes is still shown whole; one byte more switches to showing it by
    // columns.
    for (std::size_t len : {kWindowBytes, kWindowBytes + 1}) {
        std::string text = "X:1\nK:C\n";
        text.append(len, 'a');
        text += "\n";
        text += big_abc(1, 4000);
        auto shell = shell_with(text);
        VirtualAbcEditorCache cache;
        // Row 2 is the long line, below the X: and K: lines.
        auto w = prepare_until_ready(cache, shell, 16.f * 2);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->long_line, len > kWindowBytes) << len;
        if (w->long_line) {
            EXPECT_EQ(w->first_col, 0u);
            // 100 columns are visible and 64 more are taken on the right as a margin. On the left
            // the line starts at column 0, so there is no margin.
            EXPECT_EQ(w->end_col, 100u + 64u);
            auto scrolled = cache.prepare_shared(shell.source_panel.text, shell.source_panel.text_revision,
                                                 {8.f * 1000, 32, 800, 400, 8, 16});
            ASSERT_TRUE(scrolled);
            // Scrolled by 8000 points, the first visible column is 1000; less the margin it is
            // 936, which puts the left edge at 7488 points.
            EXPECT_EQ(scrolled->first_col, 1000u - 64u);
            EXPECT_EQ(scrolled->left, 8.f * (1000 - 64));
        }
    }
}

TEST(VirtualAbcEditorCache, CommonPrefixAndSuffixStayOnCharacterBoundaries) {
    EXPECT_EQ(common_prefix_suffix("abc", "abXc"), (std::pair<std::size_t, std::size_t>{2, 1}));
    // The prefix already takes all three letters of the shorter text, so the suffix is 0 and the
    // two never overlap.
    EXPECT_EQ(common_prefix_suffix("aaa", "aaaa"), (std::pair<std::size_t, std::size_t>{3, 0}));
    // é (C3 A9) against è (C3 A8): the shared lead byte is not a prefix.
    EXPECT_EQ(common_prefix_suffix("x\xC3\xA9", "x\xC3\xA8"), (std::pair<std::size_t, std::size_t>{1, 0}));
}

}  // namespace
}  // namespace quova_app_source
