/*
 * Checks how the shell is brought in line with the session's source state, and how a change is
 * located and shown in the editor. The sync takes a document, a compile outcome, a compiled score
 * and diagnostics by pointer, and copies what the panels need into the shell, raising its changed
 * flag when something differs. The remaining tests cover the first differing line and the reveal
 * that brings the editor into view.
 */
#include "quova/app/source/source_sync.h"

#include <gtest/gtest.h>

#include "quova/app/source/source_change.h"
#include "quova/source/orvik.h"

namespace quova_app_source {
namespace {

using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

TEST(ShellSourceSync, TempoAndMeterFromTheMusicXml) {
    struct Case {
        std::string xml;
        std::uint32_t tempo;
        std::uint8_t num, den;
    };
    // With no tempo or meter given, the shell gets 120 and 4/4. Out-of-range values are pulled to
    // the nearest limit: a tempo of 12 becomes 20, 400 becomes 300 and 0 beats become 1. The last
    // case also shows that a time-modification element is not mistaken for time.
    const Case cases[] = {
        {"<score/>", 120, 4, 4},
        {"<sound tempo=\" 12 \"/><time><beats>0</beats><beat-type>8</beat-type></time>", 20, 1, 8},
        {"<sound tempo=\"400\"/><time-modification/><time><beats>3</beats><beat-type>4</beat-type></time>", 300, 3, 4},
    };
    for (const auto& c : cases) {
        quova_app_shell::ShellState shell;
        SourceDocument doc{"X:1\nK:C\nC|\n", 4, SourceKind::Abc};
        quova_source::model::CompiledSource compiled;
        compiled.musicxml = std::make_shared<const std::string>(c.xml);
        compiled.abc = doc.text;
        quova_source::model::DiagnosticList none;
        sync_shell_source_from_session(shell, {&doc, SessionSource::Compile::Clean, &compiled, &none});
        EXPECT_EQ(shell.score_tempo_bpm, c.tempo) << c.xml;
        EXPECT_EQ(shell.meter_numerator, c.num) << c.xml;
        EXPECT_EQ(shell.meter_denominator, c.den) << c.xml;
        // Compares the two shared pointers, not their characters, so the shell must share the
        // compiled string and not hold a copy.
        EXPECT_EQ(shell.musicxml_text, compiled.musicxml);
        EXPECT_EQ(shell.source_panel.compiled_revision, 4u);
    }
}

TEST(ShellSourceSync, FailedMusicXmlKeepsTheLastGoodCompile) {
    quova_app_shell::ShellState shell;
    SourceDocument doc{"<score-partwise/>", 2, SourceKind::MusicXml};
    quova_source::model::CompiledSource last;
    last.musicxml = std::make_shared<const std::string>("<old/>");
    const quova_source::model::DiagnosticList diagnostics{std::vector<quova_source::model::SourceDiagnostic>{
        {quova_source::model::SourceDiagnosticSeverity::Error, "x", "broken", 3, 4, std::nullopt}}};
    // The document is MusicXML that failed to compile, but an older score exists. The shell keeps
    // showing that score and makes the source read-only.
    sync_shell_source_from_session(shell, {&doc, SessionSource::Compile::Failed, &last, &diagnostics});
    EXPECT_TRUE(shell.source_read_only);
    EXPECT_EQ(*shell.musicxml_text, "<old/>");
    EXPECT_EQ(shell.source_panel.status, quova_app_shell::SourceStatus::Invalid);
    ASSERT_EQ(shell.source_panel.diagnostics.size(), 1u);
    // The diagnostic has a byte offset and no line, and the shell passes it on that way.
    EXPECT_FALSE(shell.source_panel.diagnostics[0].line);
    EXPECT_EQ(shell.source_panel.diagnostics[0].byte_offset, 3u);

    // With no earlier score to protect, the source becomes editable again and the score text is
    // empty, though its pointer is still set.
    sync_shell_source_from_session(shell, {&doc, SessionSource::Compile::Failed, nullptr, &diagnostics});
    EXPECT_FALSE(shell.source_read_only);
    EXPECT_TRUE(shell.musicxml_text->empty());

    // No document: nothing changes.
    shell.changed = false;
    sync_shell_source_from_session(shell, {});
    EXPECT_FALSE(shell.changed);
}

TEST(ShellSourceSync, ASyncThatChangesNothingLeavesChangedAlone) {
    quova_app_shell::ShellState shell;
    SourceDocument doc{"X:1\nK:C\nC|\n", 1, SourceKind::Abc};
    auto result = quova_source::orvik::SourceCompiler{doc.text, 1, SourceKind::Abc}.compile(std::nullopt);
    SessionSource s{&doc, SessionSource::Compile::Clean, result.compiled(), &result.diagnostics};
    sync_shell_source_from_session(shell, s);
    // The first sync fills the shell and may raise the flag, so it is cleared here to let the
    // second, identical sync show its own effect.
    shell.changed = false;
    sync_shell_source_from_session(shell, s);
    EXPECT_FALSE(shell.changed);
}

TEST(AssistantSourceChange, FirstChangedLine) {
    struct Case {
        std::string before, after;
        std::uint64_t line;
    };
    // Lines count from 0. Appended text gives the first new line, and a removed tail gives the
    // line where it began. Identical texts also give 0, so the result alone does not tell whether
    // anything changed.
    const Case cases[] = {
        {"a\nb\nc\n", "a\nB\nc\n", 1}, {"a\nb\n", "a\nb\nc\nd\n", 2}, {"a\nb\nc\n", "a\n", 1},
        {"a\r\nb\r\n", "a\nb\n", 0},   {"same", "same", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_changed_line(c.before, c.after), c.line) << c.before << " -> " << c.after;
}

TEST(AssistantSourceChange, RevealShowsTheEditorOverThePage) {
    quova_app_shell::ShellState shell;
    // Both settings start away from the expected ones, so the checks below fail if the reveal
    // leaves either alone.
    shell.center_view = quova_app_shell::panels::CenterView::Studio;
    shell.source_tab = quova_app_shell::SourceTab::History;
    auto tree = quova_app_shell::panels::default_tree();
    quova_app_shell::panels::PanelChrome chrome;
    auto reveal = reveal_source_change_core(&tree, chrome, shell, 7);
    EXPECT_EQ(reveal.phase, quova_app_shell::SourceReveal::Phase::Pending);
    EXPECT_EQ(reveal.line, 7u);
    EXPECT_FALSE(reveal.scrolled);
    EXPECT_EQ(shell.center_view, quova_app_shell::panels::CenterView::Page);
    EXPECT_EQ(shell.source_tab, quova_app_shell::SourceTab::Editor);
    EXPECT_TRUE(quova_app_shell::panels::panel_visibility(tree).source);
}

}  // namespace
}  // namespace quova_app_source
