/*
 * Checks how a suggested change to the ABC source is applied, refused and rolled back, using the
 * real compiler behind a small in-memory session. A change goes to the session, which patches and
 * compiles its document; the shell, the revision rows and the assistant's record then follow from
 * the outcome, and the tests read them. Fixture holds this shared state, so calls inside one test
 * build on each other. A change must carry the document's current revision, and a rollback needs
 * the shell to still show the text the change left.
 */
#include "quova/app/source/source_change.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "quova/source/orvik.h"

namespace quova_app_source {
namespace {

using quova_source::model::SourceCompileResult;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

const std::string kBefore = "X:1\nT:A\nK:C\nCDEF|GABc|\n";

// A session over the real compile step; a failed compile keeps the last good one.
class Session final : public AssistantSession {
  public:
    explicit Session(std::string text) : document_{std::move(text), 1, SourceKind::Abc} { compile(); }
    ChangeApplied apply_vovidar_source_change(const SourceChange& change) override {
        // Blank text and a reversed range are turned away here, before the document is touched, so
        // its revision stays the same.
        if (base::trim(change.text).empty() || (change.range && change.range->start > change.range->end))
            return {ChangeApplied::Kind::NotApplicable, {}};
        quova_source::model::SourcePatch patch;
        // Without a range the patch replaces the whole document, which is how Fixture::whole uses
        // it.
        if (change.range)
            patch.range = quova_source::model::SourcePatch::ByteRange{change.range->start, change.range->end};
        patch.text = change.text;
        patch.base_revision = change.base_revision;
        auto patched = document_.apply_patch(patch);
        if (!patched) {
            // A patch can fail for an outdated revision or for a range outside the text. The two
            // are told apart here because the tests expect different failure kinds for them.
            bool moved = std::holds_alternative<quova_source::model::RevisionChanged>(patched.error().reason);
            return {moved ? ChangeApplied::Kind::SourceChanged : ChangeApplied::Kind::RangeDoesNotFit,
                    patched.error().message()};
        }
        // The patched text is kept even when the compile below fails. Putting the old text back is
        // therefore left to the caller, and AChangeThatDoesNotCompileLeavesTheScoreAsItWas checks
        // that it happens.
        document_ = std::move(*patched);
        compile();
        return {result_.compiled() ? ChangeApplied::Kind::CompiledCleanly : ChangeApplied::Kind::DidNotCompile, {}};
    }
    void update_source_text(std::string text) override {
        document_.text = std::move(text);
        ++document_.revision;
        compile();
    }
    SessionSource source_state() const override {
        // After a failed compile the state still offers the last good score, or null if nothing
        // has compiled yet. The pointers lead into this session, so they describe it only until
        // its next change.
        return {&document_, result_.compiled() ? SessionSource::Compile::Clean : SessionSource::Compile::Failed,
                result_.compiled() ? result_.compiled() : (last_good_ ? &*last_good_ : nullptr), &result_.diagnostics};
    }
    const SourceDocument& document() const { return document_; }

  private:
    void compile() {
        result_ =
            quova_source::orvik::SourceCompiler{document_.text, document_.revision, document_.kind}.compile(last_good_);
        // A failure leaves last_good_ alone, so it can lag behind document_ by several revisions.
        if (result_.compiled())
            last_good_ = *result_.compiled();
    }
    SourceDocument document_;
    SourceCompileResult result_;
    std::optional<quova_source::model::CompiledSource> last_good_;
};

class Assistant final : public AssistantRecord {
  public:
    const std::optional<AppliedChangeRecord>& last_applied() const override { return record; }
    void apply_event(AssistantSourceEvent event) override {
        // The pointer looks into event, so the fields must be copied into record before event is
        // moved into the list below.
        if (auto* a = std::get_if<ChangeAppliedEvent>(&event))
            record = AppliedChangeRecord{a->before, a->after, a->summary, a->revision};
        else if (std::holds_alternative<ChangeRolledBackEvent>(event))
            record.reset();
        events.push_back(std::move(event));
    }
    std::optional<AppliedChangeRecord> record;
    std::vector<AssistantSourceEvent> events;
};

struct Fixture {
    Session session{kBefore};
    quova_app_shell::ShellState shell;
    std::vector<SourceRevisionRow> rows;
    Assistant assistant;
    // The session has already compiled kBefore when this runs, as members are built before the
    // constructor body. Without this sync the shell would start with no source to compare or
    // restore.
    Fixture() { sync_shell_source_from_session(shell, session.source_state()); }
    SourceChange whole(std::string text) const {
        // The revision is read when the change is built, so a change made before another edit
        // becomes outdated.
        return {std::nullopt, std::move(text), "Edited by Vovidar tool session", session.document().revision};
    }
};

TEST(AssistantSourceChange, AnAppliedChangeIsRecordedAndRevealedAndCanBeRolledBack) {
    Fixture f;
    std::string after = "X:1\nT:A\nK:C\nCDEF|GABc|\nc4|C4|\n";
    auto [applied, line] = auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, f.whole(after));
    ASSERT_TRUE(applied);
    EXPECT_EQ(line, 4u);  // the first appended line
    // The first applied change adds two rows: the text it replaced, credited to the user, and then
    // its own.
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.rows[0].origin, "user");
    EXPECT_EQ(f.rows[0].text, kBefore);
    EXPECT_EQ(f.rows[1].origin, "vovidar");
    EXPECT_EQ(*f.shell.source_panel.text, after);
    ASSERT_TRUE(f.assistant.record);

