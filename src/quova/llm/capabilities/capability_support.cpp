/*
 * Decides whether a backend and model can serve web search or image input, and supplies the
 * sentence shown when they cannot. capability_support settles the non-OpenAi kinds directly; for
 * OpenAi it takes the preset's row from a constant table and tests the model's base name against
 * that row's rules. request_capabilities combines those answers with the user's switches.
 * Supporting a new model normally means editing the rule arrays, not the functions.
 */
#include "quova/llm/capabilities/capability_support.h"

#include <array>
#include <span>

#include "quova/llm/presets/models.h"

namespace quova_llm::capabilities {

namespace {

using config::BackendKind;
using presets::ProviderPreset;

constexpr std::string_view kUnverifiedSearch =
    "Web search is not available for this provider in Vovidar (not verified).";

// Prefix also admits longer names that begin with the text; Exact admits that one name only.
enum class Match : std::uint8_t { Prefix, Exact };

struct ModelRule {
    Match match;
    std::string_view text;
};

/// What one preset serves, by the model's base name, and what to say when it does not.
struct PresetRow {
    ProviderPreset preset;
    std::span<const ModelRule> web_search;
    std::span<const ModelRule> image_input;
    std::string_view web_search_reason;
    std::string_view image_input_reason;
};

// As prefixes these take in suffixed variants too: a name such as "kimi-k2.6-x" passes, while
// plain "kimi-k2" does not.
constexpr std::array<ModelRule, 3> kMoonshotImages{
    {{Match::Prefix, "kimi-k3"}, {Match::Prefix, "kimi-k2.6"}, {Match::Prefix, "kimi-k2.7-code"}}};
constexpr std::array<ModelRule, 1> kZaiSearch{{{Match::Prefix, "glm-"}}};
// The flash names are exact, so "glm-5.3-flashx" needs its own entry and plain "glm-5.3" is
// refused. "glm-4.6v" is a prefix and accepts any suffix.
constexpr std::array<ModelRule, 4> kZaiImages{{{Match::Exact, "glm-5.3-flash"},
                                               {Match::Exact, "glm-5.3-flashx"},
                                               {Match::Prefix, "glm-4.6v"},
                                               {Match::Exact, "glm-4.5v"}}};
constexpr std::array<ModelRule, 1> kMimoSearch{{{Match::Prefix, "mimo-"}}};
// Exact matching keeps siblings out: "mimo-v2.5-pro" is not admitted by "mimo-v2.5".
constexpr std::array<ModelRule, 4> kMimoImages{{{Match::Exact, "mimo-v2.5"},
                                                {Match::Exact, "mimo-v2.6-pro"},
                                                {Match::Exact, "mimo-v2.6-flash"},
                                                {Match::Exact, "mimo-v2.6-pro-ultraspeed"}}};

// The rows hold spans and views, not copies, so the rule arrays must have static lifetime, as they
// do here. An empty rule list means no model of that preset has the ability, and its reason is
// then given for every model.
constexpr std::array<PresetRow, 3> kPresetRows{{
    {ProviderPreset::Moonshot,
     {},
     kMoonshotImages,
     "Moonshot's built-in $web_search tool is being retired (2026-10-20) and its streaming behavior is "
     "undocumented, so Vovidar does not use it.",
     "This Kimi model does not accept images — choose kimi-k3 for image input."},
    {ProviderPreset::Zai, kZaiSearch, kZaiImages, kUnverifiedSearch,
     "GLM-5.3 is text-only — choose GLM-5.3-Flash or GLM-5.3-FlashX for image input."},
    {ProviderPreset::Mimo, kMimoSearch, kMimoImages, kUnverifiedSearch,
     "This MiMo model does not accept images — choose MiMo-V2.6-Pro or MiMo-V2.6-Flash."},
}};

// Stands for every preset without a row of its own. Its Custom value is never compared; both rule
// lists are empty, so both abilities are refused.
constexpr PresetRow kOtherPresets{ProviderPreset::Custom,
                                  {},
                                  {},
                                  kUnverifiedSearch,
                                  "Image input is not available for this provider in Vovidar (not verified)."};

// One matching rule is enough and their order does not matter. An empty list yields false, and the
// comparison is case-sensitive.
bool serves(std::span<const ModelRule> rules, std::string_view basename) {
    for (const ModelRule& rule : rules) {
        if (rule.match == Match::Exact ? basename == rule.text : basename.starts_with(rule.text)) {
            return true;
        }
    }
    return false;
}

const PresetRow& row_of(ProviderPreset preset) {
    for (const PresetRow& row : kPresetRows) {
        if (row.preset == preset) {
            return row;
        }
    }
    return kOtherPresets;
}

}  // namespace

// Judges the backend passed in, not config.backend, so a caller can ask about the kind actually in
// use after a fallback. The returned views point at string literals and stay valid after the call.
std::optional<std::string_view> capability_support(const config::VovidarConfig& config, BackendKind backend,
                                                   Capability ability) {
    switch (backend) {
        case BackendKind::Mock:
        case BackendKind::Llama:
            return ability == Capability::WebSearch ? "The local and mock backends have no web access."
                                                    : "The local and mock backends cannot read images.";
        case BackendKind::Anthropic:
            // No model check is made for this backend: both abilities count as served.
            return std::nullopt;
        case BackendKind::OpenAi:
            break;
    }
    const PresetRow& row = row_of(config.openai.preset);
    // Kept in a local string because serves works on a view of it.
    const std::string basename = presets::model_basename(config.openai.model);
    if (ability == Capability::WebSearch) {
        return serves(row.web_search, basename) ? std::nullopt : std::optional(row.web_search_reason);
    }
    // For Zai, the base name "glm-5.3-flash" gives nothing, meaning supported, while "glm-5.3"
    // gives the text-only sentence.
    return serves(row.image_input, basename) ? std::nullopt : std::optional(row.image_input_reason);
}

// A returned reason means unsupported, hence the negations. The two values are positional and both
// bool, so they must stay in the field order of CapabilitySettings; a swap would still compile.
chat::CapabilitySettings request_capabilities(const config::VovidarConfig& config, BackendKind backend) {
    return chat::CapabilitySettings{
        config.capabilities.web_search && !capability_support(config, backend, Capability::WebSearch),
        config.capabilities.image_input && !capability_support(config, backend, Capability::ImageInput),
    };
}

}  // namespace quova_llm::capabilities
