#include "quova/llm/backend/resolve.h"

#include "quova/llm/api/anthropic.h"
#include "quova/llm/api/openai.h"
#include "quova/llm/presets/models.h"

namespace quova_llm::backend {

namespace {

using config::BackendKind;
using config::VovidarConfig;
using presets::ProviderPreset;

constexpr std::string_view kSettingsHint = "Open Vovidar Settings and check the backend's URL, model, and API key.";

// Keyed by the backend the user configured, not by the one that took over, since the advice is
// about repairing the original choice.
std::string_view fallback_hint(BackendKind configured) {
    switch (configured) {
        case BackendKind::Mock:
            return "Open Vovidar Settings to pick a backend.";
        case BackendKind::OpenAi:
        case BackendKind::Anthropic:
            return kSettingsHint;
        case BackendKind::Llama:
            return "Enable the `llama` feature and download a GGUF, or open Vovidar Settings and pick a provider "
                   "with an API key.";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return kSettingsHint;
}

// Expects a base URL that build_backend has found not to be empty. The key and model are copied
// unchecked, so an empty key gets this far.
std::shared_ptr<const chat::ChatBackend> openai_backend(const VovidarConfig& config,
                                                        std::optional<base::JsonObject> patch) {
    const config::OpenAiSettings& s = config.openai;
    api::openai::OpenAiOptions options;
    options.base_url = s.base_url;
    options.api_key = s.api_key;
    options.model = s.model;
    options.advanced_patch = std::move(patch);
    options.max_tokens = s.max_tokens;
    options.temperature = config.sampling.temperature;
    options.api_key_header = s.preset == ProviderPreset::Mimo;
    // The user's thinking switch is passed on only where this preset and model have such a toggle;
    // otherwise the option keeps its own default.
    if (presets::openai_thinking_toggle(s.preset, s.model)) {
        options.thinking = s.thinking;
    }
    return std::make_shared<const api::openai::OpenAiBackend>(std::move(options));
}

std::shared_ptr<const chat::ChatBackend> anthropic_backend(const VovidarConfig& config,
                                                           std::optional<base::JsonObject> patch) {
    const config::AnthropicSettings& s = config.anthropic;
    api::anthropic::AnthropicOptions options;
    options.base_url = s.base_url;
    options.api_key = s.api_key;
    options.model = s.model;
    options.advanced_patch = std::move(patch);
    options.max_tokens = s.max_tokens;
    // Sampling is shared by the providers rather than stored per backend; of its fields only the
    // temperature is handed over.
    options.temperature = config.sampling.temperature;
    return std::make_shared<const api::anthropic::AnthropicBackend>(std::move(options));
}

/// Tries another configured provider; nothing when it does not apply or does not build.
std::optional<ResolvedBackend> try_fallback(const VovidarConfig& config, BackendKind kind) {
    // Changing the kind on a copy makes build_backend apply the fallback's own checks and advanced
    // parameters, while the caller's configuration stays as it was.
    VovidarConfig copy = config;
    copy.backend = kind;
    auto built = build_backend(copy);
    if (!built) {
        return std::nullopt;
    }
    // The notice is left empty here because only resolve_backend knows the error that led to the
    // fallback.
    return ResolvedBackend{std::move(*built), kind, std::nullopt};
}

}  // namespace

base::Result<std::uint64_t, chat::LlmError> UnavailableBackend::stream_chat(chat::ChatRequest,
                                                                            chat::ChatEventSink&) const {
    return base::fail(chat::LlmError{"Vovidar unavailable. Configure a provider in Vovidar Settings."});
}

base::Result<std::uint64_t, chat::LlmError> MockBackend::stream_chat(chat::ChatRequest,
                                                                     chat::ChatEventSink& sink) const {
    // An error from the sink ends the call at once, so Finished is not sent to a receiver that
    // refused Started.
    TRY(sink.emit(chat::event::Started{std::string(config::kMockModelLabel)}));
    TRY(sink.emit(chat::event::Finished{0, chat::StopReason::Completed}));
    return std::uint64_t{0};
}

base::Result<std::shared_ptr<const chat::ChatBackend>, chat::LlmError> build_backend(const VovidarConfig& config) {
    // Parsed before the provider checks, so malformed advanced parameters are reported ahead of an
    // empty URL or key. A false result means the text was rejected; having no patch is a success
    // that holds an empty optional.
    auto patch = config.advanced_request_patch(config.backend);
    if (!patch) {
        return base::fail(chat::LlmError{"Advanced parameters: " + patch.error()});
    }
    switch (config.backend) {
        case BackendKind::Mock:
            return base::fail(chat::LlmError{"Select a configured Vovidar provider."});
        case BackendKind::OpenAi:
            // Only the URL is required here. An empty key is let through because Ollama and custom
            // presets may work without one.
            if (config.openai.base_url.empty()) {
                return base::fail(chat::LlmError{"OpenAI base URL is empty"});
            }
            return openai_backend(config, std::move(*patch));
        case BackendKind::Anthropic:
            if (config.anthropic.api_key.empty()) {
                return base::fail(chat::LlmError{"Anthropic API key is empty"});
            }
            return anthropic_backend(config, std::move(*patch));
        case BackendKind::Llama:
            break;
    }
    // Models run in process are not part of this program.
    return base::fail(chat::LlmError{"local model support was not compiled in (enable the `llama` feature)"});
}

// Does not fail: problems come back in the notice. The kind in the result can differ from
// config.backend, so callers that depend on the backend in use must read it from there.
ResolvedBackend resolve_backend(const VovidarConfig& config) {
    auto built = build_backend(config);
    if (built) {
        return ResolvedBackend{std::move(*built), config.backend, std::nullopt};
    }
    const std::string error = built.error().message;
    const config::OpenAiSettings& openai = config.openai;
    // These presets count as configured without a key. Any other preset with an empty key is
    // passed over as a fallback, even when its URL is set.
    const bool keyless = openai.preset == ProviderPreset::Ollama || openai.preset == ProviderPreset::Custom;
    std::optional<std::pair<ResolvedBackend, std::string>> fallback;
    // The configured kind is excluded because it has just failed to build.
    if (config.backend != BackendKind::OpenAi && !openai.base_url.empty() && (keyless || !openai.api_key.empty())) {
        if (auto resolved = try_fallback(config, BackendKind::OpenAi)) {
            fallback.emplace(std::move(*resolved), std::string(presets::preset_id(openai.preset)));
        }
    }
    // Runs only when OpenAi gave nothing, which gives that provider precedence when both are
    // configured.
    if (!fallback && config.backend != BackendKind::Anthropic && !config.anthropic.api_key.empty()) {
        if (auto resolved = try_fallback(config, BackendKind::Anthropic)) {
            fallback.emplace(std::move(*resolved), "anthropic");
        }
    }
    if (fallback) {
        // With Anthropic configured but keyless and a Groq key present, this reads "Anthropic API
        // key is empty — using the groq backend instead." followed by the settings hint.
        fallback->first.notice = error + " — using the " + fallback->second + " backend instead. " +
                                 std::string(fallback_hint(config.backend));
        return std::move(fallback->first);
    }
    // Tested after the fallbacks, so a Mock setting still gives way to a provider that is
    // configured. The build error is dropped here, as nothing went wrong from the user's side.
    if (config.backend == BackendKind::Mock) {
        // No provider is configured and none was asked for: the mock backend answers, so the mock teacher runs.
        return ResolvedBackend{std::make_shared<const MockBackend>(), BackendKind::Mock, std::nullopt};
    }
    // The sentence below adds its own full stop, so one at the end of the error is cut to avoid
    // "..". The view points into error, which lives until the return.
    std::string_view clause = error;
    if (clause.ends_with('.')) {
        clause.remove_suffix(1);
    }
    return ResolvedBackend{
        std::make_shared<const UnavailableBackend>(), config.backend,
        "Vovidar unavailable: " + std::string(clause) + ". Open Vovidar Settings to configure a provider."};
}

}  // namespace quova_llm::backend
