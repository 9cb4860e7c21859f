// The assistant's start: the desktop keyring is opened and "vovidar.json" read on a thread of their own, since a
// keyring may take seconds to answer and the window must not wait for it. Until they are in, the default
// settings and their backend stand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quova/app/control/assistant/assistant_state.h"

namespace quova_app_control::assistant {

/// Resolves the default settings' backend and starts "quova-vovidar-keys".
void begin_start_up(AssistantState& state, const std::optional<std::filesystem::path>& settings_file);

/// Installs the key store and the settings once they are read; true when it did.
bool poll_start_up(AssistantState& state);

/// What the status line says about where the keys are kept; nothing when all is well or not yet known.
[[nodiscard]] std::optional<std::string> key_store_note(const AssistantState& state);

}  // namespace quova_app_control::assistant
