// The list of models the configured provider offers, fetched on request on a thread of its own and kept for as
// long as the connection it came from stays the same. While it holds a list, the provider rows pick the model
// from it in a searchable combo instead of the built-in choices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "gui/ui.h"
#include "quova/llm/config/config.h"
#include "quova/llm/models/discovery.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

using ModelFetchResult = base::Result<std::vector<quova_llm::models::AvailableModel>, std::string>;

struct ModelCatalogUi {
    /// Present exactly while a fetch runs.
    std::optional<base::Receiver<ModelFetchResult>> receiver;
    /// The search text of the combo's popup.
    std::string filter;
    /// The connection the list and the failure belong to.
    std::optional<quova_llm::models::ModelConnection> connection;
    std::optional<std::vector<quova_llm::models::AvailableModel>> models;
    std::optional<std::string> error;
    /// The connection the running fetch was started for.
    std::optional<quova_llm::models::ModelConnection> pending;

    /// Follows the working settings' connection and takes in a finished fetch.
    void sync(const std::optional<quova_llm::models::ModelConnection>& current);
    /// Starts a fetch for the current connection on "vovidar-models"; `repaint` runs once its result is sent.
    void start(std::function<void()> repaint);
    /// Draws the model rows from a fetched list; false when the caller must draw its built-in rows.
    bool show(gui::Ui& ui, const quova_ui::theme::Theme& t, quova_llm::config::VovidarConfig& config,
              bool& custom_model);
    /// The footer's "Refresh models" key with its loading note.
    void refresh_control(gui::Ui& ui, const quova_ui::theme::Theme& t, const quova_llm::config::VovidarConfig& config);
};

}  // namespace quova_app_views_settings
