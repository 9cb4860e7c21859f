/*
 * Draws the assistant pane from top to bottom: header, recovery notice, scrolling transcript,
 * composer and attachment strip. `vovidar_pane_ui` sorts the pane into a size class, lays out the
 * header and notice, measures the composer, and gives the transcript the height that is left.
 * Opening settings, detaching, stopping and sending are requests written into `in.action`. Waiting
 * images outlive a pass in the GUI context: they are loaded at the start, changed by the intake
 * and the composer, and stored at the end. `vovidar_backend_status` supplies the backend facts
 * that the header, notice and composer read.
 */
#include "quova/app/views/chat/chat_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/unicode.h"
#include "faderly/form.h"
#include "gui/frame.h"
#include "gui/menu.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/chat/attachments.h"
#include "quova/app/views/chat/debug_transcripts.h"
#include "quova/app/views/chat/pane_buttons.h"
#include "quova/app/views/chat/transcript.h"
#include "quova/app/views/settings/vovidar_capabilities.h"
#include "quova/llm/capabilities/capability_support.h"
#include "quova/llm/presets/models.h"
#include "quova/ui/fonts.h"
#include "quova/ui/icons.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/prompt.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views_chat {

namespace {

namespace vov = quova_app_assistant;
namespace theme = quova_app_support::theme;
namespace i18n = quova_app_support::i18n;
using gui::Color;
using gui::FontFamily;
using gui::FontId;
using quova_llm::config::BackendKind;
using quova_ui::layout_grid::snapped;

// Layout classes of the pane, in points.
constexpr float kNarrowBelow = 340;
// Below this height the pane is compact: the header shrinks, the prompt stays at one row and the
// recovery message moves into its popup. Exactly 240 still counts as full height.
constexpr float kShortBelow = 240;
constexpr float kShortHeader = 32;
constexpr float kHeroHeader = 72;
constexpr float kHeader = 40;
constexpr float kStatusRoom = 144;
constexpr float kStatusRoomBase = 159;
constexpr float kStatusRoomPerGlyph = 19;
// With less room than this the model chip drops its name and shrinks to a 14-point dot.
constexpr float kChipNameRoom = 44;
constexpr float kChipMaxWidth = 180;
constexpr float kChipRoomReserve = 118;
constexpr float kSendWidth = 72;
constexpr float kComposerMargin = 24;
constexpr float kComposerRowMin = 28;
// Width taken from the prompt when the attach key is shown; it must stay above `kAttachKey`, since
// the key and the gap beside it both come out of it.
constexpr float kAttachRoom = 32;
constexpr float kAttachKey = 24;

// `narrow` and `compact` are judged separately, so a 320 by 200 pane is both. `hero` needs a
// detached pane that is neither, which is why the header can test it without checking the other
// two.
struct Layout {
    bool narrow = false;
    bool compact = false;  // short
    bool hero = false;
};

Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

using quova_ui::fonts::ui_font;

// What the status dot shows; `detail` goes to the hover text, and without it the label alone
// describes the state.
struct StatusLine {
    Color color;
    std::string label;
    std::optional<std::string> detail;
};

// The order of the tests is the priority. Streaming comes before the general busy test because it
// carries a model name for the detail, and a failed reply outranks a configuration problem, so
// with both present the line reports the failure.
StatusLine status_line(const vov::VovidarState& state, const VovidarBackendStatus& status) {
    const auto& p = theme::active_palette();
    if (const auto* s = std::get_if<vov::status::Streaming>(&state.status)) {
        return {col(p.violet), std::string(i18n::tr("Thinking…")),
                s->model.empty() ? std::nullopt : std::optional(s->model)};
    }
    if (state.busy()) {
        return {col(p.violet), std::string(i18n::tr("Thinking…")), std::nullopt};
    }
    if (const auto* f = std::get_if<vov::status::Failed>(&state.status)) {
        return {col(p.danger), std::string(i18n::tr("Reply failed — see details")), f->message};
    }
    if (status.problem) {
        return {col(p.danger), std::string(i18n::tr("Needs attention")), status.problem};
    }
    return {col(p.green), std::string(i18n::tr("Listening to your score")), std::nullopt};
}

// Without `with_label_if_room` the label is drawn whatever the width; the hero header does this
// because the status has a row of its own there. Otherwise the label must fit beside the room kept
// for the controls on the right, or the dot stands alone and the label moves into the hover text.
void status_dot(gui::Ui& ui, const StatusLine& line, bool with_label_if_room, std::size_t glyphs) {
    const auto t = quova_app_support::ui_theme::active();
    const auto font = ui_font(12);
    // Measured before the right-hand controls are placed, so the available width still includes
    // theirs. With no glyphs and a labelled dot 110 points wide, 144 + 110 = 254 points are
    // needed.
    const float needed = status_label_room(glyphs) + quova_ui::widgets::status::status_dot_width(ui, font, line.label);
    if (!with_label_if_room || ui.available_width() >= needed) {
        quova_ui::widgets::status::status_dot(
            ui, t, font, line.label, line.color, true,
            line.detail ? std::optional<std::string_view>(*line.detail) : std::nullopt);
        return;
    }
    std::string hover = line.label;
    if (line.detail) {
        hover += "\n" + *line.detail;
    }
    quova_ui::widgets::status::status_dot(ui, t, font, "", line.color, true, hover);
}

// A button for the model in use that asks for the Vovidar settings page. The accessible label
// carries the name even when the chip is too small to draw it.
void model_chip(gui::Ui& ui, const VovidarBackendStatus& status, quova_app_shell::NativeShellAction& action,
                std::size_t glyphs) {
    const auto& p = theme::active_palette();
    const auto name = model_display_name(status.model_id);
    const auto font = ui_font(11);
    auto layout = ui.painter().layout_no_wrap(name, font, col(p.text_secondary));
    const float room = model_chip_room(ui.available_width(), glyphs);
    const bool with_name = room >= kChipNameRoom;
    // The 16 extra points cover the 12-point inset for the dot and 4 points of slack. A 100-point
    // name gives a 116-point chip, and the 104 points left for text hold it uncut; once the
    // 180-point cap or the room decides the width, the name is fitted to `max_text`.
    const float width = with_name ? std::min({layout->size().x + 16, kChipMaxWidth, room}) : 14;
    gui::Rect rect;
    auto response = ui.allocate_exact_size({width, 24}, gui::Sense::click(), &rect);
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, name));
    auto& painter = ui.painter();
    painter.circle_filled({rect.left() + 4, rect.center().y}, 3, status.problem ? col(p.danger) : col(p.violet));
    if (with_name) {
        const Color ink = response.hovered() ? col(p.text) : col(p.text_secondary);
        const float max_text = std::max(8.0f, width - 12);
        auto shown = faderly::form::truncated_galley(painter, name, font, ink, max_text);
        painter.galley({rect.left() + 12, rect.center().y - shown->size().y * 0.5f}, shown, ink);
        if (response.hovered()) {
            const float y = rect.center().y + shown->size().y * 0.5f + 0.5f;
            painter.hline(rect.left() + 12, rect.left() + 12 + std::min(max_text, shown->size().x), y, {1, ink});
        }
    }
    std::string tooltip = status.backend_label + " · " + status.model_id;
    if (status.problem) {
        tooltip += "\n" + *status.problem;
    }
    tooltip += "\n" + std::string(i18n::tr("Vovidar settings"));
    response.on_hover_cursor(gui::CursorIcon::PointingHand).on_hover_text(tooltip);
    if (response.clicked()) {
        action.open_settings_page = quova_app_shell::SettingsPage::Vovidar;
    }
}

