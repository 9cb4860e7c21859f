/*
 * Draws the provider group for whichever backend is current and applies provider presets to the
 * settings. Every control edits the working config in place, and a row sees the changes made by
 * the rows above it in the same frame. The OpenAI-compatible and Anthropic rows first offer the
 * model choice to the fetched catalog and fall back to the built-in list when show() returns
 * false. Both built-in lists share one routine, where a missing selection stands for a model id
 * typed by hand. Prices in the captions join a built-in table with the budget's overrides.
 */
#include "quova/app/views/settings/vovidar_provider_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/settings/vovidar_capabilities.h"
#include "quova/app/views/settings/vovidar_form.h"
#include "quova/llm/presets/models.h"
#include "quova/ui/daw.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

namespace config = quova_llm::config;
namespace presets = quova_llm::presets;
namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using config::BackendKind;
using presets::ProviderPreset;
using Theme = quova_ui::theme::Theme;

constexpr std::string_view kCustomModel = "Custom model id…";
constexpr std::uint32_t kMaxGpuLayers = 999;

/// What choosing a preset does besides its endpoint: the model it recommends and the reply-token bounds the
/// provider needs.
struct PresetDefaults {
    ProviderPreset preset;
    std::string_view model;
    // The first lowers a larger reply limit to this value, the second raises a smaller one; an
    // empty bound leaves the setting alone.
    std::optional<std::uint64_t> at_most;
    std::optional<std::uint64_t> at_least;
};

// A preset without a row here, such as Custom, gets no recommended model and no bounds:
// apply_preset() stops after switching to it.
constexpr std::array<PresetDefaults, 9> kPresetDefaults{{
    {ProviderPreset::Groq, "openai/gpt-oss-120b", {}, {}},
    {ProviderPreset::Cerebras, "gpt-oss-120b", {}, {}},
    {ProviderPreset::Mistral, "mistral-large-2512", {}, {}},
    {ProviderPreset::OpenRouter, "moonshotai/kimi-k3", {}, {}},
    {ProviderPreset::Gemini, "gemini-3.8-flash", 65536, {}},
    {ProviderPreset::Moonshot, "kimi-k3.1-pro", {}, 65536},
    {ProviderPreset::Zai, "glm-5.4", {}, 65536},
    {ProviderPreset::Mimo, "mimo-v2.6-pro", {}, 131072},
    {ProviderPreset::Ollama, "llama3.3", {}, {}},
}};

/// The link under the provider row: a key page, or the local server's download page.
std::optional<std::string_view> preset_link_text(ProviderPreset preset) {
    // The text returned is a translation key; the caller passes it through tr() and pairs it with
    // the address from the endpoint table.
    switch (preset) {
        case ProviderPreset::Custom:
            return std::nullopt;
        case ProviderPreset::Ollama:
            return "Download Ollama →";
        default:
            return "Get an API key →";
    }
}

/// A combo over labels; the picked index, also when it is the current one.
std::optional<std::size_t> combo_pick(gui::Ui& ui, const Theme& t, std::string_view id, std::string_view shown,
                                      std::span<const std::string> labels, std::optional<std::size_t> marked,
                                      float width) {
    faderly::form::ComboField combo(id, shown);
    combo.width = width;
    combo.theme = quova_ui::daw::daw_theme(t);
    // Filled only in the frame in which an option is clicked and empty in all others, so callers
    // can treat a value as an event. With `marked` empty, no option is highlighted.
    std::optional<std::size_t> picked;
    combo.show(ui, [&](gui::Ui& popup) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (faderly::menu::option(popup, combo.theme, marked == i, labels[i]).clicked()) {
                picked = i;
            }
        }
    });
    return picked;
}

// Edits `text` in place on every keystroke the field takes; there is no separate commit step. The
// id has to differ between rows, as it tells the text fields apart.
void text_row(gui::Ui& ui, const Theme& t, std::string_view label, std::string_view id, std::string& text,
              bool masked = false) {
    vovidar_form::row(ui, t, label, [&](gui::Ui& r) {
        parts::text_well(r, t, gui::Id::of(id), text, {.password = masked, .mono = true}, r.available_width());
    });
}

void caption_line(gui::Ui& ui, const Theme& t, const std::string& text) {
    parts::caption_row(ui, t, text, true, vovidar_form::kNoteIndent);
}

