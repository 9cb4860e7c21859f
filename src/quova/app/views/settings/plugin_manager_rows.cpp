/*
 * Turns catalog entries and the user's plug-in preferences into list rows, and turns clicks on
 * them into requests. Text helpers first derive status, detail and notes from the catalog data;
 * the component and effect rows then pass these to one shared row layout, while a quarantined
 * bundle has a layout of its own. Nothing here changes the preferences: toggles, bank choices and
 * retries are appended to lists in the shell action. Many row texts are views into strings local
 * to the calling function, so those strings must outlive the drawing call.
 */
#include "quova/app/views/settings/plugin_manager_rows.h"

#include <array>

#include "base/unicode.h"
#include "base/utf8.h"
#include "gui/widgets.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/catalog/probe_records.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_settings::plugin_rows {

namespace {

namespace catalog = quova_app_catalog;
namespace bank = quova_app_catalog::bank_catalog;
namespace categories = quova_app_catalog::instrument_category;
namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;
using Theme = quova_ui::theme::Theme;
using Availability = catalog::ComponentAvailability::State;

constexpr float kTitleSize = 13;
constexpr float kSecondarySize = 11.5F;
constexpr float kRowGap = 5;
// Also the indent of the separators and the width of the quarantine slot, so the text columns of
// all row kinds line up.
constexpr float kLedColumnWidth = 26;
constexpr float kLedColumnHeight = 34;
// Applied as negative space, which raises the check towards the title line.
constexpr float kLedLift = 5;
constexpr float kTitleItemGap = 8;
constexpr float kLensHeight = 14;
constexpr float kSeparatorHeight = 2;
constexpr float kKeyWidth = 72;
constexpr float kBankMenuWidth = 300;
constexpr float kQuarantineSlotHeight = 18;
constexpr float kQuarantineLensX = 7;
constexpr float kRetryGap = 10;

constexpr std::string_view kAudioUnitRegistry = "Audio Unit registry";
constexpr std::string_view kBankUnverified =
    "Quova can't verify that this plug-in plays different channels as separate instruments.";

// What one availability state shows: the untranslated texts and the colour state of the lens.
struct AvailabilityRow {
    Availability state;
    std::string_view label;
    std::string_view help;  // empty for none
    LensStatus lens;
};

// Looked up by the numeric value of the state, so the entries must keep the order of the enum, and
// a new state needs a row here.
constexpr std::array<AvailabilityRow, 5> kAvailability{{
    {Availability::Detected, "Detected; audio not verified",
     "This confirms that the plug-in component is installed. Open its editor and load a preset or library before "
     "treating it as audible.",
     LensStatus::Ok},
    {Availability::Unsupported, "Unsupported", "", LensStatus::Ok},
    {Availability::Unavailable, "Unavailable", "", LensStatus::Ok},
    {Availability::NotChecked, "Detected; availability not checked", "", LensStatus::Off},
    {Availability::CheckFailed, "Detected; availability check failed", "", LensStatus::Warn},
}};

// The index is not checked; the state has to be one of the five in the table.
const AvailabilityRow& availability_row(Availability state) {
    return kAvailability[static_cast<std::size_t>(state)];
}

std::string trimmed(std::string_view text) {
    return std::string(base::trim(text));
}

// Bytes that are not valid UTF-8 are replaced, so the result is for display and widget ids.
// Requests carry the original path.
std::string shown_path(const std::filesystem::path& path) {
    return base::utf8_lossy(path.string());
}

// The text is either wrapped over several lines or cut to one; a cut text needs a hover text for
// the reader to see it whole.
gui::Response text_line(gui::Ui& ui, std::string_view text, float size, gui::Color color, bool wrap) {
    gui::Label label(text);
    label.font(parts::body_font(ui, size)).color(color).selectable(false);
    if (wrap) {
        label.wrap();
    } else {
        label.truncate();
    }
    return ui.add(std::move(label));
}

/// The hover text of a component's detail line: vendor, then where it lives, then its declared category.
std::string component_detail_hover(const catalog::PluginClassInfo& info, bool keep_empty_category) {
    // An empty path marks a component known through the system registry rather than a file, so the
    // registry's name stands in for the location.
    if (info.path.empty()) {
        return i18n::tr_fmt("{}\n{}", {info.vendor, i18n::tr(kAudioUnitRegistry)});
    }
    // Instruments leave out an empty category; effects ask to keep it, which ends their hover text
    // with an empty line.
    if (info.category.empty() && !keep_empty_category) {
        return i18n::tr_fmt("{}\n{}", {info.vendor, shown_path(info.path)});
    }
    return i18n::tr_fmt("{}\n{}\n{}", {info.vendor, shown_path(info.path), info.category});
}

// Path and uid together, since one bundle can hold several classes and the same uid can turn up at
// two paths.
catalog::PluginClassKey class_key(const catalog::PluginClassInfo& info) {
    return {info.path, info.uid};
}

// Either list is enough to disable a class: the exact path and uid, or the uid alone, which holds
// wherever the class is installed.
bool class_enabled(const catalog::PluginClassInfo& info, const catalog::PluginPreferences& preferences) {
    return !preferences.disabled_classes.contains(class_key(info)) && !preferences.disabled_uids.contains(info.uid);
}

}  // namespace

