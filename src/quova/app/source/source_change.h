// Showing the musician where a source change proposed by the assistant landed: the first line that differs,
// and bringing the score page and the source editor into view with that line to reveal.
#pragma once

#include <cstdint>
#include <string_view>

#include "quova/app/shell/panes.h"
#include "quova/app/shell/state.h"

namespace quova_app_source {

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