/// The model combo of a built-in list: its entries and "Custom model id…"; with no entry selected, a row to type
/// the id.
void builtin_model_rows(gui::Ui& ui, const Theme& t, const config::VovidarConfig& c, std::string_view combo_id,
                        std::string_view id_field, std::span<const std::string> labels,
                        std::optional<std::size_t> selected, bool& custom_model, std::string& model,
                        const std::function<void(std::size_t)>& pick_entry, const std::string& caption_label) {
    std::vector<std::string> entries(labels.begin(), labels.end());
    // The custom entry goes last, so its index is labels.size(): with four models, 0 to 3 are
    // models and 4 is the custom entry. Both the marking and the pick below rely on this.
    entries.emplace_back(i18n::tr(kCustomModel));
    const std::string shown = selected ? labels[*selected] : std::string(i18n::tr(kCustomModel));
    vovidar_form::row(ui, t, i18n::tr("Model"), [&](gui::Ui& r) {
        const auto marked = selected ? selected : std::optional<std::size_t>(labels.size());
        if (const auto picked = combo_pick(r, t, combo_id, shown, entries, marked, r.available_width())) {
            if (*picked < labels.size()) {
                pick_entry(*picked);
                // The caller's pick_entry writes the model; clearing the flag lets that model be
                // found as selected when the next frame looks it up.
                custom_model = false;
            } else if (!custom_model) {
                // The id is emptied only on the way into custom mode. Choosing the entry again
                // while the flag is already set keeps what was typed.
                custom_model = true;
                model.clear();
            }
        }
    });
    // The selection was worked out before the combo ran, so a pick swaps the price caption and the
    // id field from the next frame on.
    if (selected) {
        caption_line(ui, t, model_caption(caption_label, model_price(c, model)));
    } else {
        text_row(ui, t, i18n::tr("Model id"), id_field, model);
    }
}

void openai_rows(gui::Ui& ui, const Theme& t, config::VovidarConfig& c, bool& custom_model, ModelCatalogUi& catalog) {
    auto& o = c.openai;
    std::vector<std::string> labels;
    labels.reserve(presets::kProviderEndpoints.size());
    for (const auto& row : presets::kProviderEndpoints) {
        labels.emplace_back(row.label);
    }
    vovidar_form::row(ui, t, i18n::tr("Provider"), [&](gui::Ui& r) {
        // The preset's enum value is used as an index into the labels, so kProviderEndpoints must
        // list the presets in enum order. A reordered table would show the wrong name here, though
        // a pick would still apply the preset of its own row.
        const auto current = static_cast<std::size_t>(o.preset);
        if (const auto picked = combo_pick(r, t, "preset", labels[current], labels, current, r.available_width())) {
            // Runs also when the current provider is picked again, which puts its default URL and
            // recommended model back. The link, URL and key rows below are drawn afterwards and
            // already show the new preset.
            apply_preset(c, presets::kProviderEndpoints[*picked].preset);
            custom_model = false;
        }
    });
    if (const auto link = preset_link_text(o.preset)) {
        vovidar_form::link_note(ui, t, i18n::tr(*link), presets::endpoint(o.preset).console_url);
    }
    text_row(ui, t, i18n::tr("Base URL"), "openai_base_url", o.base_url);
    // The local Ollama server and a custom endpoint get no key field; a key stored in the settings
    // is not touched by leaving the row out.
    if (o.preset != ProviderPreset::Ollama && o.preset != ProviderPreset::Custom) {
        text_row(ui, t, i18n::tr("API key"), "openai_api_key", o.api_key, true);
    }
    // Comes before the check for Custom, so a custom endpoint that returned a list also gets the
    // searchable picker instead of the plain text field.
    if (catalog.show(ui, t, c, custom_model)) {
        return;
    }
    if (o.preset == ProviderPreset::Custom) {
        text_row(ui, t, i18n::tr("Model"), "openai_model", o.model);
        return;
    }
    const auto list = presets::suggested_models(o.preset);
    std::vector<std::string> entry_labels;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < list.size(); ++i) {
        entry_labels.emplace_back(list[i].label);
        // While the custom flag is set nothing is selected, even if the typed id equals a listed
        // one; otherwise the text field would vanish in the middle of typing. Of several entries
        // with the same id, the first is taken.
        if (!custom_model && !selected && list[i].id == o.model) {
            selected = i;
        }
    }
    builtin_model_rows(
        ui, t, c, "openai_model_preset", "openai_model", entry_labels, selected, custom_model, o.model,
        [&](std::size_t i) { o.model = std::string(list[i].id); }, selected ? entry_labels[*selected] : "");
}

void anthropic_rows(gui::Ui& ui, const Theme& t, config::VovidarConfig& c, bool& custom_model,
                    ModelCatalogUi& catalog) {
    auto& a = c.anthropic;
    text_row(ui, t, i18n::tr("API key"), "anthropic_api_key", a.api_key, true);
    vovidar_form::link_note(ui, t, i18n::tr("Get an Anthropic API key →"), presets::kAnthropicConsoleUrl);
    if (catalog.show(ui, t, c, custom_model)) {
        return;
    }
    const auto list = presets::anthropic_models();
    std::vector<std::string> labels;
    std::optional<std::size_t> selected;
    // With the custom flag set the lookup is skipped, which keeps the id field open. Otherwise the
    // entry marked is the one with the looked-up preset's id.
    const auto preset = custom_model ? std::nullopt : presets::anthropic_model_preset(a.model);
    for (std::size_t i = 0; i < list.size(); ++i) {
        labels.emplace_back(list[i].label);
        if (preset && list[i].id == preset->id) {
            selected = i;
        }
    }
    builtin_model_rows(
        ui, t, c, "anthropic_model", "anthropic_model_id", labels, selected, custom_model, a.model,
        [&](std::size_t i) {
            // Unlike a pick from the fetched catalog, which can only lower the reply limit, this
            // replaces it with the model's default, whatever it was before.
            a.model = std::string(list[i].id);
            a.max_tokens = list[i].default_max_tokens;
        },
        selected ? labels[*selected] : "");
}

