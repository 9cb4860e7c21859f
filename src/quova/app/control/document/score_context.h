// What the assistant is told about the open score with every request: the score's title, revision, first tempo,
// meter and key and its parts, the musician's selection resolved to part, staff and voice, and the view in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/llm/chat/request.h"
#include "quova/score/document.h"
#include "quova/score/selection.h"

namespace quova_app_control::document {

/// The shell's selection.
using quova_score::selection::Selection;

/// What the last check of a source text found.
struct SourceCheck {
    bool valid = true;
    /// The first problem reported, when it was not valid.
    std::optional<std::string> first_problem;
};

/// The context of the next request; the reply language and the instrument and wiring blocks stay empty. The
/// source snapshot is there only when a source text is given, and its validity is unknown without a check.
[[nodiscard]] quova_llm::chat::ComposerContext composer_context_from_score_and_source_for_view(
    const quova_score::document::ScoreDocument& score, const Selection* selection, bool page_view,
    const std::string* source = nullptr, const SourceCheck* check = nullptr);

}  // namespace quova_app_control::document
