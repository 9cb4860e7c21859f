/*
 * Runs the assistant's settings window on a working copy of the configuration. The groups of the
 * body edit that copy in place, from top to bottom, so that a change of backend or model shapes
 * the groups below it within the same frame. The footer comes last and judges the finished edits:
 * Apply and Test put a copy of the settings into the shell action, and nothing here writes to the
 * active configuration. Some groups also bring stored values into range merely by being drawn. The
 * window's state is built once by from_config() and has to persist between frames.
 */
#include "quova/app/views/settings/vovidar_settings_page.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/app/views/settings/vovidar_form.h"
#include "quova/app/views/settings/vovidar_provider_rows.h"
#include "quova/llm/presets/models.h"
#include "quova/ui/widgets/button.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

namespace config = quova_llm::config;
namespace presets = quova_llm::presets;
namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using config::BackendKind;
using config::ReplyLanguageSetting;
using Theme = quova_ui::theme::Theme;

constexpr float kGroupGap = 4;
constexpr float kRowGap = 10;
constexpr float kBodyRoom = 10;
constexpr float kKeyWidth = 72;
constexpr float kLimitWidth = 96;
constexpr float kLimitGap = 8;
constexpr float kEditorHeight = 72;
constexpr float kStatusSize = 11.5F;
// The amount a fresh limit starts at; it must lie inside kLimitRange, or the budget row would
// change it as soon as it is drawn.
constexpr double kFirstLimitUsd = 1.0;
constexpr std::pair<double, double> kLimitRange{0.05, 1000};
constexpr float kLocalTemperatureMax = 2.0F;

// Both ends are inclusive, and low must not exceed high because token_slider() passes them to
// std::clamp.
struct TokenRange {
    std::uint64_t low;
    std::uint64_t high;
};
// The top equals the largest lower bound among the provider presets, 131072. A preset asking for
// more would be cut back here as soon as the slider is drawn.
constexpr TokenRange kOpenAiTokens{256, 131072};
// Only the low end is used. Handing this range to token_slider() as it stands would clamp with the
// high end below the low one, which std::clamp does not allow.
constexpr TokenRange kAnthropicTokens{256, 0};  // the high end is the model's
constexpr TokenRange kLocalTokens{64, 8192};

struct BackendSegment {
    BackendKind kind;
    std::string_view label;
};
// The order is that of the segments on screen, and a chosen index is mapped back through this
// table. The mock backend has no segment.
constexpr std::array<BackendSegment, 3> kBackends{{
    {BackendKind::Llama, "Local (llama)"},
    {BackendKind::OpenAi, "OpenAI-compatible"},
    {BackendKind::Anthropic, "Anthropic"},
}};

struct LanguageOption {
    ReplyLanguageSetting value;
    std::string_view label;
    // False for languages listed under their own name, which reads the same whatever the interface
    // language is.
    bool translated;
};
constexpr std::array<LanguageOption, 4> kLanguages{{
    {ReplyLanguageSetting::MatchUi, "Match UI", true},
    {ReplyLanguageSetting::MatchMessage, "Match my message", true},
    {ReplyLanguageSetting::English, "English", false},
    {ReplyLanguageSetting::Spanish, "Español", false},
}};

// True when the current model lets the user switch thinking on or off. It decides both whether the
// check is drawn under Sampling and which note stands under Display.
bool thinking_toggle(const config::VovidarConfig& c) {
    return c.backend == BackendKind::OpenAi && presets::openai_thinking_toggle(c.openai.preset, c.openai.model);
}

bool temperature_applies(const config::VovidarConfig& c) {
    switch (c.backend) {
        case BackendKind::OpenAi:
        case BackendKind::Mock: {
            // The thinking state is passed on only where the model has such a switch; elsewhere an
            // empty value tells the lookup that there is no choice to consider.
            const bool toggle = presets::openai_thinking_toggle(c.openai.preset, c.openai.model);
            return !presets::openai_omits_temperature(c.openai.model,
                                                      toggle ? std::optional(c.openai.thinking) : std::nullopt);
        }
        case BackendKind::Anthropic:
            return !presets::anthropic_model_omits_sampling(c.anthropic.model);
        case BackendKind::Llama:
            return true;
    }
    // Reached only by a value outside the enumerators; the slider is then shown.
    return true;
}

