// The text of an outcome row, in the interface language.
#pragma once

#include <string>

#include "quova/app/assistant/outcome.h"

namespace quova_app_assistant {

[[nodiscard]] std::string display_text(const VovidarOutcome& outcome);

}  // namespace quova_app_assistant
