// Source changes proposed by the assistant: applying one to the score session and recording it in the history,
// rolling the last one back, and showing the musician where it landed (the first line that differs, with the
// score page and the source editor brought into view).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quova/app/shell/panes.h"
#include "quova/app/shell/state.h"
#include "quova/app/source/history_restore.h"
#include "quova/app/source/source_sync.h"

namespace quova_app_source {

/// A proposed change of the source: the whole text, or a byte range and its replacement, made against one
/// source revision.
struct SourceChange {
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };
    std::optional<Range> range;
    std::string text;
    /// "Edited by Vovidar tool session" for the assistant's tools, "rollback" for a rollback.
    std::string summary;
    std::uint64_t base_revision = 0;
};

/// What the session answered to a change.
struct ChangeApplied {
    enum class Kind : std::uint8_t {
        CompiledCleanly,
        DidNotCompile,
        /// The source changed while the suggestion was open.
        SourceChanged,
        RangeDoesNotFit,
        NoDocument,
        NotApplicable,
    };
    Kind kind = Kind::CompiledCleanly;
    /// For the two patch refusals: the patch error's display text.
    std::string message;
};

/// What a change needs of the score session.
class AssistantSession {
  public:
    virtual ~AssistantSession() = default;
    /// Validates the change, patches the source at its revision, compiles and commits the result.
    virtual ChangeApplied apply_vovidar_source_change(const SourceChange& change) = 0;
    /// Replaces the source with `text` and compiles it again.
    virtual void update_source_text(std::string text) = 0;
    [[nodiscard]] virtual SessionSource source_state() const = 0;
};

/// How the assistant words a failed change.
enum class ChangeFailure : std::uint8_t { SourceChanged = 0, DidNotCompile = 1, Other = 2 };

/// The assistant's record of its last applied change.
struct AppliedChangeRecord {
    std::string before;
    std::string after;
    std::string summary;
    std::uint64_t revision = 0;
};

struct ChangeAppliedEvent {
    std::string before, after, summary;
    std::uint64_t revision = 0;
};
struct ChangeFailedEvent {
    ChangeFailure kind = ChangeFailure::Other;
    std::string message;
};
struct ChangeRolledBackEvent {};
struct RollbackFailedEvent {
    std::string message;
};
using AssistantSourceEvent =
    std::variant<ChangeAppliedEvent, ChangeFailedEvent, ChangeRolledBackEvent, RollbackFailedEvent>;

/// What the source changes tell the assistant and read of it.
class AssistantRecord {
  public:
    virtual ~AssistantRecord() = default;
    [[nodiscard]] virtual const std::optional<AppliedChangeRecord>& last_applied() const = 0;
    virtual void apply_event(AssistantSourceEvent event) = 0;
};

/// Applies the change; on success answers the first changed line, which the application reveals.
std::pair<bool, std::uint64_t> auto_apply_vovidar_change_core(AssistantSession& session,
                                                              quova_app_shell::ShellState& shell,
                                                              std::vector<SourceRevisionRow>& rows,
                                                              AssistantRecord& assistant, const SourceChange& change);
/// Puts back the text before the last applied change, when the source is still exactly what it left.
bool rollback_vovidar_change_core(AssistantSession& session, quova_app_shell::ShellState& shell,
                                  std::vector<SourceRevisionRow>& rows, AssistantRecord& assistant);

/// The 0-based index of the first line that differs. Lines end at "\n" with a "\r" before it dropped, and a
/// final "\n" starts no further line. When one text runs out first, the smaller line count; for texts that are
/// the same line for line, 0.
[[nodiscard]] std::uint64_t first_changed_line(std::string_view before, std::string_view after);

/// Brings the score page and the source pane's Editor tab to the front and returns the reveal of `line`.
[[nodiscard]] quova_app_shell::SourceReveal reveal_source_change_core(quova_app_shell::panels::PaneTree* tree,
                                                                      quova_app_shell::panels::PanelChrome& chrome,
                                                                      quova_app_shell::ShellState& shell,
                                                                      std::uint64_t line);

}  // namespace quova_app_source