float temperature_max(const config::VovidarConfig& c) {
    return c.backend == BackendKind::OpenAi ? presets::openai_temperature_max(c.openai.model) : kLocalTemperatureMax;
}

void backend_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    surfaces::recessed_group(ui, t, i18n::tr("Backend"), [&](gui::Ui& g) {
        std::array<std::string_view, kBackends.size()> labels{};
        // Stays at 0, the local segment, if no segment matches. from_config() turns the mock
        // backend into the OpenAI-compatible one, so a page opened on it does not end up there.
        std::size_t selected = 0;
        for (std::size_t i = 0; i < kBackends.size(); ++i) {
            labels[i] = i18n::tr(kBackends[i].label);
            if (kBackends[i].kind == c.backend) {
                selected = i;
            }
        }
        if (const auto choice = parts::segmented_well(g, t, "settings_backend", labels, selected, 0)) {
            // Only the backend kind changes. The settings of the other backends stay in the
            // config, so switching back finds them as they were.
            c.backend = kBackends[*choice].kind;
        }
    });
}

void language_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    surfaces::recessed_group(ui, t, i18n::tr("Language"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kRowGap;
        std::array<std::pair<ReplyLanguageSetting, std::string_view>, kLanguages.size()> options{};
        for (std::size_t i = 0; i < kLanguages.size(); ++i) {
            // The pairs hold views of the labels and are rebuilt every frame, so a change of
            // interface language shows at once.
            options[i] = {kLanguages[i].value,
                          kLanguages[i].translated ? i18n::tr(kLanguages[i].label) : kLanguages[i].label};
        }
        vovidar_form::row(g, t, i18n::tr("Reply language"), [&](gui::Ui& r) {
            field::combo_value<ReplyLanguageSetting>(r, t, "vovidar_reply_language", c.reply_language, options,
                                                     r.available_width());
        });
        vovidar_form::note(
            g, t, i18n::tr("From the next reply. Lyrics, titles and ABC are never translated."),
            i18n::tr("Match UI answers in Quova's interface language; Match my message answers in the language you "
                     "write in. Changes apply from the next reply — earlier messages stay as they are. Lyrics, sung "
                     "Latin, titles and ABC code are never translated."),
            vovidar_form::kNoteIndent);
    });
}

void token_slider(gui::Ui& ui, const Theme& t, std::uint64_t& value, TokenRange range) {
    vovidar_form::row(ui, t, i18n::tr("Max reply tokens"), [&](gui::Ui& r) {
        // The clamp changes the stored setting even if nobody touches the slider. With the OpenAI
        // range, 200000 becomes 131072 and 100 becomes 256 as soon as the row is drawn.
        value = std::clamp(value, range.low, range.high);
        (void)field::field_slider(r, t, value, {range.low, range.high}, "", r.available_width());
    });
}

