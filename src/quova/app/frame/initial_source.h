// The score the window opens with: the file named by QUOVA_ABC or QUOVA_MUSICXML, else a new document.
#pragma once

#include <optional>

#include "quova/source/model.h"

namespace quova_app_frame {

/// The named start-up file as a source of its kind, or none without one. A file that cannot be read is reported
/// on standard error.
[[nodiscard]] std::optional<quova_source::model::SourceDocument> initial_source();

}  // namespace quova_app_frame
