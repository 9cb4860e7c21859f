// What the assistant knows of hosted models from their identifiers alone: the suggested models of each preset,
// the built-in Anthropic models, the price table, and which request parameters a model accepts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quova/llm/presets/provider_preset.h"

namespace quova_llm::presets {

struct SuggestedModel {
    ProviderPreset preset;
    std::string_view id;
    std::string_view label;
};

struct AnthropicModelPreset {
    std::string_view id;
    std::string_view label;
    std::uint64_t default_max_tokens;
    std::uint64_t max_output_tokens;
};

/// The largest reply-token limit offered for an Anthropic model that is not built in.
inline constexpr std::uint64_t kUnlistedAnthropicMaxOutputTokens = 64000;

/// Every preset's suggested models, in preset order and, within one, in the order they are offered.
[[nodiscard]] std::span<const SuggestedModel> suggested_models();
[[nodiscard]] std::span<const SuggestedModel> suggested_models(ProviderPreset preset);
[[nodiscard]] std::span<const AnthropicModelPreset> anthropic_models();

/// The text after the last "/", ASCII lower-cased: openai/GPT-OSS-120B gives "gpt-oss-120b".
[[nodiscard]] std::string model_basename(std::string_view model);
/// The built-in Anthropic model whose id equals `model` exactly.
[[nodiscard]] std::optional<AnthropicModelPreset> anthropic_model_preset(std::string_view model);
/// US dollars per million (input, output) tokens; free tiers ("…:free") cost nothing.
[[nodiscard]] std::optional<std::pair<double, double>> model_pricing_usd_per_mtok(std::string_view model);

[[nodiscard]] float openai_temperature_max(std::string_view model);
/// Only the MiMo preset's mimo- models take an on/off reasoning switch.
[[nodiscard]] bool openai_thinking_toggle(ProviderPreset preset, std::string_view model);
/// `thinking` is the switch when the model takes one, nothing otherwise.
[[nodiscard]] bool openai_omits_temperature(std::string_view model, std::optional<bool> thinking);
[[nodiscard]] bool openai_model_replays_reasoning(std::string_view model);
[[nodiscard]] bool anthropic_model_omits_sampling(std::string_view model);
[[nodiscard]] bool anthropic_model_supports_thinking(std::string_view model);

}  // namespace quova_llm::presets
