// The source revisions of a session as the History tab lists them, and restoring one: the cheap checks first,
// then a plan that compiles the revision off the session, then carrying it out. A restore never loses text:
// the text being left, edits not yet applied included, is recorded before the restored one, and a revision
// that no longer compiles goes into the editor as unapplied text instead of into the score.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/shell/state.h"
#include "quova/app/source/source_sync.h"
#include "quova/source/model.h"

namespace quova_app_source {

/// One stored revision of the source.
struct SourceRevisionRow {
    /// Grows by one with every recorded revision.
    std::uint64_t rev = 0;
    /// Whole seconds since 1970-01-01 UTC (0 when the clock read earlier).
    std::int64_t ts = 0;
    /// "user", "import", "vovidar", "restore", "rollback" or another text.
    std::string origin;
    std::string text;
    bool operator==(const SourceRevisionRow&) const = default;
};

/// A whole-text replacement compiled against one document revision, not yet installed.
struct PreparedSourceReplacement {
    quova_source::model::SourceDocument document;
    quova_source::model::SourceCompileResult result;
    std::uint64_t prepared_against = 0;
};

struct PrepareError {
    enum class Kind : std::uint8_t { NoDocument, RevisionChanged, DidNotCompile };
    Kind kind = Kind::NoDocument;
    /// For a text that did not compile: the first error's message, else the first diagnostic's, else
    /// "source did not compile".
    std::string message;
};

/// What a restore needs of the score session.
class HistorySession {
  public:
    virtual ~HistorySession() = default;
    [[nodiscard]] virtual const quova_source::model::SourceDocument* document() const = 0;
    /// Replaces the whole text of a copy of the document at `expected_revision` and compiles it; the session
    /// itself is not changed.
    [[nodiscard]] virtual base::Result<PreparedSourceReplacement, PrepareError> prepare_source_replacement(
        std::uint64_t expected_revision, std::string text) const = 0;
    /// Installs a prepared replacement; true when it compiled cleanly.
    virtual bool commit_compiled(PreparedSourceReplacement prepared) = 0;
    /// The session's source as the shell sync reads it.
    [[nodiscard]] virtual SessionSource source_state() const = 0;
};

struct HistoryRestoreError {
    enum class Kind : std::uint8_t {
        PlaybackRunning,
        RevisionMissing,
        HistoryChanged,
        Identical,
        DifferentFormat,
        SourceChanged,
        NoSourceDocument,
        DoesNotCompile,
    };
    Kind kind = Kind::PlaybackRunning;
    /// For `DoesNotCompile`: the compile message and the revision.
    std::string compile_message;
    std::uint64_t rev = 0;
    [[nodiscard]] std::string message() const;
    bool operator==(const HistoryRestoreError&) const = default;
};

struct CommitPlan {
    std::string current_text;
    std::string restored_text;
    std::unique_ptr<PreparedSourceReplacement> prepared;
};
struct KeepAsUnappliedPlan {
    std::string text;
    std::string message;
    std::optional<std::string> kept_edits;
    std::uint64_t rev = 0;
};
using HistoryRestorePlan = std::variant<CommitPlan, KeepAsUnappliedPlan>;

struct HistoryRestoreOutcome {
    enum class Kind : std::uint8_t { Restored, KeptAsUnapplied };
    Kind kind = Kind::Restored;
    std::string compile_message;
    std::uint64_t rev = 0;
    [[nodiscard]] std::optional<std::string> notice() const;
};

/// Whether a text is MusicXML: after byte order marks and white space, it starts with "<".
[[nodiscard]] bool looks_like_musicxml(std::string_view text);

/// The shell's history list of the rows, in their order.
[[nodiscard]] std::vector<quova_app_shell::SourceHistoryEntry> history_entries(
    const std::vector<SourceRevisionRow>& rows, const quova_source::model::SourceDocument* document);

[[nodiscard]] std::optional<HistoryRestoreError> preflight_history_restore(
    const HistorySession& session, const quova_app_shell::ShellState& shell, const std::vector<SourceRevisionRow>& rows,
    const quova_app_shell::HistoryRestoreRequest& request);
[[nodiscard]] base::Result<HistoryRestorePlan, HistoryRestoreError> plan_history_restore(
    const HistorySession& session, const quova_app_shell::ShellState& shell, const std::vector<SourceRevisionRow>& rows,
    const quova_app_shell::HistoryRestoreRequest& request);
[[nodiscard]] base::Result<HistoryRestoreOutcome, HistoryRestoreError> execute_history_restore(
    HistorySession& session, quova_app_shell::ShellState& shell, std::vector<SourceRevisionRow>& rows,
    HistoryRestorePlan plan);

/// Appends a row unless its text repeats the newest row's; the first row is revision 1.
void append_history_row_at(std::vector<SourceRevisionRow>& rows, std::string_view origin, std::string_view text,
                           std::int64_t ts);
/// The system clock's whole seconds since 1970-01-01 UTC, or 0 when it reads earlier.
[[nodiscard]] std::int64_t now_seconds();

}  // namespace quova_app_source