    EXPECT_TRUE(rollback_vovidar_change_core(f.session, f.shell, f.rows, f.assistant));
    EXPECT_EQ(*f.shell.source_panel.text, kBefore);
    // A rollback adds a row of its own and keeps the earlier two, so the history only grows here.
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[2].origin, "rollback");
    EXPECT_FALSE(f.assistant.record);
    // Nothing left to roll back.
    EXPECT_FALSE(rollback_vovidar_change_core(f.session, f.shell, f.rows, f.assistant));
}

TEST(AssistantSourceChange, AChangeThatDoesNotCompileLeavesTheScoreAsItWas) {
    Fixture f;
    auto [applied, line] =
        auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, f.whole("X:1\nT:A\nCDEF|\n"));
    (void)line;
    EXPECT_FALSE(applied);
    EXPECT_TRUE(f.rows.empty());
    EXPECT_EQ(f.session.document().text, kBefore);
    EXPECT_EQ(*f.shell.source_panel.text, kBefore);
    ASSERT_EQ(f.assistant.events.size(), 1u);
    auto failed = std::get<ChangeFailedEvent>(f.assistant.events[0]);
    EXPECT_EQ(failed.kind, ChangeFailure::DidNotCompile);
    EXPECT_EQ(failed.message, "ABC source is missing a K: field");
}

TEST(AssistantSourceChange, RefusalsTellTheAssistantWhy) {
    Fixture f;
    auto old = f.whole("X:1\nK:C\nC|\n");
    // The session starts at revision 1, so 0 is refused as outdated whatever the text says.
    old.base_revision = 0;
    EXPECT_FALSE(auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, old).first);
    auto stale = std::get<ChangeFailedEvent>(f.assistant.events.back());
    EXPECT_EQ(stale.kind, ChangeFailure::SourceChanged);
    EXPECT_NE(stale.message.find("expected revision 0"), std::string::npos);

    auto past_end = f.whole("x");
    // The range 0 to 28 is in order and passes the session's first check, but the text has 23
    // bytes, so the patch itself refuses it. That outcome reaches the assistant as Other.
    past_end.range = SourceChange::Range{0, kBefore.size() + 5};
    EXPECT_FALSE(auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, past_end).first);
    EXPECT_EQ(std::get<ChangeFailedEvent>(f.assistant.events.back()).kind, ChangeFailure::Other);

    // Two spaces trim to nothing, which gives the fixed message instead of one from the patch.
    EXPECT_FALSE(auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, f.whole("  ")).first);
    EXPECT_EQ(std::get<ChangeFailedEvent>(f.assistant.events.back()).message,
              "the suggested change is not applicable to this source");
    EXPECT_TRUE(f.rows.empty());
}

TEST(AssistantSourceChange, ALaterEditMakesTheRollbackDoNothing) {
    Fixture f;
    ASSERT_TRUE(
        auto_apply_vovidar_change_core(f.session, f.shell, f.rows, f.assistant, f.whole(kBefore + "c4|\n")).first);
    // This edits the shell alone, so its text no longer matches what the change left. The rollback
    // must not overwrite the later d4 and adds no row.
    quova_app_shell::set_source_text(f.shell, kBefore + "c4|d4|\n");
    EXPECT_FALSE(rollback_vovidar_change_core(f.session, f.shell, f.rows, f.assistant));
    EXPECT_EQ(f.rows.size(), 2u);
}

}  // namespace
}  // namespace quova_app_source
