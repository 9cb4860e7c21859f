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

struct SourcePanelDiagnostic {
    std::uint8_t severity = 0;
    std::string code;
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const SourcePanelDiagnostic&) const = default;
};

struct SourceHistoryEntry {
    std::string origin;
    std::uint64_t revision = 0;
    std::int64_t time = 0;
    bool is_current = false;
    bool format_differs = false;
    bool operator==(const SourceHistoryEntry&) const = default;
};

enum class SourceStatus : std::uint8_t { CleanValid = 0, Edited = 1, Invalid = 2 };

struct SourcePanelState {
    std::vector<SourcePanelDiagnostic> diagnostics;
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    std::uint64_t compiled_revision = 1;
    std::uint64_t text_revision = 1;
    SourceStatus status = SourceStatus::CleanValid;
    /// A view choice of the pane (255: none); every setter resets it.
    std::uint8_t focus = 255;
    bool operator==(const SourcePanelState& o) const;
};

struct HistoryNotice {
    std::string text;
    std::uint8_t kind = 0;
    bool operator==(const HistoryNotice&) const = default;
};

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