// `detached` picks the icon and hint alone; a click raises the same toggle flag in both states, so
// the direction of the change is not passed on.
void detach_button(gui::Ui& ui, bool detached, quova_app_shell::NativeShellAction& action) {
    const auto t = quova_app_support::ui_theme::active();
    auto response = quova_ui::widgets::frames::icon_cap_key(
        ui, t, detached ? quova_ui::icons::IconKind::DockIn : quova_ui::icons::IconKind::PopOut, 24);
    response.on_hover_cursor(gui::CursorIcon::PointingHand)
        .on_hover_text(detached ? i18n::tr("Return Vovidar to the main window")
                                : i18n::tr("Open Vovidar in its own window"));
    if (response.clicked()) {
        action.toggle_vovidar_detached = true;
    }
}

// Paints without allocating space, so the cursor stays where it was and `header_row` can place its
// controls over the band.
void header_band(gui::Ui& ui, float height) {
    const auto& p = theme::active_palette();
    const auto full = ui.max_rect();
    const gui::Rect band = gui::Rect::from_min_size(full.min, {full.width(), height});
    auto& painter = ui.painter();
    quova_app_support::chrome::draw_vertical_gradient_rounded(painter, band, p.assistant_tint, p.assistant_tint_deep,
                                                              32, 0, 0);
    const gui::Vec2 centre{band.right() - 28, band.top() + 4};
    // The outer radius follows the width: a 300-point band gives 84, while bands under about 214
    // points stay at 60 and those over about 393 stay at 110.
    const float radii[] = {std::clamp(band.width() * 0.28f, 60.0f, 110.0f), 52, 26};
    const std::uint8_t alphas[] = {12, 16, 24};
    // The circles share a centre near the top right corner and reach past the band, so without the
    // clip they would spill over the content below. Where they overlap their tints add up,
    // strongest in the middle.
    auto clipped = painter.with_clip_rect(band);
    for (int i = 0; i < 3; ++i) {
        clipped.circle_filled(centre, radii[i], col(p.violet).gamma_multiply(float(alphas[i]) / 255.0f));
    }
    painter.hline(band.left(), band.right(), band.bottom() - 0.5f, {1, col(p.divider)});
}

