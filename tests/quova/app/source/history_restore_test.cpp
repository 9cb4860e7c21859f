/*
 * Checks how an earlier source text is brought back from the history. A request is first checked
 * against playback, the history rows and the current source; planning then compiles the old text
 * and chooses between a commit and keeping it as unapplied text; executing carries the plan out on
 * session, shell and rows together. A plan holds for the source revision it was made from, so an
 * apply in between makes it void. The session here keeps its document in memory but uses the real
 * compiler, so whether a text compiles is not faked.
 */
#include "quova/app/source/history_restore.h"

#include <gtest/gtest.h>

#include "quova/app/shell/source_panel.h"
#include "quova/source/orvik.h"

namespace quova_app_source {
namespace {

using quova_source::model::SourceCompileResult;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;
using Kind = HistoryRestoreError::Kind;

const std::string kTuneA = "X:1\nT:A\nK:C\nCDEF|GABc|\n";
const std::string kTuneB = "X:1\nT:B\nK:G\nGABc|d4|\n";
const std::string kBroken = "X:1\nT:C\nCDEF|\n";  // no K: field

// A session that compiles through the real compile step.
class Session final : public HistorySession {
  public:
    // The document starts at revision 1, the number the tests below count from.
    explicit Session(std::string text, SourceKind kind = SourceKind::Abc) : document_{std::move(text), 1, kind} {
        result_ = compile(document_);
    }
    const SourceDocument* document() const override { return &document_; }
    // Works on a patched copy and changes nothing in the session, so a failed compile leaves the
    // current document and score in place. The result holds the new document with its compile
    // result, ready for commit_compiled.
    base::Result<PreparedSourceReplacement, PrepareError> prepare_source_replacement(std::uint64_t expected,
                                                                                     std::string text) const override {
        // Compared before any compiling: a caller that last saw another revision must not replace
        // text it does not know.
        if (document_.revision != expected)
            return base::fail(PrepareError{PrepareError::Kind::RevisionChanged, {}});
        auto patched = document_.apply_patch({std::nullopt, std::move(text), expected});
        if (!patched)
            return base::fail(PrepareError{PrepareError::Kind::RevisionChanged, {}});
        auto result = compile(*patched);
        if (!result.compiled()) {
            // The first diagnostic stands for the whole failure; the fixed text covers a failed
            // compile that reported none.
            std::string message = result.diagnostics.empty() ? "source did not compile" : result.diagnostics[0].message;
            return base::fail(PrepareError{PrepareError::Kind::DidNotCompile, message});
        }
        return PreparedSourceReplacement{std::move(*patched), std::move(result), expected};
    }
    // Document and compile result are replaced as a pair, since source_state reports them together
    // and they must describe the same text.
    bool commit_compiled(PreparedSourceReplacement prepared) override {
        document_ = std::move(prepared.document);
        result_ = std::move(prepared.result);
        return result_.compiled() != nullptr;
    }
    // Hands out pointers into the session, so it is to be asked again after a commit and must not
    // outlive the session.
    SessionSource source_state() const override {
        return {&document_, result_.compiled() ? SessionSource::Compile::Clean : SessionSource::Compile::Failed,
                result_.compiled(), &result_.diagnostics};
    }

  private:
    static SourceCompileResult compile(const SourceDocument& d) {
        return quova_source::orvik::SourceCompiler{d.text, d.revision, d.kind}.compile(std::nullopt);
    }
    SourceDocument document_;
    SourceCompileResult result_;
};

// The session and the shell both start on the text of r1. That makes r1 identical to the current
// source, r2 a different text that compiles and r3 one that does not.
struct Fixture {
    Session session{kTuneA};
    quova_app_shell::ShellState shell;
    std::vector<SourceRevisionRow> rows;
    Fixture() {
        sync_shell_source_from_session(shell, session.source_state());
        append_history_row_at(rows, "import", kTuneA, 100);
        append_history_row_at(rows, "user", kTuneB, 200);
        append_history_row_at(rows, "user", kBroken, 300);
    }
    // Revisions count from 1 and rows from 0. Besides the number, the request carries the
    // timestamp, the size and the document revision as they are now, so that a later change in
    // either the history or the source can be noticed.
    quova_app_shell::HistoryRestoreRequest request(std::uint64_t rev) const {
        const auto& r = rows.at(rev - 1);
        return {r.rev, r.ts, r.text.size(), session.document()->revision};
    }
};

// The skipped repeat uses up no revision number: the next different text becomes r2, not r3.
TEST(HistoryRestore, AppendingSkipsARepeatOfTheNewestText) {
    std::vector<SourceRevisionRow> rows;
    append_history_row_at(rows, "user", "a", 1);
    append_history_row_at(rows, "user", "a", 2);
    append_history_row_at(rows, "vovidar", "b", 3);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rev, 1u);
    EXPECT_EQ(rows[1].rev, 2u);
    EXPECT_EQ(rows[1].origin, "vovidar");
}

TEST(HistoryRestore, EntriesTellIdenticalAndFormat) {
    SourceDocument doc{kTuneA, 1, SourceKind::Abc};
    // The second row holds XML behind a byte order mark and two spaces. It must still be told
    // apart from ABC, so the format is judged past such a start.
    std::vector<SourceRevisionRow> rows = {{1, 5, "import", kTuneA}, {2, 6, "user", "\xEF\xBB\xBF  <score-partwise/>"}};
    auto entries = history_entries(rows, &doc);
    EXPECT_TRUE(entries[0].identical);
    EXPECT_TRUE(entries[0].same_format);
    EXPECT_FALSE(entries[1].identical);
    EXPECT_FALSE(entries[1].same_format);
    EXPECT_EQ(entries[1].bytes, rows[1].text.size());
    // Without a document there is nothing to compare with, so both marks are false.
    auto none = history_entries(rows, nullptr);
    EXPECT_FALSE(none[0].identical || none[0].same_format);
}

// Each request that is wrong in several ways shows which check comes first. Revision 99 does not
// exist, yet during playback the answer is that playback is running; the missing revision is
// reported once it has stopped.
TEST(HistoryRestore, PreflightRefusesInItsOrder) {
    Fixture f;
    f.shell.transport = quova_app_shell::Transport::Playing;
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, {99, 0, 0, 1})->kind, Kind::PlaybackRunning);
    f.shell.transport = quova_app_shell::Transport::Stopped;
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, {99, 0, 0, 1})->kind, Kind::RevisionMissing);
    auto changed = f.request(2);
    changed.ts += 1;
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, changed)->kind, Kind::HistoryChanged);
    auto stale = f.request(2);
    stale.source_revision += 1;
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, stale)->kind, Kind::SourceChanged);
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, f.request(1))->kind, Kind::Identical);
    // Unapplied edits equal to a revision's text make it identical, whatever the document holds.
    quova_app_shell::set_source_text(f.shell, kTuneB);
    EXPECT_EQ(preflight_history_restore(f.session, f.shell, f.rows, f.request(2))->kind, Kind::Identical);
    // An empty result means no objection. The document still holds the text of r1, but the
    // unapplied edits now count as the current text, so going back to r1 is a real change.
    EXPECT_FALSE(preflight_history_restore(f.session, f.shell, f.rows, f.request(1)));
    EXPECT_EQ((HistoryRestoreError{Kind::Identical, {}, 0}.message()), "Identical to the current version");
}

