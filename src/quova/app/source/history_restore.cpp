/*
 * Restores an earlier revision of the source text in two stages, so that a refusal at either one
 * leaves session, shell and history rows as they were. Planning reads all three through const
 * references, runs the preflight checks, lets the session prepare the old text and answers with a
 * plan: commit the prepared result, or put text that does not compile into the editor as
 * unapplied. Execution uses up that plan and makes the changes. The request's revision, time and
 * byte count tie it to one history row, its source revision to one state of the document.
 */
#include "quova/app/source/history_restore.h"

#include <algorithm>
#include <chrono>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/support/i18n.h"

namespace quova_app_source {

namespace i18n = quova_app_support::i18n;
using Kind = HistoryRestoreError::Kind;
using quova_source::model::SourceKind;

namespace {

// For refusals whose message needs neither compiler text nor revision number; `DoesNotCompile`
// needs both and is built by hand.
HistoryRestoreError error(Kind kind) {
    return HistoryRestoreError{kind, {}, 0};
}

bool modified(const quova_app_shell::ShellState& shell) {
    return shell.source_panel.status == quova_app_shell::SourceStatus::Edited;
}

// The text being left: the editor's when it holds unapplied edits, else the document's.
const std::string& current_text(const quova_app_shell::ShellState& shell,
                                const quova_source::model::SourceDocument& document) {
    // Relies on the panel holding a text whenever its status is `Edited`; the pointer is not
    // checked here.
    return modified(shell) ? *shell.source_panel.text : document.text;
}

// The result points into `rows`, so it must not be used after a row is appended. Null when no row
// has the revision.
const SourceRevisionRow* find_row(const std::vector<SourceRevisionRow>& rows, std::uint64_t rev) {
    auto it = std::find_if(rows.begin(), rows.end(), [rev](const SourceRevisionRow& r) { return r.rev == rev; });
    return it == rows.end() ? nullptr : &*it;
}

std::string revision_label(std::uint64_t rev) {
    return "r" + std::to_string(rev);
}

}  // namespace

std::string HistoryRestoreError::message() const {
    switch (kind) {
        case Kind::PlaybackRunning:
            return std::string(i18n::tr("Stop playback to restore a version"));
        case Kind::RevisionMissing:
            return std::string(i18n::tr("That revision is no longer in the history"));
        case Kind::HistoryChanged:
            return std::string(i18n::tr("The history changed before the restore ran — choose the version again"));
        case Kind::Identical:
            return std::string(i18n::tr("Identical to the current version"));
        case Kind::DifferentFormat:
            return std::string(i18n::tr("This revision is in a different format than the score's source"));
        case Kind::SourceChanged:
            return std::string(i18n::tr("The source changed before the restore ran — choose the version again"));
        case Kind::NoSourceDocument:
            return std::string(i18n::tr("No source document is open"));
        case Kind::DoesNotCompile:
            // Leaves the switch for the formatted message below, the one that uses `rev` and
            // `compile_message`.
            break;
    }
    return i18n::tr_fmt("Revision {} does not compile, nothing was changed: {}",
                        {revision_label(rev), compile_message});
}

std::optional<std::string> HistoryRestoreOutcome::notice() const {
    if (kind == Kind::Restored) {
        return std::nullopt;
    }
    return i18n::tr_fmt("Revision {} does not compile, so it is in the editor as unapplied text — fix it and Apply: {}",
                        {revision_label(rev), compile_message});
}

bool looks_like_musicxml(std::string_view text) {
    std::size_t at = 0;
    // Skips every leading byte order mark. `at` grows only after a full three-byte match, so it
    // never passes the end and `substr` cannot throw.
    while (text.substr(at).starts_with("\xEF\xBB\xBF")) {
        at += 3;
    }
    // Stops at the first code point that is invalid or not white space. A byte order mark followed
    // by a newline and `<` ends at offset 4 and gives true; `X:1` stops at `X` and gives false, as
    // does empty or blank text.
    while (at < text.size()) {
        auto step = base::decode_utf8(text, at);
        if (!step.valid || !base::is_white_space(step.code_point)) {
            break;
        }
        at += step.length;
    }
    return at < text.size() && text[at] == '<';
}

std::vector<quova_app_shell::SourceHistoryEntry> history_entries(const std::vector<SourceRevisionRow>& rows,
                                                                 const quova_source::model::SourceDocument* document) {
    std::vector<quova_app_shell::SourceHistoryEntry> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        quova_app_shell::SourceHistoryEntry e;
        e.origin = row.origin;
        e.rev = row.rev;
        e.ts = row.ts;
        e.bytes = row.text.size();
        // Without a document there is nothing to compare with, and both flags keep their defaults.
        if (document) {
            e.identical = row.text == document->text;
            // True when both sides are MusicXML or neither is: a row starting with `<` against an
            // ABC document gives true == false, so false.
            e.same_format = looks_like_musicxml(row.text) == (document->kind == SourceKind::MusicXml);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<HistoryRestoreError> preflight_history_restore(const HistorySession& session,
                                                             const quova_app_shell::ShellState& shell,
                                                             const std::vector<SourceRevisionRow>& rows,
                                                             const quova_app_shell::HistoryRestoreRequest& request) {
    if (shell.transport == quova_app_shell::Transport::Playing) {
        return error(Kind::PlaybackRunning);
    }
    const auto* document = session.document();
    if (!document) {
        return error(Kind::NoSourceDocument);
    }
    const SourceRevisionRow* row = find_row(rows, request.rev);
    if (!row) {
        return error(Kind::RevisionMissing);
    }
    // The number alone does not prove it is the row the user chose; one with another time or size
    // under the same number is refused.
    if (row->ts != request.ts || row->text.size() != request.bytes) {
        return error(Kind::HistoryChanged);
    }
    if (document->revision != request.source_revision) {
        return error(Kind::SourceChanged);
    }
    // Compares with unapplied edits when there are any, so a row equal to the document's own text
    // can still be restored over them.
    if (row->text == current_text(shell, *document)) {
        return error(Kind::Identical);
    }
    if (looks_like_musicxml(row->text) != (document->kind == SourceKind::MusicXml)) {
        return error(Kind::DifferentFormat);
    }
    return std::nullopt;
}

base::Result<HistoryRestorePlan, HistoryRestoreError> plan_history_restore(
    const HistorySession& session, const quova_app_shell::ShellState& shell, const std::vector<SourceRevisionRow>& rows,
    const quova_app_shell::HistoryRestoreRequest& request) {
    if (auto refused = preflight_history_restore(session, shell, rows, request)) {
        return base::fail(*refused);
    }
    // Preflight hands back only a refusal, so document and row are looked up again here, with
    // their checks, before they are used.
    const auto* document = session.document();
    if (!document) {
        return base::fail(error(Kind::NoSourceDocument));
    }
    const SourceRevisionRow* row = find_row(rows, request.rev);
    if (!row) {
        return base::fail(error(Kind::RevisionMissing));
    }
    if (row->ts != request.ts || row->text.size() != request.bytes) {
        return base::fail(error(Kind::HistoryChanged));
    }
    std::string text = row->text;
    auto prepared = session.prepare_source_replacement(request.source_revision, text);
    if (!prepared) {
        const PrepareError& e = prepared.error();
        switch (e.kind) {
            case PrepareError::Kind::NoDocument:
                return base::fail(error(Kind::NoSourceDocument));
            case PrepareError::Kind::RevisionChanged:
                return base::fail(error(Kind::SourceChanged));
            case PrepareError::Kind::DidNotCompile:
                break;
        }
        // A read-only source cannot take the text as unapplied edits, so a failed compile ends the
        // restore here instead of becoming a plan.
        if (shell.source_read_only) {
            return base::fail(HistoryRestoreError{Kind::DoesNotCompile, e.message, row->rev});
        }
        // The editor's unapplied edits are about to be overwritten; the plan carries a copy for
        // execution to store in the history.
        std::optional<std::string> kept;
        if (modified(shell)) {
            kept = *shell.source_panel.text;
        }
        return HistoryRestorePlan{KeepAsUnappliedPlan{std::move(text), e.message, std::move(kept), row->rev}};
    }
    return HistoryRestorePlan{CommitPlan{current_text(shell, *document), std::move(text),
                                         std::make_unique<PreparedSourceReplacement>(std::move(*prepared))}};
}

base::Result<HistoryRestoreOutcome, HistoryRestoreError> execute_history_restore(HistorySession& session,
                                                                                 quova_app_shell::ShellState& shell,
                                                                                 std::vector<SourceRevisionRow>& rows,
                                                                                 HistoryRestorePlan plan) {
    if (auto* commit = std::get_if<CommitPlan>(&plan)) {
        const auto* document = session.document();
        // The document may have moved on since planning. The prepared result fits only the
        // revision it was made against, so this check must come before the commit.
        if (!document || document->revision != commit->prepared->prepared_against) {
            return base::fail(error(Kind::SourceChanged));
        }
        session.commit_compiled(std::move(*commit->prepared));
        sync_shell_source_from_session(shell, session.source_state());
        // The text being left comes from the plan, since the commit has already replaced it in the
        // session. It goes in before the restored one, so the newest row matches the document:
        // after r5 with a different text, they become r6 and r7. If r5 already holds the text
        // being left, only the restored one is added, as r6.
        append_history_row_at(rows, "user", commit->current_text, now_seconds());
        append_history_row_at(rows, "restore", commit->restored_text, now_seconds());
        return HistoryRestoreOutcome{HistoryRestoreOutcome::Kind::Restored, {}, 0};
    }
    auto& keep = std::get<KeepAsUnappliedPlan>(plan);
    // Saved before the editor text is replaced below. The text that does not compile gets no row
    // of its own, and the session's document stays unchanged.
    if (keep.kept_edits) {
        append_history_row_at(rows, "user", *keep.kept_edits, now_seconds());
    }
    quova_app_shell::set_source_text(shell, keep.text);
    return HistoryRestoreOutcome{HistoryRestoreOutcome::Kind::KeptAsUnapplied, keep.message, keep.rev};
}

void append_history_row_at(std::vector<SourceRevisionRow>& rows, std::string_view origin, std::string_view text,
                           std::int64_t ts) {
    // Only the last row counts as a duplicate: A, B, A gives three rows, A, A gives one.
    if (!rows.empty() && rows.back().text == text) {
        return;
    }
    // Numbers go on from the last row, so rows must stay in rising order of revision for
    // `find_row` to meet each number once.
    std::uint64_t rev = rows.empty() ? 1 : rows.back().rev + 1;
    rows.push_back({rev, ts, std::string(origin), std::string(text)});
}

std::int64_t now_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives 0 rather than a negative time.
    return std::max<std::int64_t>(s.count(), 0);
}

}  // namespace quova_app_source