void header_row(gui::Ui& ui, const Layout& l, const ChatPaneInput& in, const StatusLine& line) {
    const auto& p = theme::active_palette();
    // The glyph count feeds both the status label and the model chip, so each leaves room for the
    // same capability chips.
    const std::size_t glyphs =
        quova_app_views_settings::vovidar_capabilities::active_glyphs(in.status.web_search, in.status.image_input)
            .size();
    const float height = l.compact ? kShortHeader : l.hero ? kHeroHeader : kHeader;
    const float top = ui.cursor().top();
    header_band(ui, height);
    // Centres the 24-point row in the band: 4 points above it at height 32, 8 at height 40. The
    // hero header starts at 8 as well, because its title and status rows share the 72 points.
    ui.add_space(snapped(l.hero ? 8 : std::max(0.0f, (height - 24) / 2)));
    ui.allocate_ui_with_layout(
        {ui.available_width(), l.hero ? 34.0f : 24.0f}, gui::Layout::left_to_right(gui::Align::Center),
        [&](gui::Ui& row) {
            row.add_space(12);
            if (l.hero) {
                row.add(gui::Label("Vovidar").font(FontId{26, FontFamily::named("quova-vovidar")}).color(col(p.text)));
            } else if (!l.compact && !l.narrow) {
                status_dot(row, line, true, glyphs);
            }
            // Laid out from the right edge, so the first item added ends up rightmost. The model
            // chip comes first and therefore has to subtract the room of the items still to come,
            // which `model_chip_room` does.
            row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                right.spacing_mut().item_spacing.x = l.compact ? 4 : 8;
                right.add_space(12);
                model_chip(right, in.status, in.action, glyphs);
                quova_app_views_settings::vovidar_capabilities::capability_chips(right, in.status.web_search,
                                                                                 in.status.image_input);
                conversation_history_menu(right, in.state, in.action);
                detach_button(right, in.detached, in.action);
            });
        });
    if (l.hero) {
        ui.horizontal([&](gui::Ui& row) {
            row.add_space(12);
            status_dot(row, line, false, glyphs);
        });
    }
    // The cursor is moved to a fixed distance under the band, whatever height the rows used. The
    // clamp at zero keeps it from moving back up when the rows reached further than that.
    const float below = top + height + (l.compact ? 2 : 8);
    ui.add_space(std::max(0.0f, snapped(below - ui.cursor().top())));
}