// The help stays unset when the table has none, so the row adds no hover text instead of an empty
// one.
AvailabilityText availability_status(const catalog::ComponentAvailability& availability) {
    const auto& row = availability_row(availability.state);
    AvailabilityText text{std::string(i18n::tr(row.label)), std::nullopt};
    if (!row.help.empty()) {
        text.help = std::string(i18n::tr(row.help));
    }
    return text;
}

std::string instrument_meta_line(const catalog::InstrumentInfo& instrument, InstrumentCategory category) {
    // A component without a maker starts at its format, not at a separator.
    std::string line = instrument.vendor.empty()
                           ? std::string(catalog::format_label(instrument))
                           : i18n::tr_fmt("{} · {}", {instrument.vendor, catalog::format_label(instrument)});
    // The version is trimmed first, so one made only of blanks counts as missing and leaves no
    // dangling separator.
    if (const std::string version = trimmed(instrument.version); !version.empty()) {
        line += " · " + i18n::tr_fmt("Version {}", {version});
    }
    // The category always closes the line. Vendor V, format F, version 1.2 and category C give "V
    // · F · Version 1.2 · C"; without vendor and version, "F · C" remains.
    return line + " · " + std::string(i18n::tr(categories::label(category)));
}

// Derives the note under an instrument and whether it is treated as a bank by the user's choice.
// Only the advanced case sets that flag, which the context menu shows as its check mark and
// inverts on a click.
BankRowState bank_row_state(const catalog::InstrumentInfo& instrument, const catalog::PluginPreferences& preferences) {
    using Kind = bank::BankEligibility::Kind;
    const auto eligibility = bank::bank_eligibility(instrument, preferences);
    switch (eligibility.kind) {
        case Kind::Curated:
            return {std::string(i18n::tr("Can host a bank")), false};
        case Kind::Advanced:
            return {i18n::tr_fmt("{} — {}", {i18n::tr("Treated as a bank (advanced)"), i18n::tr(kBankUnverified)}),
                    true};
        case Kind::Excluded:
            // An excluded instrument normally gets no note. The exception is a plug-in on the
            // curated list that is present in another format, where the note points to the VST3
            // version.
            if (eligibility.reason == bank::BankEligibility::Reason::NotVst3 &&
                bank::curation_for(instrument.vendor, instrument.name) != nullptr) {
                return {i18n::tr_fmt("Banks use the VST3 version of {}", {instrument.name}), false};
            }
            return {};
    }
    return {};
}

