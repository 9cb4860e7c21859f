// The two guards that keep stored rack rows within what a reopened session accepts: the bounded reader of a
// whole rack list with session-wide totals, and the check every save runs before it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quova/app/session_file/rack_rows.h"

namespace quova_app_session_file {

inline constexpr std::size_t kMaxRackRows = 4096;
inline constexpr std::uint64_t kMaxMemberPartIndex = 4095;

/// One state text as a list of rack rows; refusals read "bad instrument_racks state: {reader's message}".
[[nodiscard]] SessionResult<std::vector<InstrumentRackRow>> decode_instrument_racks(std::string_view text);
/// The rows' total decoded plug-in state size, or the first rule a reopen would break.
[[nodiscard]] SessionResult<std::uint64_t> validate_rack_rows_for_reopen(const std::vector<InstrumentRackRow>& rows);
/// `total` plus the decoded state size of each row.
[[nodiscard]] SessionResult<std::uint64_t> rack_state_total(const std::vector<InstrumentRackRow>& rows,
                                                            std::uint64_t total);
/// A text that is one rack row rather than a list of them.
[[nodiscard]] std::optional<std::vector<InstrumentRackRow>> single_rack_row(std::string_view text);
/// Adds one plug-in state's decoded size to a running total, refusing one above 64 MiB.
[[nodiscard]] SessionResult<std::uint64_t> add_plugin_state(std::uint64_t total, std::string_view state_b64);

}  // namespace quova_app_session_file
