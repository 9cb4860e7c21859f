// The assistant's texts on General MIDI: the help topic on how the ABC source declares a part's program and
// score channel, with the table of the 128 programs and their 0-based numbers, and the block of a request that
// tells how each part of the compiled score sounds at the start of the turn.
#pragma once

#include <optional>
#include <string>

#include "quova/source/model.h"

namespace quova_app_assistant {

[[nodiscard]] const std::string& gm_help_topic();

/// One line a playback lane of the compile: its voices, name, program and score channel; nothing without a
/// successful compile or without lanes.
[[nodiscard]] std::optional<std::string> part_programs_block(const quova_source::model::SourceCompileResult* compile);

}  // namespace quova_app_assistant