// Gives the reason an effect is noted as unusable, or nothing. The tests run from the most
// specific to the most general and the first match wins, so a plug-in with several problems shows
// one note.
std::optional<std::string> effect_note(const catalog::EffectInfo& effect) {
    const auto tokens = catalog::role_tokens(effect.category);
    const auto& evidence = effect.capabilities;
    // An unknown number of event buses counts as none, so missing evidence alone does not label an
    // effect as MIDI-driven.
    const bool event_inputs = evidence.event_input_buses.value_or(0) != 0;
    if ((tokens.instrument && tokens.fx) || event_inputs) {
        return std::string(i18n::tr("MIDI-driven effects are not supported"));
    }
    // Both roles together were handled above, so this catches a VST3 class that is an instrument
    // only or names neither role. Other formats skip this test.
    if (effect.is_vst3() && (tokens.instrument || !tokens.fx)) {
        return std::string(i18n::tr("Unknown or ambiguous plug-in role"));
    }
    // Only a count of exactly 0 on either side matches; one input and no output is already enough.
    if (evidence.audio_input_buses == 0U || evidence.audio_output_buses == 0U) {
        return std::string(i18n::tr("No audio input or output bus"));
    }
    return std::nullopt;
}

// Draws the layout shared by instruments and effects: the check on the left, then title, detail
// and an optional note. The check edits `enabled` in place and the result says whether that
// happened in this frame, so the caller finds the new value in its own variable. A null
// `bank_menu` means a plain title without a context menu.
bool list_row(gui::Ui& ui, bool& enabled, const ListRowTexts& texts, const std::function<void(gui::Ui&)>* bank_menu) {
    const Theme t = quova_app_support::ui_theme::active();
    bool toggled = false;
    ui.add_space(kRowGap);
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& strip) {
        strip.spacing_mut().item_spacing.x = 0;
        strip.allocate_ui_with_layout({kLedColumnWidth, kLedColumnHeight}, gui::Layout::top_down(gui::Align::Min),
                                      [&](gui::Ui& led) {
                                          // The column keeps its full size even though the check
                                          // is smaller, so the texts of all rows start at the same
                                          // x.
                                          led.set_min_size({kLedColumnWidth, kLedColumnHeight});
                                          led.add_space(-kLedLift);
                                          if (field::led_check(led, t, enabled, "")
                                                  .on_hover_text(i18n::tr("Show in instrument and effect pickers"))
                                                  .changed()) {
                                              toggled = true;
                                          }
                                      });
        strip.vertical([&](gui::Ui& column) {
            column.spacing_mut().item_spacing.y = 1;
            // Laid out from the right: the status label takes the edge, the lens stands to its
            // left, and the title gets what remains. A long title is therefore cut before it can
            // push the status out.
            column.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& title_line) {
                title_line.spacing_mut().item_spacing.x = kTitleItemGap;
                // Rows without a lens, such as effects, show no status at all, not even its label.
                if (texts.status.lens) {
                    const auto status = text_line(title_line, texts.status.label, kSecondarySize, t.text_muted, false);
                    if (texts.status.help) {
                        status.on_hover_text(*texts.status.help);
                    }
                    parts::status_lens(title_line, t, *texts.status.lens, kLensHeight);
                }
                title_line.with_layout(gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& left) {
                    gui::Label title(texts.title);
                    title.font(parts::body_font(left, kTitleSize)).color(t.text).selectable(false).truncate();
                    if (!bank_menu) {
                        left.add(std::move(title)).on_hover_text(texts.title_hover);
                        return;
                    }
                    // The label has to sense clicks, or the context menu below could not open on
                    // it.
                    title.sense(gui::Sense::click());
                    const auto response = left.add(std::move(title));
                    response.on_hover_text(
                        i18n::tr_fmt("{}\n{}", {texts.title_hover, i18n::tr("Right-click for bank options")}));
                    response.context_menu(*bank_menu);
                });
            });
            const auto detail = text_line(column, texts.detail, kSecondarySize, t.text_muted, false);
            if (texts.detail_hover) {
                detail.on_hover_text(*texts.detail_hover);
            }
            // The note wraps, unlike the title and the detail line.
            if (texts.note) {
                text_line(column, *texts.note, kSecondarySize, t.text_muted, true).on_hover_text(*texts.note);
            }
        });
    });
    ui.add_space(kRowGap);
    row_separator(ui, t);
    return toggled;
}

