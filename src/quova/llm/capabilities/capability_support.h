// Which optional abilities a request may use (the provider's own web search, image input): the user's switch
// and the built-in rules of what each backend and model can serve, with the sentence shown when it cannot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quova/llm/chat/request.h"
#include "quova/llm/config/config.h"

namespace quova_llm::capabilities {

enum class Capability : std::uint8_t { WebSearch, ImageInput };

/// Nothing when the backend and model serve the ability, else why not.
[[nodiscard]] std::optional<std::string_view> capability_support(const config::VovidarConfig& config,
                                                                 config::BackendKind backend, Capability ability);

/// The switches as they apply to a request: switched on and supported.
[[nodiscard]] chat::CapabilitySettings request_capabilities(const config::VovidarConfig& config,
                                                            config::BackendKind backend);

}  // namespace quova_llm::capabilities
