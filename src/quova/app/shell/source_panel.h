// The source pane's model in the shell: the text with its diagnostics and history, replaced as a whole or
// edited in place when the text is exactly what the editor expected, and never touched while playing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quova_app_shell {

struct ShellState;

/// In this order: the smallest is the most severe.
enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

/// The shell's copy of one problem the last compile found.
struct SourcePanelDiagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    std::string message;
    /// Of the start of the problem's span, from 1; the column counts characters. Both or neither.
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    /// The start of the span in the compiled text.
    std::uint64_t byte_offset = 0;
    bool operator==(const SourcePanelDiagnostic&) const = default;
};

/// One stored revision of the source as the History tab shows it.
struct SourceHistoryEntry {
    std::string origin;
    std::uint64_t rev = 0;
    /// Whole seconds since 1970-01-01 UTC.
    std::int64_t ts = 0;
    std::uint64_t bytes = 0;
    /// Its text is the session's source document's text.
    bool identical = false;
    /// Its text is of the source document's format (ABC or MusicXML).
    bool same_format = false;
    bool operator==(const SourceHistoryEntry&) const = default;
};

enum class SourceStatus : std::uint8_t { CleanValid = 0, Edited = 1, Invalid = 2 };

struct SourcePanelState {
    std::vector<SourcePanelDiagnostic> diagnostics;
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    std::uint64_t compiled_revision = 1;
    std::uint64_t text_revision = 1;
    SourceStatus status = SourceStatus::CleanValid;
    /// The status an edit waiting in the virtual editor covers up, brought back when the edit is discarded.
    std::optional<SourceStatus> status_before_edit;
    /// A view choice of the pane (255: none); every setter resets it.
    std::uint8_t focus = 255;
    bool operator==(const SourcePanelState& o) const;
};

struct HistoryNotice {
    std::string text;
    bool is_error = false;
    bool operator==(const HistoryNotice&) const = default;
};

/// The tabs of the source pane and the two views of its Editor tab.
enum class SourceTab : std::uint8_t { Editor = 0, Diagnostics = 1, History = 2 };
enum class SourceView : std::uint8_t { Abc = 0, Xml = 1 };

/// A revision the History tab asks to restore: enough to find it again, and the shell's source revision at
/// the click, so that a restore against a history or source that changed in between is refused.
struct HistoryRestoreRequest {
    std::uint64_t rev = 0;
    std::int64_t ts = 0;
    std::uint64_t bytes = 0;
    std::uint64_t source_revision = 0;
    bool operator==(const HistoryRestoreRequest&) const = default;
};
struct HistoryCopyRequest {
    std::uint64_t rev = 0;
    std::int64_t ts = 0;
    std::uint64_t bytes = 0;
    bool operator==(const HistoryCopyRequest&) const = default;
};

/// The reveal of one source line after an applied assistant change: scrolled to, then a fading outline.
struct SourceReveal {
    enum class Phase : std::uint8_t { Pending, Running, Idle };
    Phase phase = Phase::Idle;
    /// The toolkit's input time when the glow started, in seconds.
    double started_at = 0;
    std::uint64_t line = 0;
    bool scrolled = false;
};

/// Installs the compiled MusicXML text the score views read. Its old value is retired off the UI thread; when
/// the retirement service refuses it, the old text stays, the retirement-pending mark is set and the answer is
/// false.
bool set_source_musicxml_shared(ShellState& s, std::shared_ptr<const std::string> text);

enum class GuardedReplace : std::uint8_t { Replaced, Shared, Stale, Refused };

void set_source_text(ShellState& s, std::string text);
void set_source_invalid(ShellState& s, std::string text, std::uint64_t revision,
                        std::vector<SourcePanelDiagnostic> diagnostics);
void set_source_clean_valid(ShellState& s, std::string text, std::uint64_t revision,
                            std::vector<SourcePanelDiagnostic> diagnostics);
void set_source_history(ShellState& s, std::vector<SourceHistoryEntry> entries);
void set_source_history_notice(ShellState& s, std::optional<HistoryNotice> notice);
/// Replaces bytes [start, end) in place when the text is at the expected revision and holds the expected text
/// there, and the shell holds the only reference to it.
GuardedReplace try_replace_source_text_range_guarded_in_place(ShellState& s, std::size_t start, std::size_t end,
                                                              std::string_view replacement,
                                                              std::uint64_t expected_revision,
                                                              std::string_view expected_old);

}  // namespace quova_app_shell