void sampling_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    surfaces::recessed_group(ui, t, i18n::tr("Sampling"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kRowGap;
        // Stands before the temperature because temperature_applies() reads the thinking flag: a
        // click on the check shows or hides the slider in the same frame.
        if (thinking_toggle(c)) {
            vovidar_form::row(g, t, "",
                              [&](gui::Ui& r) { field::led_check(r, t, c.openai.thinking, i18n::tr("Thinking")); });
            vovidar_form::note(g, t, i18n::tr("Off: faster and cheaper; temperature applies."),
                               i18n::tr("On: the model reasons before it answers — better edits, but reasoning is "
                                        "billed as output tokens and temperature is fixed. Off: faster and cheaper, "
                                        "and the temperature slider applies."),
                               vovidar_form::kCheckNoteIndent);
        }
        if (temperature_applies(c)) {
            const float high = temperature_max(c);
            vovidar_form::row(g, t, i18n::tr("Temperature"), [&](gui::Ui& r) {
                // The upper end depends on the model, so a change of model can leave the stored
                // value too high: 1.5 becomes 1.0 under a maximum of 1.0. While the slider is
                // hidden, the value is left untouched.
                c.sampling.temperature = std::clamp(c.sampling.temperature, 0.0F, high);
                (void)field::field_slider(r, t, c.sampling.temperature, {0.0F, high}, "", r.available_width());
            });
        }
        switch (c.backend) {
            case BackendKind::OpenAi:
            case BackendKind::Mock:
                token_slider(g, t, c.openai.max_tokens, kOpenAiTokens);
                break;
            case BackendKind::Anthropic: {
                // Looked up in each frame, since the provider group above may just have changed
                // the model. A model with a smaller maximum therefore pulls the stored limit down
                // at once, and an unlisted id gets the general maximum for such models.
                const auto preset = presets::anthropic_model_preset(c.anthropic.model);
                token_slider(g, t, c.anthropic.max_tokens,
                             {kAnthropicTokens.low,
                              preset ? preset->max_output_tokens : presets::kUnlistedAnthropicMaxOutputTokens});
                break;
            }
            case BackendKind::Llama:
                token_slider(g, t, c.llama.max_tokens, kLocalTokens);
                break;
        }
    });
}

void display_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    surfaces::recessed_group(ui, t, i18n::tr("Display"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kRowGap;
        vovidar_form::row(g, t, "", [&](gui::Ui& r) {
            field::led_check(r, t, c.ui.show_live_reasoning, i18n::tr("Live reasoning"));
        });
        // Fetched after the check and from the current settings, so the note follows a change of
        // the thinking switch made further up in the same frame.
        const auto text = reasoning_display_note(c);
        vovidar_form::note(g, t, i18n::tr(text.caption), i18n::tr(text.detail), vovidar_form::kCheckNoteIndent);
    });
}

void budget_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    surfaces::recessed_group(ui, t, i18n::tr("Budget"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kRowGap;
        vovidar_form::row(g, t, i18n::tr("Session budget"), [&](gui::Ui& r) {
            // The check needs a plain bool, while the setting is an optional amount whose absence
            // means no limit. The copy is written back only on a change; doing so in every frame
            // would reset the amount to the starting value.
            bool limited = c.budget.session_usd.has_value();
            if (field::led_check(r, t, limited, i18n::tr("Limit spend")).changed()) {
                set_spend_limited(c.budget, limited);
            }
            r.add_space(kLimitGap);
            // Tests the setting again instead of the earlier copy, so a limit just switched on
            // shows its amount field without waiting for a frame.
            if (c.budget.session_usd) {
                // A hand-edited amount is brought into range before it is shown: 0.01 becomes 0.05
                // and 5000 becomes 1000. The clamp after the control keeps the stored amount in
                // range whatever the control returns.
                double limit = std::clamp(*c.budget.session_usd, kLimitRange.first, kLimitRange.second);
                parts::lcd_value(r, t, limit, kLimitRange, {.prefix = "$", .speed = 0.05, .decimals = 2}, kLimitWidth);
                c.budget.session_usd = std::clamp(limit, kLimitRange.first, kLimitRange.second);
            } else {
                parts::lcd_readout(r, t, i18n::tr("unlimited"), kLimitWidth);
            }
        });
        vovidar_form::note(g, t, i18n::tr("Hosted backends only; sends stop at the limit."),
                           i18n::tr("Hosted backends only: sends are refused once the session's estimated spend "
                                    "reaches the budget. Prices come from a built-in per-model table; override in "
                                    "vovidar.json (budget.*_usd_per_mtok) if it drifts."),
                           vovidar_form::kCheckNoteIndent);
    });
}

