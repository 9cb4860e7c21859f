/*
 * Redraws the audio form on each frame from two sources: the editable choice held in the page
 * state, and a snapshot of the running audio that is only read. A combo reports the index picked
 * in this frame, and the state's own row walk takes it back, so no selection is stored here. The
 * footer copies the finished selection into the shell action for the application to act on.
 * Closing travels as a boolean out of the frame callback, gathered from the header and the footer,
 * and is applied after the frame is drawn.
 */
#include "quova/app/views/settings/audio_page.h"

#include <string_view>

#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/form_rows.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_settings {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
namespace rows = quova_app_views::form_rows;
using quova_app_settings::AudioSettingsUi;
using quova_app_settings::OutputRow;
using quova_app_settings::RowChoices;
using Theme = quova_ui::theme::Theme;

constexpr float kBodySpacing = 10;
constexpr float kKeyWidth = 72;
// The popup list is this much narrower than its field.
constexpr float kPopupNarrowing = 8;
constexpr float kValueCellWidth = 172;
constexpr float kCellHeight = 24;

// The untranslated label and the widget id of one output row; the label is translated when the row
// is drawn.
struct RowTexts {
    OutputRow row;
    std::string_view label;
    std::string_view id;
};
// Indexed by the numeric value of OutputRow, so the entries must stand in the order of that enum,
// and a new row kind needs its entry at the matching place.
constexpr RowTexts kRows[] = {
    {OutputRow::Device, "Output device", "audio_device_combo"},
    {OutputRow::SampleRate, "Sample rate", "audio_rate_combo"},
    {OutputRow::Channels, "Output channels", "audio_channels_combo"},
    {OutputRow::Buffer, "Buffer", "audio_buffer_combo"},
};

using quova_ui::fonts::ui_font;

/// One combo field over the row's labels; answers the index picked in this frame.
std::optional<std::size_t> combo_index(gui::Ui& ui, const Theme& t, std::string_view id, const RowChoices& choices,
                                       std::optional<std::string_view> tooltip) {
    // An index past the labels shows an empty field instead of reading out of range; with no
    // labels at all, even index 0 takes this path.
    const std::string_view shown =
        choices.shown < choices.labels.size() ? std::string_view(choices.labels[choices.shown]) : std::string_view();
    faderly::form::ComboField combo(id, shown);
    const float width = ui.available_width();
    combo.width = width;
    // Clamped at zero because a very narrow column would otherwise give a negative width: 5 points
    // of room would make -3.
    combo.popup_width = std::max(width - kPopupNarrowing, 0.0F);
    combo.theme = quova_ui::daw::daw_theme(t);
    std::optional<std::size_t> picked;
    const auto out = combo.show(ui, [&](gui::Ui& list) {
        // The options touch each other, leaving no dead strip between two of them.
        list.spacing_mut().item_spacing.y = 0;
        for (std::size_t i = 0; i < choices.labels.size(); ++i) {
            const bool current = choices.current == i;
            // A click on the option that is already current reports nothing, so choosing the same
            // value again does not count as a change.
            if (field::combo_option(list, t, current, choices.labels[i]).clicked() && !current) {
                picked = i;
            }
        }
    });
    if (tooltip) {
        out.response.on_hover_text(*tooltip);
    }
    return picked;
}

// Draws one form row for each RowChoices the state hands over and returns the pick to it. The
// state decides which rows exist and what they offer; this function adds the texts and the
// widgets.
void output_rows(gui::Ui& ui, const Theme& t, AudioSettingsUi& state) {
    state.configuration_controls([&](const RowChoices& choices) {
        const auto& texts = kRows[static_cast<std::size_t>(choices.row)];
        std::optional<std::size_t> picked;
        // Only the buffer row carries an explanation, once as a tooltip on the combo and once as a
        // note under the row.
        const bool buffer = choices.row == OutputRow::Buffer;
        rows::form_row(ui, t, i18n::tr(texts.label), [&](gui::Ui& row) {
            picked = combo_index(
                row, t, texts.id, choices,
                buffer ? std::optional(i18n::tr(
                             "Smaller buffers respond faster; larger buffers give instruments more processing time."))
                       : std::nullopt);
        });
        if (buffer) {
            rows::form_note(ui, t, i18n::tr("Smaller buffers respond faster; larger ones give instruments more time."));
        }
        // Filled by the row callback above, which runs before `form_row` returns; it stays empty
        // in a frame without a new choice.
        return picked;
    });
}