TEST(HistoryRestore, RestoringWithUnappliedEditsKeepsThemInTheHistory) {
    Fixture f;
    std::string edits = kTuneA + "% edited\n";
    quova_app_shell::set_source_text(f.shell, edits);
    auto plan = plan_history_restore(f.session, f.shell, f.rows, f.request(2));
    ASSERT_TRUE(plan);
    ASSERT_TRUE(std::holds_alternative<CommitPlan>(*plan));
    auto outcome = execute_history_restore(f.session, f.shell, f.rows, std::move(*plan));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->notice());
    // Three rows become five: the unapplied edits are saved first, then the restored text. In this
    // order the edits can themselves be restored, and the newest row matches the document.
    ASSERT_EQ(f.rows.size(), 5u);
    EXPECT_EQ(f.rows[3].origin, "user");
    EXPECT_EQ(f.rows[3].text, edits);
    EXPECT_EQ(f.rows[4].origin, "restore");
    EXPECT_EQ(f.rows[4].text, kTuneB);
    EXPECT_EQ(f.session.document()->text, kTuneB);
    EXPECT_EQ(f.shell.source_panel.status, quova_app_shell::SourceStatus::CleanValid);
}

// The old text goes into the editor as an edit, while the document keeps its last compiled text
// and no history row is added. The notice names the revision so the user knows why it was not
// applied.
TEST(HistoryRestore, ARevisionThatNoLongerCompilesBecomesUnappliedText) {
    Fixture f;
    auto plan = plan_history_restore(f.session, f.shell, f.rows, f.request(3));
    ASSERT_TRUE(plan);
    ASSERT_TRUE(std::holds_alternative<KeepAsUnappliedPlan>(*plan));
    auto outcome = execute_history_restore(f.session, f.shell, f.rows, std::move(*plan));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->notice());
    EXPECT_NE(outcome->notice()->find("r3"), std::string::npos);
    EXPECT_EQ(*f.shell.source_panel.text, kBroken);
    EXPECT_EQ(f.shell.source_panel.status, quova_app_shell::SourceStatus::Edited);
    EXPECT_EQ(f.session.document()->text, kTuneA);
    EXPECT_EQ(f.rows.size(), 3u);

    // In a read-only source the same revision is refused.
    Fixture g;
    // Unapplied text needs an editor that accepts changes, so with a read-only source this way out
    // is closed and planning itself fails.
    g.shell.source_read_only = true;
    auto refused = plan_history_restore(g.session, g.shell, g.rows, g.request(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::DoesNotCompile);
}

TEST(HistoryRestore, APlanMadeBeforeAnApplyIsRefusedAfterIt) {
    Fixture f;
    auto plan = plan_history_restore(f.session, f.shell, f.rows, f.request(2));
    ASSERT_TRUE(plan);
    auto applied = f.session.prepare_source_replacement(1, kTuneA + "% applied\n");
    ASSERT_TRUE(applied);
    // Sets the revision outright, so the document is certain to have moved on from the 1 that the
    // plan was made for.
    applied->document.revision = 2;
    f.session.commit_compiled(std::move(*applied));
    // Executing has to compare revisions again; relying on the check made while planning would
    // overwrite the text applied since.
    auto outcome = execute_history_restore(f.session, f.shell, f.rows, std::move(*plan));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::SourceChanged);
}

}  // namespace
}  // namespace quova_app_source