void advanced_group(gui::Ui& ui, const Theme& t, config::VovidarConfig& c) {
    // The key names where the text for the current backend is stored. Without one there is no
    // place to save parameters, and the whole group is left out.
    const auto key = c.advanced_params_key(c.backend);
    if (!key) {
        return;
    }
    surfaces::recessed_group(ui, t, i18n::tr("Advanced parameters"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kRowGap;
        // The field edits a copy, and the copy goes back into the config only when it differs, so
        // drawing the group does not by itself create or rewrite an entry.
        std::string text = c.advanced_params_text(c.backend);
        const std::string before = text;
        vovidar_form::row(g, t, i18n::tr("Request JSON"), [&](gui::Ui& r) {
            // The storage key is part of the field's id, so a change of provider or model gives a
            // field of its own instead of carrying the editing state over to another text.
            parts::text_area_well(r, t, gui::Id::of("vovidar_advanced_params").with(*key), text,
                                  R"({"top_p": 0.9, "reasoning_effort": "high"})",
                                  {r.available_width(), kEditorHeight});
        });
        if (text != before) {
            c.set_advanced_params_text(c.backend, text);
        }
        // Checked after the write-back, so the message concerns the text just typed. Text that
        // does not parse is stored too, which lets the user go on typing; Apply is what it holds
        // back.
        if (const auto patch = c.advanced_request_patch(c.backend); !patch) {
            vovidar_form::error_line(g, t, patch.error());
        } else {
            vovidar_form::note(g, t, i18n::tr("Merged into every request for this model; null removes a field."),
                               i18n::tr("A JSON object merged into the request body last (RFC 7396): a key sets or "
                                        "replaces a field, null removes one, nested objects merge. Saved per provider "
                                        "and model. model, messages, system, stream and tools stay under Vovidar's "
                                        "control."),
                               vovidar_form::kNoteIndent);
        }
    });
}

void footer(gui::Ui& ui, const Theme& t, VovidarSettingsUi& state, quova_app_shell::NativeShellAction& action) {
    // Worked out after the body has been drawn, from this frame's edits, and only for the current
    // backend. Faulty parameters kept for another backend do not disable the key.
    const bool can_apply = advanced_params_valid(state.config);
    page_footer(ui, [&](gui::Ui& f) {
        frames::dialog_footer(f, t, [&](gui::Ui& keys) {
            keys.spacing_mut().item_spacing.x = 10;
            // Right to left: Apply stands rightmost, Cancel to its left; the test keys start at the left end.
            auto apply = keys.scope_builder(gui::UiBuilder{}.with_disabled(!can_apply),
                                            [&](gui::Ui& scoped) {
                                                return field::action_key_ex(scoped, t, i18n::tr("Apply"),
                                                                            field::KeyTone::Primary, kKeyWidth);
                                            })
                             .inner;
            if (!can_apply) {
                apply.on_disabled_hover_text(i18n::tr("Fix the advanced parameters first."));
            }
            if (apply.clicked()) {
                // Hands over a copy and leaves the window open, so further edits do not reach what
                // was applied until the next click.
                action.vovidar.config = state.config;
            }
            if (field::action_key_ex(keys, t, i18n::tr("Cancel"), field::KeyTone::Plain, kKeyWidth).clicked()) {
                // Only closes the window. The edits in state.config are not rolled back at this
                // point.
                state.open = false;
            }
            keys.with_layout(gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& left) {
                left.spacing_mut().item_spacing.x = 10;
                if (field::action_key_ex(left, t, i18n::tr("Test"), field::KeyTone::Plain, kKeyWidth)
                        .on_hover_text(i18n::tr("Send a short request with these settings"))
                        .clicked()) {
                    // Takes the settings as edited, so they can be tried before they are applied.
                    action.vovidar.test_connection = state.config;
                }
                // These are the backends with a fetched model list; for the local one there is
                // nothing to refresh.
                if (state.config.backend == BackendKind::OpenAi || state.config.backend == BackendKind::Anthropic) {
                    state.catalog.refresh_control(left, t, state.config);
                }
                // A long status is cut to the room left beside the keys and can be read in full on
                // hover.
                if (state.status && !state.status->empty()) {
                    left.add(gui::Label(*state.status)
                                 .font(parts::body_font(left, kStatusSize))
                                 .color(t.text_muted)
                                 .truncate())
                        .on_hover_text(*state.status);
                }
            });
        });
    });
}

}  // namespace

