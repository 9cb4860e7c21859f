// What the History tab decides per row before drawing it, and its texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/shell/state.h"

namespace quova_app_views_source {

enum class HistoryRowKind : std::uint8_t { Current, Restorable, Blocked };
struct HistoryRowState {
    HistoryRowKind kind = HistoryRowKind::Restorable;
    /// Why a blocked row's Restore key is disabled (English; translated when shown).
    std::string_view reason;
};

/// One state per entry of the shell's history, in its order.
[[nodiscard]] std::vector<HistoryRowState> history_row_states(const quova_app_shell::ShellState& shell);
/// The line above the list, if any.
[[nodiscard]] std::optional<std::string> history_header(const quova_app_shell::ShellState& shell);
/// "r12" for revision 12.
[[nodiscard]] std::string revision_label(std::uint64_t rev);
/// "just now", "{}m ago", "{}h ago" or "{}d ago".
[[nodiscard]] std::string relative_time(std::int64_t now, std::int64_t ts);

}  // namespace quova_app_views_source
