// The budgets plug-in states are held to: 64 MiB for one instrument, 96 MiB of raw state written to one
// session, 96 MiB of distinct state buffers kept in memory. Measured before a captured or replacing state is
// taken into the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quova/app/racks/instrument_rack.h"

namespace quova_app_shell {
struct ShellState;
}

namespace quova_app_editors {

inline constexpr std::uint64_t mebibyte = 1'048'576;
inline constexpr std::uint64_t per_instrument_state_limit = 64 * mebibyte;
inline constexpr std::uint64_t session_state_limit = 96 * mebibyte;
inline constexpr std::uint64_t live_state_limit = 96 * mebibyte;

/// "The plug-in returned {} MiB of state; quova's per-instrument limit is {} MiB." for a state over the limit.
[[nodiscard]] std::optional<std::string> per_instrument_state_error(std::uint64_t bytes);

struct StateBudgetCount {
    bool count_parked_racks = false;
};

/// Measures every rack's state, the part's own rack's replaced by `candidate` when that is the same plug-in,
/// and the parked racks' when asked; the failure text when a budget would be exceeded.
[[nodiscard]] std::optional<std::string> plugin_state_budget_error_counting(
    const quova_app_shell::ShellState& shell, std::size_t part,
    const std::optional<quova_app_racks::PartInstrument>& candidate, StateBudgetCount count);

/// As above, evicting the oldest parked racks while that helps; never evicts when the active racks alone
/// exceed a budget. Racks evicted before a final failure stay evicted.
[[nodiscard]] std::optional<std::string> plugin_state_budget_error_making_room(
    quova_app_shell::ShellState& shell, std::size_t part,
    const std::optional<quova_app_racks::PartInstrument>& candidate);

}  // namespace quova_app_editors
