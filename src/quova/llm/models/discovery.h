// Lists the chat models a configured provider offers, page by page within fixed limits, keeping only those fit
// for the assistant (tool use, text out, a large context), sorted by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/llm/config/config.h"

namespace quova_llm::models {

enum class ModelListStyle : std::uint8_t { OpenAi, Gemini, Anthropic };

struct AvailableModel {
    std::string id;
    std::string label;  // the provider's display name, else the id
    std::optional<std::uint64_t> max_output_tokens;

    friend bool operator==(const AvailableModel&, const AvailableModel&) = default;
};

struct ModelConnection {
    std::string base_url;
    std::string api_key;
    ModelListStyle style = ModelListStyle::OpenAi;
    presets::ProviderPreset preset = presets::ProviderPreset::Groq;

    /// Nothing for the backends that have no list to fetch.
    [[nodiscard]] static std::optional<ModelConnection> from_config(const config::VovidarConfig& config);
    /// Blocks for at most half a minute; the failure is the sentence the picker shows.
    [[nodiscard]] base::Result<std::vector<AvailableModel>, std::string> fetch() const;
};

}  // namespace quova_llm::models
