// The OpenAI-compatible providers the assistant knows by name, with the one table of their public hosts: the
// API base each preset starts from and the console page where the user gets a key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quova_llm::presets {

enum class ProviderPreset : std::uint8_t {
    Groq,
    Cerebras,
    Mistral,
    OpenRouter,
    Gemini,
    Moonshot,
    Zai,
    Mimo,
    Ollama,
    Custom,
};

struct ProviderEndpoint {
    ProviderPreset preset;
    std::string_view name;   // the variant name the settings file writes
    std::string_view id;     // lower case: keys saved API keys and advanced parameters
    std::string_view label;  // shown as written in the provider list
    /// The OpenAI-compatible API base the preset applies; empty for a custom endpoint.
    std::string_view base_url;
    /// The page that hands out keys (or the download page of a local server); empty when there is none.
    std::string_view console_url;
};

inline constexpr std::array<ProviderEndpoint, 10> kProviderEndpoints{{
    {ProviderPreset::Groq, "Groq", "groq", "Groq", "https://api.groq.com/openai/v1", "https://console.groq.com/keys"},
    {ProviderPreset::Cerebras, "Cerebras", "cerebras", "Cerebras", "https://api.cerebras.ai/v1",
     "https://cloud.cerebras.ai/"},
    {ProviderPreset::Mistral, "Mistral", "mistral", "Mistral", "https://api.mistral.ai/v1",
     "https://console.mistral.ai/api-keys"},
    {ProviderPreset::OpenRouter, "OpenRouter", "openrouter", "OpenRouter", "https://openrouter.ai/api/v1",
     "https://openrouter.ai/keys"},
    {ProviderPreset::Gemini, "Gemini", "gemini", "Google Gemini",
     "https://generativelanguage.googleapis.com/v1beta/openai", "https://aistudio.google.com/apikey"},
    {ProviderPreset::Moonshot, "Moonshot", "moonshot", "Moonshot AI (Kimi)", "https://api.moonshot.ai/v1",
     "https://platform.moonshot.ai/console/api-keys"},
    {ProviderPreset::Zai, "Zai", "zai", "Z.ai (GLM)", "https://api.z.ai/api/paas/v4",
     "https://z.ai/manage-apikey/apikey-list"},
    {ProviderPreset::Mimo, "Mimo", "mimo", "Xiaomi MiMo", "https://api.xiaomimimo.com/v1",
     "https://platform.xiaomimimo.com/#/console/api-keys"},
    {ProviderPreset::Ollama, "Ollama", "ollama", "Ollama (local, keyless)", "http://localhost:11434/v1",
     "https://ollama.com/download"},
    {ProviderPreset::Custom, "Custom", "custom", "Custom endpoint", "", ""},
}};

/// The Anthropic API's base (no path) and its key page.
inline constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com";
inline constexpr std::string_view kAnthropicConsoleUrl = "https://console.anthropic.com/settings/keys";

[[nodiscard]] constexpr const ProviderEndpoint& endpoint(ProviderPreset preset) {
    return kProviderEndpoints[static_cast<std::size_t>(preset)];
}
[[nodiscard]] constexpr std::string_view preset_id(ProviderPreset preset) {
    return endpoint(preset).id;
}
[[nodiscard]] constexpr std::string_view preset_name(ProviderPreset preset) {
    return endpoint(preset).name;
}
[[nodiscard]] constexpr std::string_view default_base_url(ProviderPreset preset) {
    return endpoint(preset).base_url;
}

/// The preset a stored name gives: the exact variant name, else `Custom`.
[[nodiscard]] constexpr ProviderPreset preset_from_name(std::string_view name) {
    for (const ProviderEndpoint& row : kProviderEndpoints) {
        if (row.name == name) {
            return row.preset;
        }
    }
    return ProviderPreset::Custom;
}

}  // namespace quova_llm::presets