/// The notice under the header after a failed reply or while the settings need attention.
void recovery_notice(gui::Ui& ui, const Layout& l, const ChatPaneInput& in) {
    const auto& p = theme::active_palette();
    const auto* failed = std::get_if<vov::status::Failed>(&in.state.status);
    if (!failed && !in.status.problem) {
        return;
    }
    // After the early return, no failure means there is a problem text, so reading `problem` below
    // is valid. When both exist the failure leads and the problem follows after a blank line.
    const bool configuration = !failed;
    std::string details = failed ? failed->message : *in.status.problem;
    if (failed && in.status.problem) {
        details += "\n\n" + *in.status.problem;
    }
    const std::string message = configuration
                                    ? std::string(i18n::tr("Check Vovidar configuration."))
                                    : i18n::tr_fmt_in(i18n::active(), "Reply failed using {}. Try again or configure.",
                                                      {in.status.backend_label});
    const auto t = quova_app_support::ui_theme::active();
    gui::Frame::none().with_inner_margin(gui::Margin{12, 12, 4, 4}).show(ui, [&](gui::Ui& inner) {
        // A compact pane has no height for the message, so it is shown inside the popup instead,
        // and the key's label then names the kind of trouble rather than "Details".
        if (!l.compact) {
            inner.add(gui::Label(message).font(ui_font(11.5f)).color(col(p.danger)).wrap());
        }
        inner.horizontal([&](gui::Ui& row) {
            if (quova_ui::widgets::field::action_key_ex(row, t, i18n::tr("Configure"),
                                                        quova_ui::widgets::field::KeyTone::Plain, 72)
                    .clicked()) {
                in.action.open_settings_page = quova_app_shell::SettingsPage::Vovidar;
            }
            const auto label = l.compact ? (configuration ? i18n::tr("Needs attention") : i18n::tr("Reply failed"))
                                         : i18n::tr("Details");
            auto key = quova_ui::widgets::field::action_key(row, t, label, quova_ui::widgets::field::KeyTone::Plain);
            gui::menu_popup_below(key, [&](gui::Ui& menu) {
                // Leaves 40 points of the available area free up to a 280-point cap: an area 300
                // points wide gives a 260-point menu.
                const float width = std::min(menu.ctx().available_rect().width() - 40, 280.0f);
                menu.set_width(width);
                if (l.compact) {
                    menu.add(gui::Label(message).font(ui_font(11.5f)).color(col(p.danger)).wrap());
                }
                gui::ScrollArea::vertical().max_height(180).show(menu, [&](gui::Ui& body) {
                    body.add(gui::Label(details).font(ui_font(11.5f)).color(col(p.text)).wrap());
                });
                quova_ui::menu::separator(menu, t);
                if (quova_ui::menu::item(menu, t, i18n::tr("Copy details")).clicked()) {
                    menu.ctx().copy_text(details);
                    menu.close_menu();
                }
            });
        });
    });
}

/// How many prompt rows fit: 4, 3 or 2 when the pane has room, else 1.
unsigned prompt_rows(gui::Ui& ui, const Layout& l, const std::string& text, float width, float room) {
    if (l.compact) {
        return 1;
    }
    // Tried from the largest down, so the first limit that fits is the most generous one. If even
    // two rows are too tall for `room`, the prompt falls back to one.
    for (unsigned rows : {4u, 3u, 2u}) {
        if (quova_ui::widgets::prompt::prompt_field_height_with_max_rows(ui, ui_font(12), text, rows, width) <= room) {
            return rows;
        }
    }
    return 1;
}

void attach_images_key(gui::Ui& ui, const ChatPaneInput& in, PendingAttachments& pending) {
    const auto t = quova_app_support::ui_theme::active();
    auto key = quova_ui::widgets::frames::icon_cap_key(ui, t, quova_ui::icons::IconKind::Image, kAttachKey);
    key.on_hover_text(i18n::tr("Attach images (PNG/JPEG) — you can also paste Ctrl+V or drop files here"))
        .on_hover_cursor(gui::CursorIcon::PointingHand);
    key.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, "Attach images"));
    // A caller may leave `choose_images` unset; the key is still drawn and a click then does
    // nothing.
    if (key.clicked() && in.choose_images) {
        for (const auto& path : in.choose_images()) {
            pending.add_path(ui.ctx(), path);
        }
    }
}

