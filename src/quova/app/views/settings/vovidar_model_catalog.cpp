/*
 * Fetches the configured provider's model list on a detached thread and draws a searchable picker
 * from it. A finished fetch travels through a channel, and sync() polls the receiving end from the
 * drawing code, so the fields of ModelCatalogUi are touched by the drawing thread alone. Both
 * show() and refresh_control() call sync() first, which discards whatever belongs to an earlier
 * connection before anything is drawn. A press of the refresh key leads to start(), and the result
 * turns up in a later frame's sync(). Picks are written straight into the caller's settings.
 */
#include "quova/app/views/settings/vovidar_model_catalog.h"

#include <algorithm>

#include "base/text_case.h"
#include "base/thread.h"
#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/settings/vovidar_form.h"
#include "quova/ui/daw.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_settings {

namespace {

namespace config = quova_llm::config;
namespace models = quova_llm::models;
namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;
using Theme = quova_ui::theme::Theme;

constexpr float kKeyWidth = 72;
constexpr float kListHeight = 240;
constexpr double kLoadingRepaint = 0.1;
constexpr std::string_view kCustomModel = "Custom model id…";

// Two absent connections count as equal, an absent and a present one do not. The API key is
// compared as well, so a list fetched with one key is not shown for another.
bool same_connection(const std::optional<models::ModelConnection>& a, const std::optional<models::ModelConnection>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a ||
           (a->style == b->style && a->preset == b->preset && a->base_url == b->base_url && a->api_key == b->api_key);
}

// References into the settings of one backend, so that the rows below edit them in place. It must
// not outlive the config it was taken from.
struct ModelSlot {
    std::string& model;
    std::uint64_t& max_tokens;
};

// Every backend but Anthropic gets the OpenAI half; the provider rows call show() for the
// OpenAI-compatible, mock and Anthropic backends, not for the local one.
ModelSlot current_model(config::VovidarConfig& c) {
    if (c.backend == config::BackendKind::Anthropic) {
        return {c.anthropic.model, c.anthropic.max_tokens};
    }
    return {c.openai.model, c.openai.max_tokens};
}

// The needle must already be in lower case, since only the entry's side is folded here. An empty
// needle lets every entry through.
bool passes(const models::AvailableModel& entry, const std::string& needle) {
    return needle.empty() || base::to_lowercase(entry.id).find(needle) != std::string::npos ||
           base::to_lowercase(entry.label).find(needle) != std::string::npos;
}

std::string entry_text(const models::AvailableModel& entry) {
    return entry.label == entry.id ? entry.id : entry.label + " · " + entry.id;
}

}  // namespace

// Cheap enough to run several times a frame: without a change of connection or a waiting receiver
// it does nothing.
void ModelCatalogUi::sync(const std::optional<models::ModelConnection>& current) {
    if (!same_connection(current, connection)) {
        connection = current;
        // Dropping the receiver abandons a running fetch: its thread is not stopped, but its
        // result has no way back into this object.
        receiver.reset();
        pending.reset();
        models.reset();
        error.reset();
        filter.clear();
    }
    if (!receiver) {
        return;
    }
    // Empty means the fetch is still running, so the receiver stays for the next call. Any other
    // receive error means that no result will come, and it is turned into a failure below so that
    // the loading state ends.
    auto received = receiver->try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    ModelFetchResult result =
        received ? std::move(*received)
                 : ModelFetchResult(base::fail(std::string(i18n::tr("Model discovery stopped unexpectedly."))));
    receiver.reset();
    const auto started_for = std::exchange(pending, std::nullopt);
    // A result is kept only if the connection it was started for is still the current one;
    // otherwise it is dropped and the present list and error stay as they are.
    if (!same_connection(started_for, connection)) {
        return;
    }
    if (result) {
        models = std::move(*result);
        error.reset();
    } else {
        // The list is left alone on failure, so after a failed refresh show() draws the error
        // above the models fetched earlier.
        error = std::move(result.error());
    }
}

// Does nothing without a connection. The old list stays usable during a refresh, while the old
// error is cleared at once. The thread gets its own copy of the connection, so later edits to the
// settings cannot reach it.
void ModelCatalogUi::start(std::function<void()> repaint) {
    if (!connection) {
        return;
    }
    auto [sender, receiving] = base::make_channel<ModelFetchResult>();
    receiver = std::move(receiving);
    pending = connection;
    error.reset();
    auto started = base::spawn_detached(
        "vovidar-models", [fetching = *connection, sender = std::move(sender), repaint = std::move(repaint)]() {
            sender.send(fetching.fetch());
            // Must follow the send: the frame it wakes calls sync(), which has to find the result
            // already in the channel.
            repaint();
        });
    // Without a thread nothing will be sent, so the receiver is dropped here; otherwise the
    // refresh key would be disabled in the next frame and the loading line drawn for a fetch that
    // never began.
    if (!started) {
        receiver.reset();
        pending.reset();
        error = std::string(i18n::tr("Could not start model discovery."));
    }
}

