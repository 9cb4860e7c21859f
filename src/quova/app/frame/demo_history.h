// The source history a screenshot run shows (QUOVA_SCREENSHOT with QUOVA_OPEN_HISTORY): the open score as if it had
// been imported two days ago, sketched on, revised by the assistant, rolled back and restored.
#pragma once

#include <cstdint>

namespace quova_app_control::document {
struct Documents;
}
namespace quova_app_shell {
struct ShellState;
}

namespace quova_app_frame {

/// Appends the demonstration revisions to the document's history, oldest first, dated back from `now` (whole
/// seconds since 1970), rebuilds the shell's history list and marks the shell changed. A document without source
/// text is left as it is.
void seed_demo_history(quova_app_control::document::Documents& documents, quova_app_shell::ShellState& shell,
                       std::int64_t now);

}  // namespace quova_app_frame
