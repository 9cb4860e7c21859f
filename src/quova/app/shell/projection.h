// The shell built from the part tracks of a compiled score, and carried across a recompile: every per-part
// setting follows its part by voice key, and the settings of a part that left the score wait under its key.
#pragma once

#include <cstdint>
#include <vector>

#include "quova/app/shell/state.h"

namespace quova_app_shell {

/// A record for a document with these parts and every setting at its default.
[[nodiscard]] ShellState from_part_rows(std::vector<PartRow> rows, std::uint64_t revision);
/// Replaces the part rows after a recompile; an unchanged projection changes nothing.
void set_studio_projection(ShellState& s, std::vector<PartRow> rows, std::uint64_t revision);
[[nodiscard]] std::vector<std::optional<std::string>> part_voice_keys(const std::vector<PartRow>& rows);

}  // namespace quova_app_shell