/// Ctrl+V in the focused prompt with an image on the clipboard attaches it; the field keeps any text.
void paste_image(gui::Ui& ui, const ChatPaneInput& in, PendingAttachments& pending, const gui::Response& field) {
    // The note is taken before the other conditions are tested. The clipboard is read last, once
    // the paste is recent, the backend reads images and the prompt has focus; a note from pass 100
    // still counts at pass 102 but not at 103.
    const auto noticed = take_paste_request(ui.ctx());
    if (!noticed || !paste_request_counts(*noticed, ui.ctx().frame_nr()) || !in.status.image_input ||
        !field.has_focus() || !in.clipboard_image) {
        return;
    }
    if (auto bytes = in.clipboard_image()) {
        pending.add_bytes(ui.ctx(), std::move(*bytes));
    }
}

// Draws the prompt row and, under it, the strip. `prompt_width`, `prompt_height` and `rows` must
// be the values the pane measured with, or the field would not match the space reserved for it.
void composer(gui::Ui& ui, const Layout& l, const ChatPaneInput& in, PendingAttachments& pending, float prompt_width,
              float prompt_height, unsigned rows) {
    const auto& p = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    const bool running = in.state.busy();
    ui.add_space(l.compact ? 6 : 12);
    // The row is as tall as the field, so the field's scroll area is never cut to the default row height.
    const gui::Vec2 row_size{ui.available_width(), std::max(prompt_height, kComposerRowMin)};
    ui.allocate_ui_with_layout(row_size, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& row) {
        row.add_space(12);
        if (in.status.image_input) {
            attach_images_key(row, in, pending);
        }
        auto [field, submitted] = quova_ui::widgets::prompt::prompt_field_with_max_rows(
            row, t, ui_font(12), i18n::tr("Ask Vovidar…"), prompt_width, in.composer, running, "vovidar_prompt", rows);
        text_edit_context_menu(row, field, in.action.edit_command);
        paste_image(row, in, pending, field);
        // While a reply runs, Stop takes the place of Send and an Enter in the field is not acted
        // on. The return leaves the row's lambda alone, so the strip below is still drawn and
        // images can be attached for the next message.
        if (running) {
            auto stop = accent_button(row, i18n::tr("Stop"), col(p.danger), col(p.tint_red), true, kSendWidth);
            stop.on_hover_text(i18n::tr("Stop the current reply"));
            if (stop.clicked()) {
                in.action.vovidar.cancel_prompt = true;
            }
            return;
        }
        const bool preparing = !pending.in_flight.empty();
        // One ready image is enough to send with a blank prompt, but a single preparation still in
        // flight blocks sending even when there is text, so a message does not leave without an
        // image the user has just added.
        const bool can_send = (!base::is_blank(in.composer) || !pending.images.empty()) && !preparing;
        auto send = accent_button(row, i18n::tr("Send"), col(p.green), col(p.tint_green), can_send, kSendWidth);
        // Send is disabled while images are prepared, and says why under the pointer.
        const auto send_hint =
            preparing ? i18n::tr("Preparing images…") : i18n::tr("Enter to send · Shift+Enter for a new line");
        send.on_hover_text(send_hint);
        send.on_disabled_hover_text(send_hint);
        // Enter passes through the same `can_send` test as the button, so submitting a blank
        // prompt with no images has no effect.
        if (can_send && (submitted || send.clicked())) {
            pending.notice.reset();
            // The text and images must be handed over before the prompt is cleared on the next
            // line.
            in.action.vovidar.request_prompt_submit_with_images(in.composer, pending.take_for_send(ui.ctx()));
            in.composer.clear();
            field.request_focus();
        }
    });
    // The same conditions decide the reserved space in `strip_height`; change both together. A
    // notice set at time 10 is shown until just before 14.
    if (!pending.images.empty() || !pending.in_flight.empty() ||
        (pending.notice && ui.input().time - pending.notice_at < kNoticeSeconds)) {
        ui.add_space(4);
        pending_strip(ui, pending);
    }
}