// Stacks the editable rows and, under them, whatever notices the state holds at the moment. The
// rows come first, so a choice made in this frame can already show in the notices below.
void output_group(gui::Ui& ui, const Theme& t, AudioSettingsUi& state) {
    surfaces::recessed_group(ui, t, i18n::tr("Output"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kBodySpacing;
        output_rows(g, t, state);
        // The backend's and the application's texts are shown as they come.
        if (state.inventory_error) {
            rows::notice_row(g, t, true, *state.inventory_error);
        }
        if (state.apply_notice) {
            rows::notice_row(g, t, true, *state.apply_notice);
        }
        // The warning and its consent check appear together and only while frozen parts exist;
        // with a count of 3 the text reads "for 3 part(s)".
        if (state.frozen_part_count > 0) {
            rows::notice_row(g, t, false,
                             i18n::tr_fmt("Changing the active configuration removes Freeze audio for {} part(s). "
                                          "Their instruments reload; refreeze them afterward.",
                                          {std::to_string(state.frozen_part_count)}));
            rows::form_row(g, t, "", [&](gui::Ui& row) {
                // The check edits the state's consent flag in place, so no request passes through
                // the shell action for it.
                field::led_check(row, t, state.allow_frozen_removal, i18n::tr("Allow removal of frozen audio"))
                    .on_hover_text(i18n::tr("Allow removal of frozen audio when changing output"));
            });
        }
    });
}

/// A read-only value cell: at least 172 by 24 points, the text in the UI font.
gui::Response read_only_value(gui::Ui& ui, const Theme& t, std::string_view text) {
    // The text is laid out before space is allocated, because a text wider than the minimum cell
    // widens the cell.
    const auto layout = ui.fonts().layout_no_wrap(std::string(text), ui_font(13), t.text);
    gui::Rect r;
    gui::Response resp =
        ui.allocate_exact_size({std::max(kValueCellWidth, layout->size().x), kCellHeight}, gui::Sense::hover(), &r);
    // The text is painted by hand below, so its role and content have to be declared here for
    // whatever reads widget information.
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    if (ui.is_rect_visible(r)) {
        // Centres the text vertically: a layout 16 points high in the 24-point cell starts 4
        // points below its top.
        ui.painter().galley({r.left(), r.center().y - layout->size().y / 2}, layout, t.text);
    }
    return resp;
}

/// A frame count at the active output's rate, untranslated like the buffer labels; "Measuring…" until known.
std::string frame_count_text(bool known, std::uint64_t frames, const std::optional<ActiveOutput>& output) {
    // The callers pass 0 frames when the value is unknown; this test keeps that filler from being
    // shown as a measurement.
    if (!known) {
        return std::string(i18n::tr("Measuring…"));
    }
    // Without an open output there is no rate to relate the frames to, and 0 is passed in its
    // place.
    return quova_app_settings::frames_text(frames, output ? output->sample_rate : 0);
}

