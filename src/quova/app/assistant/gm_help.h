// The assistant's help text on General MIDI: how the ABC source declares a part's program and score channel,
// and the table of the 128 programs with their 0-based numbers.
#pragma once

#include <string>

namespace quova_app_assistant {

[[nodiscard]] const std::string& gm_help_topic();

}  // namespace quova_app_assistant
