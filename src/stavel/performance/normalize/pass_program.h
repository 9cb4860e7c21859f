// Pass lists: on which repeat passes a note, a tie or a sound element sounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stavel/performance/normalized_records.h"

namespace stavel_performance::normalize {

/// Compiles a pass list such as "1, 3" into `pool`: no text sounds on every pass; a list of strictly increasing
/// positive numbers sounds on those passes; anything else, or a list that would grow the pool beyond `pool_limit`,
/// on none (the latter also sets `overflowed`).
[[nodiscard]] NormalizedPassProgram compile_pass_program(std::optional<std::string_view> text,
                                                         std::vector<std::uint32_t>& pool, std::uint32_t pool_limit,
                                                         bool& overflowed);

}  // namespace stavel_performance::normalize
