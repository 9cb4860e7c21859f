// The provider group of the assistant's settings page: where requests go and with which model. The
// OpenAI-compatible backend picks a provider preset (which fills in its endpoint and a recommended model), a base
// URL, a key and a model; the Anthropic backend a key and a model; the local backend a model file. Each listed
// model shows its price per million tokens. The row of the optional capabilities closes the group.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/ui.h"
#include "quova/app/views/settings/vovidar_model_catalog.h"
#include "quova/llm/config/config.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

struct CustomModelFlags {
    bool& openai;
    bool& anthropic;
};

void provider_group(gui::Ui& ui, const quova_ui::theme::Theme& t, quova_llm::config::VovidarConfig& config,
                    ModelCatalogUi& catalog, const CustomModelFlags& custom);

/// Makes the preset current with its endpoint, recommended model and reply-token bounds; a custom endpoint keeps
/// what was typed.
void apply_preset(quova_llm::config::VovidarConfig& config, quova_llm::config::ProviderPreset preset);

/// "Label · $0.15/$0.6 per MTok", or the label alone without a price.
[[nodiscard]] std::string model_caption(std::string_view label, std::optional<std::pair<double, double>> price);
/// The price of the current backend's model, with the budget's overrides.
[[nodiscard]] std::optional<std::pair<double, double>> model_price(const quova_llm::config::VovidarConfig& config,
                                                                   std::string_view model);

}  // namespace quova_app_views_settings