/// Finished preparations, files dropped on the pane and the demonstration image; nothing while the backend
/// cannot read images.
void attachment_intake(gui::Ui& ui, const ChatPaneInput& in, PendingAttachments& pending, gui::Rect pane) {
    if (!in.status.image_input) {
        // This drops ready images, preparations and notice alike, and the pane stores the empty
        // set at the end of the pass. Switching back to a backend that reads images therefore does
        // not bring them back.
        pending = {};
        return;
    }
    auto& ctx = ui.ctx();
    // Polling comes before the composer is drawn, so a preparation that has finished by now no
    // longer holds Send back in this pass.
    pending.poll(ctx);
    const auto& input = ui.input();
    const auto pointer = input.pointer.latest_pos;
    // With no known pointer position, dragged and dropped files count as being over this pane;
    // otherwise the pointer must be inside it.
    const bool over = !pointer || pane.contains(*pointer);
    if (!input.hovered_files.empty() && over) {
        ui.painter().rect_stroke(pane.shrink(2), gui::CornerRadius::same(6),
                                 {1.5f, col(theme::active_palette().violet)});
    }
    if (over) {
        for (const auto& path : input.dropped_files) {
            pending.add_path(ctx, path);
        }
    }
    if (const char* debug = std::getenv("QUOVA_DEBUG_WEB_IMAGES"); debug && std::string_view(debug) != "0") {
        debug_seed_pending(ctx, pending);
    }
}

// Height to keep free below the prompt: 56 points for images or placeholders and 18 for a live
// notice, so 74 with both and 0 with neither.
float strip_height(gui::Ui& ui, const PendingAttachments& pending) {
    float h = pending.images.empty() && pending.in_flight.empty() ? 0 : 56;
    if (pending.notice && ui.input().time - pending.notice_at < kNoticeSeconds) {
        h += 18;
    }
    return h;
}

}  // namespace

VovidarBackendStatus vovidar_backend_status(const quova_llm::config::VovidarConfig& config, BackendKind kind,
                                            const std::optional<std::string>& problem) {
    VovidarBackendStatus out;
    // A store demonstration scene shows the pane as a configured one would.
    if (!store_demo_scene()) {
        out.problem = problem;
    }
    // There is no default case: a new backend kind needs its own, or the label and model id keep
    // their initial values.
    switch (kind) {
        case BackendKind::Mock:
            out.backend_label = "mock";
            out.model_id = "mock-local";
            break;
        case BackendKind::OpenAi:
            out.backend_label = std::string(quova_llm::presets::preset_id(config.openai.preset));
            out.model_id = config.openai.model;
            break;
        case BackendKind::Anthropic:
            out.backend_label = "anthropic";
            out.model_id = config.anthropic.model;
            break;
        case BackendKind::Llama:
            out.backend_label = "local";
            out.model_id = config.llama.model_spec;
            break;
    }
    const auto capabilities = quova_llm::capabilities::request_capabilities(config, kind);
    out.web_search = capabilities.web_search;
    out.image_input = capabilities.image_input;
    out.show_live_reasoning = config.ui.show_live_reasoning;
    return out;
}

// Width a status label must leave for the controls to its right. It grows with the capability
// glyphs: 144 with none, 178 with one, 197 with two.
float status_label_room(std::size_t glyphs) {
    return glyphs == 0 ? kStatusRoom : kStatusRoomPerGlyph * float(glyphs) + kStatusRoomBase;
}

float model_chip_room(float available, std::size_t glyphs) {
    // The capability chip: its glyphs, their gaps and its padding, and the space before the chip.
    const float n = float(glyphs);
    // Each glyph takes 14 points, with 5 between neighbours, 12 of padding and 8 before the chip.
    // Two glyphs need 28 + 12 + 5 + 8 = 53, so 300 available points leave 300 - 118 - 53 = 129 for
    // the model chip. The zero case is separate because the formula would still charge for
    // padding.
    const float chips = glyphs == 0 ? 0 : 14 * n + 12 + 5 * (n - 1) + 8;
    return std::max(14.0f, available - kChipRoomReserve - chips);
}