VovidarSettingsUi VovidarSettingsUi::from_config(const config::VovidarConfig& active) {
    VovidarSettingsUi ui;
    ui.config = active;
    if (ui.config.backend == BackendKind::Mock) {
        // The page has no segment for the mock backend, so it is edited as the OpenAI-compatible
        // one. Applying the page then also hands on that backend in place of the mock.
        ui.config.backend = BackendKind::OpenAi;
    }
    const auto& o = ui.config.openai;
    // A saved model missing from the preset's suggestions opens as a hand-typed id. The Custom
    // preset has no suggestions to compare with and keeps the flag's initial value.
    if (o.preset != presets::ProviderPreset::Custom) {
        const auto list = presets::suggested_models(o.preset);
        ui.openai_custom_model =
            std::none_of(list.begin(), list.end(), [&](const presets::SuggestedModel& m) { return m.id == o.model; });
    }
    ui.anthropic_custom_model = !presets::anthropic_model_preset(ui.config.anthropic.model);
    // It is enough for the variable to exist; its value is not read, so even an empty one opens
    // the window at start.
    ui.open = std::getenv("QUOVA_OPEN_SETTINGS") != nullptr;
    return ui;
}

// Returns untranslated texts, which display_group() passes through tr(); a change of wording here
// must be matched in the translations.
CaptionText reasoning_display_note(const config::VovidarConfig& c) {
    if (thinking_toggle(c) && !c.openai.thinking) {
        return {"Thinking is off — no reasoning is requested.",
                "Thinking is switched off under Sampling, so the model is not asked to reason and there is no "
                "reasoning to show."};
    }
    return {"Display only — reasoning is always requested.",
            "Shows what the model is thinking while it works, as a collapsible block above the live reply. Display "
            "only — reasoning is always requested, this just hides the block."};
}

// Switching on overwrites any amount, and switching off forgets it: a limit of 20 that is turned
// off and on again comes back as 1. Call it on a change of the check, not in every frame.
void set_spend_limited(config::BudgetSettings& budget, bool limited) {
    if (limited) {
        budget.session_usd = kFirstLimitUsd;
    } else {
        budget.session_usd.reset();
    }
}

// With no storage key there are no parameters to be wrong, so the settings count as valid. The
// left side is tested first, so a patch is requested only where a key exists.
bool advanced_params_valid(const config::VovidarConfig& c) {
    return !c.advanced_params_key(c.backend) || c.advanced_request_patch(c.backend).has_value();
}

void vovidar_settings_window(gui::Context& ctx, VovidarSettingsUi& state, quova_app_shell::NativeShellAction& action) {
    if (!state.open) {
        return;
    }
    const auto outcome = settings_frame(ctx, SettingsPage::Vovidar, [&](gui::Ui& column) {
        const Theme t = quova_app_support::ui_theme::active();
        const bool close = page_header(column, t, SettingsPage::Vovidar);
        page_body(column, quova_app_shell::settings_page_texts(SettingsPage::Vovidar).body_key, [&](gui::Ui& body) {
            // Leaves kBodyRoom free at the side and stops at zero, as a very narrow window would
            // otherwise give a negative width.
            body.set_width(std::max(body.available_width() - kBodyRoom, 0.0F));
            body.spacing_mut().item_spacing.y = kGroupGap;
            auto& c = state.config;
            // The order matters beyond looks: the backend decides the provider rows, and the model
            // picked there decides the ranges under Sampling and the key of the advanced
            // parameters.
            backend_group(body, t, c);
            provider_group(body, t, c, state.catalog, {state.openai_custom_model, state.anthropic_custom_model});
            language_group(body, t, c);
            sampling_group(body, t, c);
            display_group(body, t, c);
            budget_group(body, t, c);
            advanced_group(body, t, c);
        });
        // Must come after the body, so that the state of the Apply key and the copies handed out
        // include this frame's edits.
        footer(column, t, state, action);
        return close;
    });
    // Runs once the frame is finished. By then Cancel may already have cleared state.open, which
    // is passed along with the frame's own outcome.
    apply_settings_outcome(outcome, state.open, action);
}

}  // namespace quova_app_views_settings
