/*
 * Seeds a demonstration history for an open score and compares it with a table of origins, texts
 * and times. The current time is passed in as a plain number, so the expected times are exact. The
 * same call fills two places, the document's history and the shell's list of rows, and both are
 * checked. A source without text must leave both empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/demo_history.h"
#include "quova/app/shell/state.h"
#include "quova/source/model.h"

namespace {

using quova_app_control::document::Documents;
using quova_app_frame::seed_demo_history;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

void open_source(Documents& d, std::string text) {
    d.session.source = std::make_shared<const SourceDocument>(SourceDocument{std::move(text), 1, SourceKind::Abc});
}

TEST(DemoHistory, RevisionsFollowTheOpenScoreOldestFirst) {
    const std::string base = "X:1\nK:C\nCDEF|\n";
    Documents d;
    open_source(d, base);
    quova_app_shell::ShellState shell;
    seed_demo_history(d, shell, 1'000'000);

    struct Row {
        const char* origin;
        std::string text;
        std::int64_t ts;
    };
    // Offsets from the given time shrink down the table, which puts the oldest row first: the
    // import falls at 1,000,000 - 173,400 = 826,600 and the restore at 1,000,000 - 50 = 999,950.
    const Row expected[] = {
        {"import", base, 1'000'000 - 173'400},
        {"user", base + "% sketch: slower bridge\n", 1'000'000 - 10'800},
        {"vovidar", base + "% vovidar: voice leading\n", 1'000'000 - 2'460},
        {"rollback", base + "% sketch: slower bridge\n", 1'000'000 - 2'280},
        {"user", base + "% coda idea\n", 1'000'000 - 360},
        {"restore", base, 1'000'000 - 50},
    };
    // Asserted so that the loop below cannot index past the end of a shorter history.
    ASSERT_EQ(d.history->size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ((*d.history)[i].origin, expected[i].origin) << i;
        EXPECT_EQ((*d.history)[i].text, expected[i].text) << i;
        EXPECT_EQ((*d.history)[i].ts, expected[i].ts) << i;
    }
    ASSERT_EQ(shell.source_history.size(), std::size(expected));
    // The last row, the restore, carries the same text as the open score and is marked identical.
    // Row 1 has a sketch line appended, so it is not.
    EXPECT_TRUE(shell.source_history.back().identical);
    EXPECT_FALSE(shell.source_history[1].identical);
    EXPECT_TRUE(shell.changed);
}

TEST(DemoHistory, DocumentWithoutSourceTextGetsNoRows) {
    Documents d;
    open_source(d, "");
    quova_app_shell::ShellState shell;
    // Cleared first, so that the check at the end shows that seeding did not raise the flag.
    shell.changed = false;
    seed_demo_history(d, shell, 1'000'000);
    EXPECT_TRUE(d.history->empty());
    EXPECT_TRUE(shell.source_history.empty());
    EXPECT_FALSE(shell.changed);
}

}  // namespace
