// The assistant's settings: which backend answers, each backend's connection, sampling, the spend limit, display
// and capability switches, the reply language and per-model advanced request parameters. One plain value, owned
// by the application, loaded from and saved to "vovidar.json"; the API keys themselves live in the keyring.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "quova/llm/chat/request.h"
#include "quova/llm/presets/provider_preset.h"

namespace quova_llm::config {

class ApiKeyStore;

using presets::ProviderPreset;

enum class BackendKind : std::uint8_t { Mock, OpenAi, Anthropic, Llama };

/// The model label of the mock backend, which calls no provider.
inline constexpr std::string_view kMockModelLabel = "mock-local";

enum class ReplyLanguageSetting : std::uint8_t { MatchUi, MatchMessage, English, Spanish };

struct OpenAiSettings {
    ProviderPreset preset = ProviderPreset::Groq;
    std::string base_url = std::string(presets::default_base_url(ProviderPreset::Groq));
    std::string api_key;  // the current preset's key
    std::string model = "openai/gpt-oss-120b";
    std::uint64_t max_tokens = 16384;
    /// Keys parked under the other presets, by lower-case preset id.
    std::map<std::string, std::string> saved_keys;
    bool thinking = false;

    /// Makes `preset` current, parking the current key under the old preset and taking the new one's.
    void switch_preset(ProviderPreset preset);

    friend bool operator==(const OpenAiSettings&, const OpenAiSettings&) = default;
};

struct AnthropicSettings {
    std::string api_key;
    std::string base_url = std::string(presets::kAnthropicBaseUrl);
    std::string model = "claude-sonnet-5-5";
    std::uint64_t max_tokens = 16384;

    friend bool operator==(const AnthropicSettings&, const AnthropicSettings&) = default;
};

struct LlamaSettings {
    std::string model_spec = "gpt-oss-20b";
    std::string model_path = "models/openai_gpt-oss-20b-Q3_K_XL.gguf";
    std::uint32_t n_ctx = 4096;
    std::uint32_t n_gpu_layers = 999;
    std::uint64_t max_tokens = 1024;

    friend bool operator==(const LlamaSettings&, const LlamaSettings&) = default;
};

struct SamplingSettings {
    float temperature = 0.8F;
    std::int32_t top_k = 40;
    float top_p = 0.95F;

    friend bool operator==(const SamplingSettings&, const SamplingSettings&) = default;
};

/// US dollars; absent (or zero or negative for the limit) means none.
struct BudgetSettings {
    std::optional<double> session_usd;
    std::optional<double> input_usd_per_mtok;
    std::optional<double> output_usd_per_mtok;

    friend bool operator==(const BudgetSettings&, const BudgetSettings&) = default;
};

struct VovidarUiSettings {
    bool show_live_reasoning = true;

    friend bool operator==(const VovidarUiSettings&, const VovidarUiSettings&) = default;
};

struct VovidarConfig {
    BackendKind backend = BackendKind::Llama;
    OpenAiSettings openai;
    AnthropicSettings anthropic;
    LlamaSettings llama;
    SamplingSettings sampling;
    BudgetSettings budget;
    VovidarUiSettings ui;
    ReplyLanguageSetting reply_language = ReplyLanguageSetting::MatchUi;
    chat::CapabilitySettings capabilities;
    /// Advanced request parameters by model key ("openai:groq:model", "anthropic:model").
    std::map<std::string, std::string> advanced_params;

    /// Reads the file leniently: an unreadable file gives the defaults. The keys come from `keys`, or from the
    /// file where the keyring has none.
    [[nodiscard]] static VovidarConfig load_from(const std::filesystem::path& path, ApiKeyStore& keys);
    /// Stores the keys in `keys` and writes the file in place, without any key text.
    [[nodiscard]] base::Result<void, std::string> save_to(const std::filesystem::path& path, ApiKeyStore& keys) const;

    /// "mock-local", or the configured backend's model.
    [[nodiscard]] std::string model_label() const;
    [[nodiscard]] std::optional<std::string> advanced_params_key(BackendKind kind) const;
    [[nodiscard]] std::string advanced_params_text(BackendKind kind) const;
    [[nodiscard]] base::Result<std::optional<base::JsonObject>, std::string> advanced_request_patch(
        BackendKind kind) const;
    /// Stores a text that is not blank under the model key, unchanged; a blank one removes the entry.
    void set_advanced_params_text(BackendKind kind, std::string text);

    friend bool operator==(const VovidarConfig&, const VovidarConfig&) = default;
};

[[nodiscard]] std::string_view backend_name(BackendKind kind);

/// The file's text for a configuration (keys left out), and its reading; for the file functions and tests.
[[nodiscard]] std::string encode_config(const VovidarConfig& config);
[[nodiscard]] std::optional<VovidarConfig> decode_config(std::string_view text);
/// The changes made to a configuration as it is loaded, for providers whose older defaults moved.
void apply_load_adjustments(VovidarConfig& config);

}  // namespace quova_llm::config
