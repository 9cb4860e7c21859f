/*
 * Applies a proposed source change to the session, brings the shell's source panel into line with
 * the result, and reports the outcome to the assistant as an event. A clean apply also records the
 * texts before and after in the history, and the revision it reports is what a later rollback
 * checks before it puts the old text back. A rollback goes through the same session call, as a
 * whole-text change. Line comparison finds where a change landed, and the reveal step brings that
 * place into view.
 */
#include "quova/app/source/source_change.h"

#include <vector>

namespace quova_app_source {

namespace {

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", and an empty
// text gives no lines; a "\r" at the very end with no "\n" after it stays part of its line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, end - at);
        if (nl != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::string first_diagnostic_message(const SessionSource& s) {
    if (s.diagnostics && !s.diagnostics->empty()) {
        return s.diagnostics->front().message;
    }
    return "source change did not compile";
}

}  // namespace

std::pair<bool, std::uint64_t> auto_apply_vovidar_change_core(AssistantSession& session,
                                                              quova_app_shell::ShellState& shell,
                                                              std::vector<SourceRevisionRow>& rows,
                                                              AssistantRecord& assistant, const SourceChange& change) {
    using Kind = ChangeApplied::Kind;
    // Copied before the session is touched, because the later sync can replace the panel's text.
    // It serves as the history row, the rollback text and the fallback when the change does not
    // compile.
    std::string before = *shell.source_panel.text;
    ChangeApplied applied = session.apply_vovidar_source_change(change);
    switch (applied.kind) {
        case Kind::CompiledCleanly: {
            sync_shell_source_from_session(shell, session.source_state());
            std::string after = *shell.source_panel.text;
            // The earlier text goes in first so that the rows stay in order of time. It adds no
            // row when the newest one already holds the same text, so only text not yet recorded
            // there is kept this way.
            append_history_row_at(rows, "user", before, now_seconds());
            append_history_row_at(rows, "vovidar", after, now_seconds());
            // Computed before the event below moves both texts away.
            std::uint64_t line = first_changed_line(before, after);
            assistant.apply_event(ChangeAppliedEvent{std::move(before), std::move(after), change.summary,
                                                     shell.source_panel.compiled_revision});
            return {true, line};
        }
        case Kind::DidNotCompile: {
            // The session goes back to the text the shell showed before, compiled again.
            SessionSource state = session.source_state();
            // Read from the failed state now, since the update below compiles the old text and
            // with it the diagnostics change.
            std::string message = state.compile == SessionSource::Compile::NotCompiled
                                      ? "source change did not compile"
                                      : first_diagnostic_message(state);
            session.update_source_text(std::move(before));
            sync_shell_source_from_session(shell, session.source_state());
            assistant.apply_event(ChangeFailedEvent{ChangeFailure::DidNotCompile, std::move(message)});
            return {false, 0};
        }
        // This refusal and the ones below only report the failure; the panel and the history are
        // left as they were.
        case Kind::SourceChanged:
            assistant.apply_event(ChangeFailedEvent{ChangeFailure::SourceChanged, applied.message});
            return {false, 0};
        case Kind::RangeDoesNotFit:
            assistant.apply_event(ChangeFailedEvent{ChangeFailure::Other, applied.message});
            return {false, 0};
        case Kind::NoDocument:
            assistant.apply_event(
                ChangeFailedEvent{ChangeFailure::Other, "no source document is open to apply the change to"});
            return {false, 0};
        case Kind::NotApplicable:
            break;
    }
    assistant.apply_event(
        ChangeFailedEvent{ChangeFailure::Other, "the suggested change is not applicable to this source"});
    return {false, 0};
}

bool rollback_vovidar_change_core(AssistantSession& session, quova_app_shell::ShellState& shell,
                                  std::vector<SourceRevisionRow>& rows, AssistantRecord& assistant) {
    const auto& record = assistant.last_applied();
    // A later edit, apply or restore leaves the record stale, and a stale rollback does nothing.
    if (!record || shell.source_panel.compiled_revision != record->revision ||
        *shell.source_panel.text != record->after) {
        return false;
    }
    // No range means the whole text is replaced, and the recorded revision is the base the session
    // validates against.
    SourceChange change{std::nullopt, record->before, "rollback", record->revision};
    ChangeApplied applied = session.apply_vovidar_source_change(change);
    if (applied.kind != ChangeApplied::Kind::CompiledCleanly) {
        assistant.apply_event(RollbackFailedEvent{"rollback failed to reapply the previous source"});
        return false;
    }
    // The sync comes before the history row, which takes its text from the panel.
    sync_shell_source_from_session(shell, session.source_state());
    append_history_row_at(rows, "rollback", *shell.source_panel.text, now_seconds());
    assistant.apply_event(ChangeRolledBackEvent{});
    return true;
}

std::uint64_t first_changed_line(std::string_view before, std::string_view after) {
    auto a = lines_of(before);
    auto b = lines_of(after);
    std::size_t common = std::min(a.size(), b.size());
    // For "a\nb\n" and "a\nc\n" the loop stops at i = 1 and answers 1.
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    // Here one text is a prefix of the other, line for line. "a" against "a\nb" gives 1, the added
    // line; the other way round it is also 1, which is one past the last line of the new text. A 0
    // can mean either the first line or no difference.
    return a.size() != b.size() ? common : 0;
}

quova_app_shell::SourceReveal reveal_source_change_core(quova_app_shell::panels::PaneTree* tree,
                                                        quova_app_shell::panels::PanelChrome& chrome,
                                                        quova_app_shell::ShellState& shell, std::uint64_t line) {
    namespace panels = quova_app_shell::panels;
    // The shell is marked changed only when the view really switches, here and for the tab below.
    if (shell.center_view != panels::CenterView::Page) {
        shell.center_view = panels::CenterView::Page;
        shell.changed = true;
    }
    // Without a pane tree only the view and the tab are set. The source pane is made visible
    // before it is activated, and activated after the score page so that it is the last one made
    // active.
    if (tree) {
        panels::make_pane_active(*tree, panels::PaneKind::ScorePage);
        panels::set_pane_visible(*tree, chrome, panels::PaneKind::Source, true);
        panels::make_pane_active(*tree, panels::PaneKind::Source);
    }
    if (shell.source_tab != quova_app_shell::SourceTab::Editor) {
        shell.source_tab = quova_app_shell::SourceTab::Editor;
        shell.changed = true;
    }
    return {quova_app_shell::SourceReveal::Phase::Pending, 0, line, false};
}

}  // namespace quova_app_source