// Gathers the texts for one instrument, draws the row and queues what the user did. The local
// strings and the menu callback stay alive until `list_row` returns, which the views and the
// pointer passed to it rely on.
void component_row(gui::Ui& ui, const catalog::InstrumentInfo& instrument,
                   const catalog::PluginPreferences& preferences, InstrumentCategory category,
                   quova_app_shell::NativeShellAction& action) {
    const auto key = class_key(instrument);
    bool enabled = class_enabled(instrument, preferences);
    const auto availability = availability_status(instrument.capabilities.availability);
    const RowStatus status{availability.label, availability_row(instrument.capabilities.availability.state).lens,
                           availability.help};
    const std::string detail_hover = component_detail_hover(instrument, false);
    const auto bank_state = bank_row_state(instrument, preferences);
    // The override is offered only where no built-in verdict exists: a curated or excluded plug-in
    // has no menu, nor has any format other than VST3.
    const bool offers_bank_menu = instrument.is_vst3() &&
                                  bank::curation_for(instrument.vendor, instrument.name) == nullptr &&
                                  !bank::is_excluded(instrument.vendor, instrument.name);
    // Set by the menu callback while the row is drawn and queued afterwards; it stays empty unless
    // the entry is clicked in this frame.
    std::optional<bool> bank_choice;
    const std::function<void(gui::Ui&)> bank_menu = [&](gui::Ui& menu) {
        const Theme t = quova_app_support::ui_theme::active();
        quova_ui::menu::tighten(menu);
        menu.set_max_width(kBankMenuWidth);
        auto row = quova_ui::menu::MenuRow::new_row(std::string(i18n::tr("Treat as bank (advanced)")));
        row.with_theme(t);
        row.check_state = bank_state.treated_as_bank;
        if (row.ui(menu).clicked()) {
            // Requests the opposite of the present state: an instrument now treated as a bank asks
            // for false.
            bank_choice = !bank_state.treated_as_bank;
            menu.close_menu();
        }
        parts::menu_note(menu, t, i18n::tr(kBankUnverified));
    };
    const std::string meta = instrument_meta_line(instrument, category);
    std::optional<std::string_view> note;
    // A view into `bank_state`, which has to stay in scope until the row is drawn.
    if (bank_state.note) {
        note = *bank_state.note;
    }
    // Path and uid form the id scope, so two instruments with the same name, or two classes in one
    // bundle, do not share widget state.
    ui.push_id(gui::Id::of(shown_path(instrument.path)).with(instrument.uid), [&](gui::Ui& row) {
        if (list_row(row, enabled, {instrument.name, instrument.name, meta, detail_hover, status, note},
                     offers_bank_menu ? &bank_menu : nullptr)) {
            // `enabled` already holds the value after the toggle. The request names this path and
            // uid, not the uid alone.
            action.plugin_enabled.emplace_back(key, enabled);
        }
    });
    if (bank_choice) {
        action.bank_overrides.emplace_back(key, *bank_choice);
    }
}

// The counterpart for effects: no availability status and no bank menu, but a note when the effect
// cannot be used.
void effect_row(gui::Ui& ui, const catalog::EffectInfo& effect, const catalog::PluginPreferences& preferences,
                quova_app_shell::NativeShellAction& action) {
    bool enabled = class_enabled(effect, preferences);
    const std::string_view kind = i18n::tr(catalog::effect_category_label(catalog::effect_category(effect)));
    const std::string detail = effect.vendor.empty()
                                   ? i18n::tr_fmt("{} · {}", {catalog::format_label(effect), kind})
                                   : i18n::tr_fmt("{} · {} · {}", {effect.vendor, catalog::format_label(effect), kind});
    const std::string detail_hover = component_detail_hover(effect, true);
    const auto note_text = effect_note(effect);
    std::optional<std::string_view> note;
    if (note_text) {
        note = *note_text;
    }
    // Left at its defaults, so the shared layout draws neither lens nor status label.
    const RowStatus no_status;
    ui.push_id(gui::Id::of(shown_path(effect.path)).with(effect.uid), [&](gui::Ui& row) {
        if (list_row(row, enabled, {effect.name, effect.name, detail, detail_hover, no_status, note}, nullptr)) {
            action.plugin_enabled.emplace_back(class_key(effect), enabled);
        }
    });
}

