/*
 * Implements the settings' behaviour: key parking between presets, the lookup of advanced
 * parameters per model, and the adjustments made on loading. The advanced parameter methods all go
 * through advanced_params_key, so reading, parsing and storing agree on one entry for the current
 * preset and model.
 */
#include "quova/llm/config/config.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "quova/llm/advanced_params.h"

namespace quova_llm::config {

namespace {

// Indexed by the numeric value of BackendKind, so the order must follow the enumerators.
constexpr std::array<std::string_view, 4> kBackendNames{"Mock", "OpenAi", "Anthropic", "Llama"};

/// Reply-token limits that older defaults of a few providers left too small for their models.
constexpr std::uint64_t kOldDefaultMaxTokens = 16384;
// Serves both as the raised limit for Moonshot and Zai and as the ceiling for one Gemini model.
constexpr std::uint64_t kLongReplyMaxTokens = 65536;
constexpr std::uint64_t kMimoMaxTokens = 131072;

}  // namespace

std::string_view backend_name(BackendKind kind) {
    return kBackendNames[static_cast<std::size_t>(kind)];
}

// Keeps the current key in api_key and the others in saved_keys. Going from Groq with key "a" to a
// preset with parked key "b" stores "a" under "groq", sets api_key to "b" and removes the entry it
// came from. URL and model are not touched.
void OpenAiSettings::switch_preset(ProviderPreset next) {
    if (next == preset) {
        return;
    }
    const std::string old_id(presets::preset_id(preset));
    // Emptying api_key here means a preset with no parked key starts without one instead of
    // inheriting the old preset's.
    std::string key = std::exchange(api_key, std::string());
    if (!key.empty()) {
        saved_keys[old_id] = std::move(key);
    } else {
        // A key the user cleared must not reappear from an older entry on switching back.
        saved_keys.erase(old_id);
    }
    const auto parked = saved_keys.find(std::string(presets::preset_id(next)));
    if (parked != saved_keys.end()) {
        api_key = std::move(parked->second);
        saved_keys.erase(parked);
    }
    preset = next;
}

std::string VovidarConfig::model_label() const {
    switch (backend) {
        case BackendKind::Mock:
            return std::string(kMockModelLabel);
        case BackendKind::OpenAi:
            return openai.model;
        case BackendKind::Anthropic:
            return anthropic.model;
        case BackendKind::Llama:
            return llama.model_spec;
    }
    return {};
}

std::optional<std::string> VovidarConfig::advanced_params_key(BackendKind kind) const {
    switch (kind) {
        case BackendKind::OpenAi:
            // Trimming lets " m " and "m" share an entry: with Groq both give "openai:groq:m". The
            // preset is included so the same model name at two providers keeps separate
            // parameters.
            return "openai:" + std::string(presets::preset_id(openai.preset)) + ":" +
                   std::string(base::trim(openai.model));
        case BackendKind::Anthropic:
            return "anthropic:" + std::string(base::trim(anthropic.model));
        case BackendKind::Mock:
        case BackendKind::Llama:
            return std::nullopt;
    }
    return std::nullopt;
}

// Having no key for the kind and having no stored entry look the same to the caller: both give an
// empty text.
std::string VovidarConfig::advanced_params_text(BackendKind kind) const {
    const auto key = advanced_params_key(kind);
    if (!key) {
        return {};
    }
    const auto found = advanced_params.find(*key);
    return found == advanced_params.end() ? std::string() : found->second;
}

base::Result<std::optional<base::JsonObject>, std::string> VovidarConfig::advanced_request_patch(
    BackendKind kind) const {
    return advanced_params::parse_advanced_params(advanced_params_text(kind));
}

void VovidarConfig::set_advanced_params_text(BackendKind kind, std::string text) {
    const auto key = advanced_params_key(kind);
    if (!key) {
        return;
    }
    if (base::is_blank(text)) {
        advanced_params.erase(*key);
    } else {
        advanced_params[*key] = std::move(text);
    }
}

// Running it again changes nothing, since each adjusted value no longer meets its condition or is
// already within the cap.
void apply_load_adjustments(VovidarConfig& config) {
    OpenAiSettings& openai = config.openai;
    // Only this exact value is raised, wherever it came from; any other limit is left alone.
    if (openai.max_tokens == kOldDefaultMaxTokens) {
        if (openai.preset == ProviderPreset::Moonshot || openai.preset == ProviderPreset::Zai) {
            openai.max_tokens = kLongReplyMaxTokens;
        } else if (openai.preset == ProviderPreset::Mimo) {
            openai.max_tokens = kMimoMaxTokens;
        }
    }
    if (openai.preset != ProviderPreset::Gemini) {
        return;
    }
    // Trailing slashes would defeat the comparison below. The shortened URL is kept even when it
    // turns out not to be the default.
    while (openai.base_url.ends_with('/')) {
        openai.base_url.pop_back();
    }
    // A Gemini preset pointed at another address keeps its model and limit.
    if (openai.base_url != presets::default_base_url(ProviderPreset::Gemini)) {
        return;
    }
    // The retired Gemini model moves to its successor, whose replies are capped.
    if (openai.model == "gemini-2.0-flash") {
        openai.model = "gemini-3.8-flash";
    }
    // A separate test, so it also catches the model just renamed above. The cap only lowers:
    // 131072 becomes 65536, while 16384 stays.
    if (openai.model == "gemini-3.8-flash") {
        openai.max_tokens = std::min(openai.max_tokens, kLongReplyMaxTokens);
    }
}

}  // namespace quova_llm::config