// Looks the id up among the suggested models, then the Anthropic ones, and the first match wins.
// An id in neither list is shown as it is, so a custom model still has a name.
std::string model_display_name(std::string_view model_id) {
    const auto before_dash = [](std::string_view label) {
        // Cuts at a dash with a space on each side, turning "Name — remark" into "Name". Without
        // one, `find` returns `npos` and the whole label is kept.
        const auto at = label.find(" — ");
        return std::string(label.substr(0, at));
    };
    for (const auto& model : quova_llm::presets::suggested_models()) {
        if (model.id == model_id) {
            return before_dash(model.label);
        }
    }
    for (const auto& model : quova_llm::presets::anthropic_models()) {
        if (model.id == model_id) {
            return before_dash(model.label);
        }
    }
    return std::string(model_id);
}

// The steps depend on their order: pastes are noted before the composer looks for them, and intake
// runs before the strip is measured so that files dropped in this pass are counted.
void vovidar_pane_ui(gui::Ui& ui, ChatPaneInput in) {
    const auto rect = ui.max_rect();
    quova_app_support::chrome::debug_panel(ui.painter(), rect, theme::DebugRegion::Vovidar);
    Layout l;
    l.narrow = rect.width() < kNarrowBelow;
    l.compact = rect.height() < kShortBelow;
    l.hero = in.detached && !l.narrow && !l.compact;
    const auto line = status_line(in.state, in.status);
    note_paste_events(ui.ctx(), ui.input().events);
    // This is a working copy for the pass. Changes reach the next pass through `store_pending` at
    // the end, so an early return in between would lose them.
    auto pending = load_pending(ui.ctx()).value_or(PendingAttachments{});
    attachment_intake(ui, in, pending, rect);

    header_row(ui, l, in, line);
    recovery_notice(ui, l, in);

    const float strip = strip_height(ui, pending);
    const float gap = l.compact ? 18 : 24;
    // With image input, 300 available points give 300 - 24 - 72 - 32 = 172 for the prompt, and 204
    // without. The floor of 40 keeps the field usable in a very narrow pane.
    const float prompt_width = std::max(
        40.0f, ui.available_width() - kComposerMargin - kSendWidth - (in.status.image_input ? kAttachRoom : 0));
    const unsigned rows = prompt_rows(ui, l, in.composer, prompt_width, ui.available_height() - strip - gap);
    // Measured with the same font, text, width and row limit the composer draws with, so the
    // transcript above gives up the right height.
    const float prompt_height =
        quova_ui::widgets::prompt::prompt_field_height_with_max_rows(ui, ui_font(12), in.composer, rows, prompt_width);
    // Whatever the composer does not need: 400 points less a 56-point strip, a 24-point gap and a
    // 40-point prompt leave 280. It is clamped because a very low pane can make the difference
    // negative.
    const float transcript_height = std::max(0.0f, ui.available_height() - (strip + gap + prompt_height));
    const float content_width = std::max(0.0f, ui.available_width() - ui.spacing_mut().scroll_bar_width);
    // The area keeps its full size even when the transcript is short, which holds the composer at
    // the bottom, and it has no least height, so it can give way in a low pane. Cards and the
    // error line sit inside it and scroll with the messages.
    gui::ScrollArea::vertical()
        .id_salt("vovidar_messages")
        .max_height(transcript_height)
        .min_scrolled_height(0)
        .auto_shrink(false, false)
        .stick_to_bottom(true)
        .show_viewport(ui, [&](gui::Ui& body, gui::Rect viewport) {
            transcript_body(body, viewport, content_width, in.state, in.status.show_live_reasoning, in.composer);
            body.scope_builder(gui::UiBuilder().with_id_salt("vovidar_cards"), [&](gui::Ui& cards) {
                cards.set_width(content_width);
                transcript_cards(cards, in.state, in.cards, in.action.vovidar);
                wiring_proposal_card(cards, in.state, in.wiring, in.action);
                apply_error_line(cards, in.state);
            });
        });
    composer(ui, l, in, pending, prompt_width, prompt_height, rows);
    store_pending(ui.ctx(), std::move(pending));
}

}  // namespace quova_app_views_chat
