// Whether a part still plays the plug-in an editor was opened for, and the shell counter that tells a waiting
// capture the assignments were replaced meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quova/app/shell/state.h"

namespace quova_app_editors {

/// Advances with every change of part instruments or racks (replacements, takes, rack state, drafts, installs).
[[nodiscard]] std::uint64_t instrument_revision(const quova_app_shell::ShellState& shell);

/// The same bundle path: equal bytes, or equal component by component ("a//b/./c" is "a/b/c").
[[nodiscard]] bool same_bundle_path(const std::filesystem::path& a, const std::filesystem::path& b);

/// True when the part has an assignment whose class id text is byte for byte `class_id` and whose bundle path
/// is `path` as a file-system path: redundant separators and "." components do not matter.
[[nodiscard]] bool assignment_still_matches(const quova_app_shell::ShellState& shell, std::size_t part,
                                            std::string_view class_id, const std::filesystem::path& path);

}  // namespace quova_app_editors