bool ModelCatalogUi::show(gui::Ui& ui, const Theme& t, config::VovidarConfig& c, bool& custom_model) {
    sync(models::ModelConnection::from_config(c));
    if (error) {
        ui.add(gui::Label(*error).wrap().color(t.text));
    }
    if (!models) {
        return false;
    }
    if (models->empty()) {
        ui.add(gui::Label(i18n::tr("No models meet the Vovidar filter. Manual ID is available.")).wrap().color(t.text));
        return false;
    }
    auto slot = current_model(c);
    const auto matching = std::find_if(models->begin(), models->end(),
                                       [&](const models::AvailableModel& entry) { return entry.id == slot.model; });
    // The closed combo shows the custom entry's name, else the label of the listed model, else the
    // bare id when the list does not have it. It is worked out before the popup runs, so a pick
    // changes it from the next frame.
    const std::string shown = custom_model                ? std::string(i18n::tr(kCustomModel))
                              : matching != models->end() ? matching->label
                                                          : slot.model;
    vovidar_form::row(ui, t, i18n::tr("Model"), [&](gui::Ui& r) {
        faderly::form::ComboField combo("discovered_model", shown);
        combo.width = r.available_width();
        combo.theme = quova_ui::daw::daw_theme(t);
        combo.show(r, [&](gui::Ui& popup) {
            parts::text_well(popup, t, gui::Id::of("model_search"), filter, {.hint = "", .search = true},
                             popup.available_width());
            const std::string needle = base::to_lowercase(filter);
            gui::ScrollArea::vertical()
                .id_salt("discovered_model_list")
                .max_height(kListHeight)
                .show(popup, [&](gui::Ui& list) {
                    for (const auto& entry : *models) {
                        if (!passes(entry, needle)) {
                            continue;
                        }
                        if (faderly::menu::option(list, combo.theme, !custom_model && entry.id == slot.model,
                                                  entry_text(entry))
                                .clicked()) {
                            slot.model = entry.id;
                            if (entry.max_output_tokens) {
                                // Picking a model can lower the reply limit but not raise it: with
                                // a model maximum of 8192, a setting of 32000 becomes 8192 and one
                                // of 4096 stays.
                                slot.max_tokens = std::min(slot.max_tokens, *entry.max_output_tokens);
                            }
                            custom_model = false;
                        }
                    }
                });
            if (faderly::menu::option(popup, combo.theme, custom_model, i18n::tr(kCustomModel)).clicked()) {
                // The model id is kept, so the text field opens with the previous choice ready to
                // edit.
                custom_model = true;
            }
        });
    });
    // Read after the combo, which may just have flipped the flag, so the matching row appears in
    // the same frame.
    if (!custom_model) {
        vovidar_form::row(ui, t, "", [&](gui::Ui& r) {
            r.vertical([&](gui::Ui& lines) {
                lines.add(gui::Label(slot.model).color(t.text));
                if (matching == models->end()) {
                    lines.add(gui::Label(i18n::tr("The selected model is outside the filtered catalog."))
                                  .wrap()
                                  .color(t.text_muted));
                }
            });
        });
    } else {
        vovidar_form::row(ui, t, "", [&](gui::Ui& r) {
            parts::text_well(r, t, gui::Id::of("discovered_custom_model"), slot.model, {.mono = true},
                             r.available_width());
        });
    }
    return true;
}

// Syncs again because the footer is drawn after the rows that edit the URL and key; a click then
// fetches for the settings as they now stand.
void ModelCatalogUi::refresh_control(gui::Ui& ui, const Theme& t, const config::VovidarConfig& c) {
    sync(models::ModelConnection::from_config(c));
    // Taken before the key is drawn, so it cannot be clicked during a fetch. The loading line
    // further down looks at the receiver itself and therefore appears in the very frame of the
    // click.
    const bool fetching = receiver.has_value();
    auto key =
        ui.scope_builder(gui::UiBuilder{}.with_disabled(fetching), [&](gui::Ui& scoped) {
              return field::action_key_ex(scoped, t, i18n::tr("Refresh models"), field::KeyTone::Plain, kKeyWidth);
          }).inner;
    if (!fetching) {
        key.on_hover_text(i18n::tr("Availability, pricing and limits depend on your provider account."));
    }
    if (key.clicked()) {
        start([repaint = ui.ctx().repaint_handle()] { repaint.request_repaint(); });
    }
    if (receiver) {
        ui.add(gui::Label(i18n::tr("Loading models…")).color(t.text_muted));
        // A fetch is noticed only when a frame runs sync(), so frames are kept coming while one is
        // under way.
        ui.ctx().request_repaint_after(kLoadingRepaint);
    }
}

}  // namespace quova_app_views_settings