// The local backend takes no catalog and no custom flag: its model is named by the two text
// fields, and the slider runs from 0 to kMaxGpuLayers.
void local_rows(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    text_row(ui, t, i18n::tr("Model spec"), "llama_model_spec", c.llama.model_spec);
    text_row(ui, t, i18n::tr("GGUF path"), "llama_model_path", c.llama.model_path);
    vovidar_form::row(ui, t, i18n::tr("GPU layers"), [&](gui::Ui& r) {
        (void)field::field_slider(r, t, c.llama.n_gpu_layers, {0U, kMaxGpuLayers}, "", r.available_width());
    });
}

/// Three decimals, then neither trailing zeros nor a trailing point: 0.150 is "0.15", 3.000 is "3".
std::string price_text(double usd) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.3f", usd);
    std::string text(buffer.data());
    // Zeros go first and the point second. The point ends the loop, so zeros of the whole part
    // survive: "10.000" becomes "10." and then "10". Amounts under half a thousandth print as "0".
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace

void apply_preset(config::VovidarConfig& c, ProviderPreset preset) {
    auto& o = c.openai;
    // Turns thinking off only on arrival at this preset; picking it again keeps the user's choice.
    // The test needs the preset being left, so it has to stand before switch_preset().
    if (preset == ProviderPreset::Mimo && o.preset != ProviderPreset::Mimo) {
        o.thinking = false;
    }
    o.switch_preset(preset);
    const auto defaults = std::find_if(kPresetDefaults.begin(), kPresetDefaults.end(),
                                       [&](const PresetDefaults& row) { return row.preset == preset; });
    if (defaults == kPresetDefaults.end()) {
        return;
    }
    // From here on the preset's URL and model win over whatever the switch left in place.
    o.base_url = std::string(presets::default_base_url(preset));
    o.model = std::string(defaults->model);
    // The upper bound turns 131072 into 65536 for Gemini and leaves 8192 alone; the lower bound
    // turns 8192 into 65536 for Moonshot and leaves 100000 alone.
    if (defaults->at_most) {
        o.max_tokens = std::min(o.max_tokens, *defaults->at_most);
    }
    if (defaults->at_least) {
        o.max_tokens = std::max(o.max_tokens, *defaults->at_least);
    }
}

// The pair is input price first, output price second. A listed model takes each override
// separately: a built-in 3 and 15 with an input override of 2 gives 2 and 15. An unlisted model
// has nothing to fill a gap with, so it has a price only when both overrides are set.
std::optional<std::pair<double, double>> model_price(const config::VovidarConfig& c, std::string_view model) {
    const auto builtin = presets::model_pricing_usd_per_mtok(model);
    const auto& budget = c.budget;
    if (!builtin) {
        if (budget.input_usd_per_mtok && budget.output_usd_per_mtok) {
            return std::pair{*budget.input_usd_per_mtok, *budget.output_usd_per_mtok};
        }
        return std::nullopt;
    }
    return std::pair{budget.input_usd_per_mtok.value_or(builtin->first),
                     budget.output_usd_per_mtok.value_or(builtin->second)};
}

std::string model_caption(std::string_view label, std::optional<std::pair<double, double>> price) {
    if (!price) {
        return std::string(label);
    }
    return i18n::tr_fmt("{} · ${}/${} per MTok", {label, price_text(price->first), price_text(price->second)});
}

void provider_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c, ModelCatalogUi& catalog,
                    const CustomModelFlags& custom) {
    const auto title = c.backend == BackendKind::Llama ? "Local model" : "Provider";
    surfaces::recessed_group(ui, t, i18n::tr(title), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = 10;
        // The mock backend shares the OpenAI-compatible rows and their custom flag. The flags in
        // `custom` are references, so a pick inside the rows changes the page's state directly.
        switch (c.backend) {
            case BackendKind::OpenAi:
            case BackendKind::Mock:
                openai_rows(g, t, c, custom.openai, catalog);
                break;
            case BackendKind::Anthropic:
                anthropic_rows(g, t, c, custom.anthropic, catalog);
                break;
            case BackendKind::Llama:
                local_rows(g, t, c);
                break;
        }
        // Stands outside the switch, so the capabilities row follows the rows of every backend.
        vovidar_capabilities::capability_row(g, t, c);
    });
}

}  // namespace quova_app_views_settings