// Shows the snapshot of the running stream, not the selection above it, so the two groups can
// differ until a new choice has been applied.
void active_output_group(gui::Ui& ui, const Theme& t, const RunningAudio& running) {
    surfaces::recessed_group(ui, t, i18n::tr("Active output"), [&](gui::Ui& g) {
        g.spacing_mut().item_spacing.y = kBodySpacing;
        const auto& output = running.output;
        rows::form_row(g, t, i18n::tr("Device"), [&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 8;
            parts::status_lens(row, t, output ? parts::LensStatus::Ok : parts::LensStatus::Fault, kCellHeight);
            if (output) {
                row.add(gui::Label(output->device_name).font(ui_font(13)).color(t.text).selectable(false));
                const std::string rate = std::to_string(output->sample_rate);
                const std::string channels = std::to_string(output->channels);
                // The singular and plural are two whole format strings, chosen before translation,
                // so that each can be translated by itself: 1 gives "channel", 2 gives "channels".
                rows::inline_note(row, t,
                                  i18n::tr_fmt(output->channels == 1 ? "{} Hz · {} channel" : "{} Hz · {} channels",
                                               {rate, channels}));
            } else {
                row.add(gui::Label(i18n::tr("No active audio output")).font(ui_font(13)).color(t.text));
                rows::inline_note(row, t, i18n::tr("choose a supported configuration above"));
            }
        });
        rows::form_row(g, t, i18n::tr("Callback"), [&](gui::Ui& row) {
            read_only_value(
                row, t,
                frame_count_text(running.callback_frames.has_value(), running.callback_frames.value_or(0), output))
                .on_hover_text(i18n::tr("Frames the audio device asks for on each callback."));
        });
        rows::form_row(g, t, i18n::tr("Engine alignment"), [&](gui::Ui& row) {
            read_only_value(
                row, t,
                frame_count_text(running.alignment_frames.has_value(), running.alignment_frames.value_or(0), output))
                .on_hover_text(i18n::tr("Engine alignment excludes device buffering and hardware latency."));
            rows::inline_note(row, t, i18n::tr("excludes device latency"));
        });
        if (!output) {
            rows::notice_row(g, t, false, i18n::tr("Choose an available output to enable playback."));
        }
    });
}

// Draws the three keys and sets `close` only for Cancel. It never clears `close`, so a close
// already asked for by the header survives.
void audio_footer(gui::Ui& ui, const Theme& t, AudioSettingsUi& state, quova_app_shell::NativeShellAction& action,
                  bool& close) {
    page_footer(ui, [&](gui::Ui& footer) {
        frames::dialog_footer(footer, t, [&](gui::Ui& keys) {
            keys.spacing_mut().item_spacing.x = 10;
            // Right to left: Apply stands rightmost.
            keys.scope_builder(gui::UiBuilder{}.with_disabled(!state.apply_enabled()), [&](gui::Ui& key) {
                if (field::action_key_ex(key, t, i18n::tr("Apply"), field::KeyTone::Primary, kKeyWidth).clicked()) {
                    // The request takes a copy of the selection as it stands in this frame;
                    // `close` is left alone, so applying does not by itself dismiss the page.
                    action.audio_output_request = state.selection;
                }
            });
            if (field::action_key_ex(keys, t, i18n::tr("Cancel"), field::KeyTone::Plain, kKeyWidth).clicked()) {
                // Cancel only asks to close; the selection in the state is not reset here.
                close = true;
            }
            // The nested layout takes the room left over by the two keys on the right and fills it
            // from the left, which puts Refresh at the opposite edge.
            keys.with_layout(gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& left) {
                if (field::action_key_ex(left, t, i18n::tr("Refresh devices"), field::KeyTone::Plain, kKeyWidth)
                        .on_hover_text(i18n::tr("Re-scan the system's audio outputs"))
                        .clicked()) {
                    // Unlike Apply, this acts on the page state directly, within the frame.
                    state.refresh_inventory();
                }
            });
        });
    });
}

}  // namespace

// A closed page returns before any drawing. Otherwise the callback lays out header, body and
// footer in that order and returns whether to close.
void audio_settings_window(gui::Context& ctx, AudioSettingsUi& state, const RunningAudio& running,
                           quova_app_shell::NativeShellAction& action) {
    if (!state.open) {
        return;
    }
    const auto outcome = settings_frame(ctx, SettingsPage::Audio, [&](gui::Ui& column) {
        // Read anew on each frame, so a change of theme reaches the page without reopening it.
        const Theme t = quova_app_support::ui_theme::active();
        bool close = page_header(column, t, SettingsPage::Audio);
        page_body(column, quova_app_shell::settings_page_texts(SettingsPage::Audio).body_key, [&](gui::Ui& body) {
            body.spacing_mut().item_spacing.y = kBodySpacing;
            output_group(body, t, state);
            active_output_group(body, t, running);
        });
        // The footer comes after the body, so the selection it would send already includes a pick
        // made in this frame.
        audio_footer(column, t, state, action, close);
        return close;
    });
    // `state.open` is handed over for the outcome to update, once nothing in this frame draws from
    // it any more.
    apply_settings_outcome(outcome, state.open, action);
}

}  // namespace quova_app_views_settings