// Draws a bundle that the scan bypasses, with the reason and a key that asks for it to be tried
// again. There is no check, because the row stands for a whole bundle and not for a single class.
void quarantined_row(gui::Ui& ui, const std::filesystem::path& bundle, const Theme& t,
                     quova_app_shell::NativeShellAction& action, const PluginManagerUi& state,
                     const catalog::PluginPreferences& preferences) {
    const std::string path_text = shown_path(bundle);
    std::string reason;
    // The failure held by the page state comes first, then the reason stored in the preferences,
    // then a general sentence, so the row always has an explanation.
    if (const auto failure = state.failures.find(bundle); failure != state.failures.end()) {
        reason = failure->second;
    } else if (const auto stored = preferences.quarantine_reasons.find(bundle);
               stored != preferences.quarantine_reasons.end()) {
        reason = stored->second;
    } else {
        reason = i18n::tr("Bypassed because it failed or was skipped previously");
    }
    ui.push_id(gui::Id::of(path_text), [&](gui::Ui& row) {
        row.add_space(kRowGap);
        row.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& strip) {
            strip.spacing_mut().item_spacing.x = 0;
            gui::Rect slot;
            // An empty slot as wide as the check column of the other rows; the warning lens is
            // painted into it at a fixed offset.
            strip.allocate_exact_size({kLedColumnWidth, kQuarantineSlotHeight}, gui::Sense::hover(), &slot);
            if (strip.is_rect_visible(slot)) {
                parts::paint_status_lens(strip.painter(), t, LensStatus::Warn, slot.left() + kQuarantineLensX,
                                         slot.center().y);
            }
            // Placed from the right so that the key keeps its full width and the label and reason
            // are cut to the room left over.
            strip.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& rest) {
                rest.spacing_mut().item_spacing.x = 0;
                if (key(rest, true, t, i18n::tr("Retry next scan")).clicked()) {
                    // Queues the bundle's real path, not the display text, which may have lost
                    // bytes.
                    action.unquarantine_paths.push_back(bundle);
                }
                rest.add_space(kRetryGap);
                rest.with_layout(gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& column) {
                    column.spacing_mut().item_spacing.y = 1;
                    text_line(column, catalog::bundle_label(bundle), kTitleSize, t.text, false)
                        .on_hover_text(path_text);
                    text_line(column, reason, kSecondarySize, t.text_muted, false).on_hover_text(reason);
                });
            });
        });
        row.add_space(kRowGap);
        row_separator(row, t);
    });
}

// Takes the full width but draws the line only from the text column on, so the check column stays
// unbroken.
void row_separator(gui::Ui& ui, const Theme& t) {
    gui::Rect r;
    ui.allocate_exact_size({ui.available_width(), kSeparatorHeight}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        parts::etched_hline(ui.painter(), t, r.left() + kLedColumnWidth, r.right(), r.top() + 1);
    }
}

// A wrapped line in the secondary size and muted colour, so longer explanations are shown whole.
void caption(gui::Ui& ui, const Theme& t, std::string_view text) {
    text_line(ui, text, kSecondarySize, t.text_muted, true);
}

// The disabled state is set on a scope around the key, and the key's own response is returned, so
// callers can test `clicked()` directly.
gui::Response key(gui::Ui& ui, bool enabled, const Theme& t, std::string_view label) {
    return ui
        .scope_builder(
            gui::UiBuilder{}.with_disabled(!enabled),
            [&](gui::Ui& scoped) { return field::action_key_ex(scoped, t, label, field::KeyTone::Plain, kKeyWidth); })
        .inner;
}

}  // namespace quova_app_views_settings::plugin_rows
