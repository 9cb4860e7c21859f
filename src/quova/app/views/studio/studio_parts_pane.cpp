/*
 * Draws the rail anew each frame: studio_parts_pane_ui paints the header strip, clips to the area
 * below it and runs draw_lane_rows when an engraved set is given, draw_part_rows otherwise. Both
 * loops place rows from the shell's vertical scroll, pass over rows out of view and share the
 * name, meter, switch and grip helpers. A RowFrame carries the shell, audio view, action record
 * and context through them. A dragged grip writes its height to the shell's studio view, which the
 * next layout reads, while editor and freeze requests are only noted in the action record for the
 * caller.
 */
#include "quova/app/views/studio/studio_parts_pane.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "faderly/form.h"
#include "gui/area.h"
#include "gui/context.h"
#include "gui/frame.h"
#include "gui/popup.h"
#include "quova/app/shell/studio_view.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/instruments/route_labels.h"
#include "quova/app/views/instruments/sound_chip.h"
#include "quova/app/views/instruments/sound_details.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/views/studio/lane_instrument_picker.h"
#include "quova/app/views/studio/part_context_menu.h"
#include "quova/app/views/studio/part_rules.h"
#include "quova/app/views/studio/rail_row.h"
#include "quova/app/views/track_header/freeze_button.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/app/views/track_header/track_button.h"
#include "quova/app/views/track_header/track_header_layout.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_studio {
namespace {

namespace chrome = quova_app_support::chrome;
namespace i18n = quova_app_support::i18n;
namespace header = quova_app_views_track_header;
namespace play = quova_app_racks::play;
namespace identity = quova_app_views_instruments::track_sound_identity;
using quova_app_support::theme::DebugRegion;

// Vertical drag of this size or less counts as no movement, so a grip held still does not store a
// height every frame.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kTallHeader = 70;  ///< a part with a rack or an instrument shows its sound row
constexpr float kShortHeader = 54;
/// A bank route's chip in a row without an editor key is kept as wide as in a row with one.
constexpr float kBankChipNarrowing = 22;
// Floor for staves scaled from a stored row height; heights straight from the projection are not
// raised to it and can be as low as 1.
constexpr float kMinStaffLane = 36;
constexpr std::size_t kHeaderBands = 16;
constexpr float kStaffLabelSize = 10;
constexpr float kKeyGlyphSize = 11;
constexpr float kPickerWidth = 300;
constexpr gui::Vec2 kForcedCardOffset{0, 4};

std::string tr(std::string_view text) {
    return std::string(i18n::tr(text));
}

gui::Color hex(std::uint32_t rgb) {
    return gui::Color::hex(rgb);
}

// The salt tells the widgets of one row apart and the index tells the rows apart. Both build on
// the id of the given ui, so the same widget must be asked for through the same ui each frame to
// keep its identity.
gui::Id row_id(const gui::Ui& ui, std::string_view salt, std::uint64_t index) {
    return ui.id().with(salt).with(index);
}

// A missing board, or a part beyond its statuses, reads as Ready, so the freeze key and the
// context menu have a status to work with. The sound row needs to know when there is none and
// looks at the board itself.
quova_app_racks::PartPlayStatus board_status(const RailContext& context, std::size_t part) {
    if (context.board && part < context.board->statuses.size()) {
        return context.board->statuses[part];
    }
    return play::Ready{};
}

// Null both for a part beyond the list and for an empty slot, so a non-null result points to an
// optional that holds a value and callers may dereference twice. The pointer leads into the
// shell's own list and must not be kept past a change to it.
const std::optional<quova_app_racks::PartInstrument>* part_instrument(const quova_app_shell::ShellState& shell,
                                                                      std::size_t part) {
    const auto& list = *shell.part_instruments;
    return part < list.size() && list[part] ? &list[part] : nullptr;
}

bool in_any_rack(const quova_app_shell::ShellState& shell, std::size_t part) {
    return first_rack_of(shell, part) != nullptr;
}

// Only the first rack found for the part decides: it must have a bank and no dedicated shape.
bool is_bank_route(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* rack = first_rack_of(shell, part);
    return rack && rack->bank && !rack->has_dedicated_shape();
}

/// The part's own plug-in has an editor window to open.
bool has_editor(const quova_app_shell::ShellState& shell, const RailContext& context, std::size_t part, bool owns) {
    // A part that does not own its sound has no editor here, nor has an instrument without a
    // component, since there would be nothing to match against the instrument list.
    const auto* instrument = part_instrument(shell, part);
    if (!owns || !instrument || !(*instrument)->component) {
        return false;
    }
    return std::any_of(context.instruments.begin(), context.instruments.end(), [&](const auto& info) {
        return info.has_gui && info.component && *info.component == *(*instrument)->component;
    });
}

// Picks the most specific hint for the chip: a failure with its reason, then exhausted voices, for
// example "(8 of 8)" with 8 live voices and a capacity of 8. No status, a failure without a reason
// and the remaining states fall through to the general invitation.
std::string chip_hover_text(const std::optional<quova_app_racks::PartPlayStatus>& status, const RailContext& context) {
    if (status) {
        if (const auto* failed = std::get_if<play::Failed>(&*status); failed && !failed->reason.empty()) {
            return i18n::tr_fmt("{} — click for retry / reassign options", {failed->reason});
        }
        if (std::holds_alternative<play::OverBudget>(*status)) {
            return i18n::tr_fmt("Live voice capacity reached ({} of {}) — freeze this part for prerendered playback",
                                {std::to_string(context.live_voices), std::to_string(context.live_capacity)});
        }
    }
    return tr("Choose this track's sound source");
}

// The static empty list lets this return a reference even when the context has no assignable
// instruments, so callers need no null check.
const std::vector<quova_app_catalog::InstrumentInfo>& catalog_of(const RailContext& context) {
    static const std::vector<quova_app_catalog::InstrumentInfo> none;
    return context.assignable ? *context.assignable : none;
}

/// A lane's sound identity and route, as the chip, its card and the compact details key show them.
struct LaneSound {
    identity::TrackSoundIdentity sound;
    identity::TrackRoute route;
    identity::RouteMetrics metrics;
};

// Gathers what the chip, its card and the compact details button show, so that they agree. An
// editor that is still opening counts as not closed, just like an open one.
LaneSound lane_sound(gui::Ui& ui, const quova_app_shell::ShellState& shell, const RailContext& context,
                     const LaneTextures& lane, std::size_t part) {
    const auto& catalog = catalog_of(context);
    auto sound = identity::for_part(shell, part, chip_label(lane), catalog,
                                    editor_key_state(context, part) != EditorKeyState::Closed);
    const auto labels = identity::cached_route_labels(ui.ctx(), shell, catalog);
    auto [route, metrics] = identity::route_at(*labels, ui.ctx(), part, lane.instrument_label);
    return {std::move(sound), std::move(route), std::move(metrics)};
}

/// The sound description with the route: its detail replaces the identity's first line.
std::string described_with_route(const LaneSound& sound) {
    return identity::with_route(sound.sound, sound.route).details;
}

void draw_header_strip(gui::Painter& painter, const gui::Rect& strip) {
    // A true answer from debug_panel replaces the normal painting. The meter and the freeze key
    // follow the same pattern.
    if (chrome::debug_panel(painter, strip, DebugRegion::Ruler)) {
        return;
    }
    const auto& pal = quova_app_support::theme::active_palette();
    chrome::draw_vertical_gradient_rounded(painter, strip, pal.studio_band_1, pal.studio_band_2, kHeaderBands, 4, 4);
    chrome::draw_panel_borders(painter, strip, {false, false, true, false});
}

// Holds references only, so it must not outlive the studio_parts_pane_ui call that builds it.
// per_part is read from the audio view once per frame; it reaches the meter reading and decides
// whether the sound row looks up a status.
struct RowFrame {
    quova_app_shell::ShellState& shell;
    quova_app_shell::AppAudioView& audio;
    quova_app_shell::NativeShellAction& out;
    const RailContext& context;
    bool per_part = false;
};

void draw_meter_and_switches(gui::Ui& ui, RowFrame& f, const header::TrackHeaderLayout& layout, std::size_t part) {
    const auto meter = part_meter(f.shell, part, f.per_part);
    if (!chrome::debug_panel(ui.painter(), layout.meter_rect, DebugRegion::Meter)) {
        draw_rail_meter(ui.painter(), layout.meter_rect, meter);
    }
    // The layout's first two button slots go to these switches; the third is left to the freeze
    // key, which draw_lane_rows adds only for parts that own their sound.
    track_control_buttons(ui, layout.buttons[0], layout.buttons[1], f.shell, f.audio, part,
                          f.context.running_rack_freeze);
}

// Clicking only files a request; the key changes its look once the context reports another state.
// Closed asks to open, while Open and Opening both ask to close, which makes a second click during
// opening a cancel.
void draw_editor_key(gui::Ui& ui, RowFrame& f, const gui::Rect& rect, std::size_t part) {
    const auto state = editor_key_state(f.context, part);
    const auto response = ui.interact(rect, row_id(ui, "lane_plugin_editor", part), gui::Sense::click());
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), "Open instrument editor"));
    // Indexed by the numeric value of EditorKeyState, so the order must stay Closed, Open,
    // Opening.
    static constexpr std::string_view kTips[] = {"Edit this plug-in — opens its own window",
                                                 "Done editing — close this plugin's editor and save its state",
                                                 "Cancel opening — click again to force-reset a stuck helper"};
    response.on_hover_text(tr(kTips[std::size_t(state)]));
    const auto& pal = quova_app_support::theme::active_palette();
    header::draw_track_button(ui.painter(), rect,
                              {.glyph = "E",
                               .snowflake = false,
                               .active = state != EditorKeyState::Closed,
                               .fill = pal.cyan,
                               .hovered = response.hovered(),
                               .glyph_size = kKeyGlyphSize});
    if (response.clicked()) {
        if (state == EditorKeyState::Closed) {
            f.out.open_editor = part;
        } else {
            f.out.close_editor = part;
        }
    }
}

/// Holds the picker open when the screenshot script asks for it; answers the bank submenu to open with it.
quova_app_views_banks::bank_menu::AutoOpen held_bank_submenu(gui::Context& ctx, gui::Id popup, gui::Vec2 at) {
    namespace menu_rows = quova_app_views::menu_rows;
    using AutoOpen = quova_app_views_banks::bank_menu::AutoOpen;
    const auto shot = menu_rows::screenshot_menu();
    // With no screenshot menu requested, the empty optional differs from all three values and the
    // function leaves here, so the dereference below always has a value.
    if (shot != menu_rows::MenuShot::Instrument && shot != menu_rows::MenuShot::Banks &&
        shot != menu_rows::MenuShot::NewBank) {
        return AutoOpen::None;
    }
    if (!menu_rows::hold_open(ctx, popup, *shot, at)) {
        return AutoOpen::None;
    }
    if (shot == menu_rows::MenuShot::Banks) {
        return AutoOpen::FirstBank;
    }
    // The plain instrument shot holds the picker open without any submenu, hence None here as
    // well.
    return shot == menu_rows::MenuShot::NewBank ? AutoOpen::NewBank : AutoOpen::None;
}

// Draws the chip with its tooltip and picker, then the editor key if the layout reserved room for
// it. The index i serves as both lane and part index, so lanes and parts must be in the same
// order.
void draw_sound_row(gui::Ui& ui, RowFrame& f, const header::TrackHeaderLayout& layout, const LaneViewState& lanes,
                    std::size_t i, bool owns, bool audible) {
    const auto& lane = lanes.lanes[i];
    const auto& pal = quova_app_support::theme::active_palette();
    std::optional<quova_app_racks::PartPlayStatus> status;
    // Status stays empty unless parts play separately, the part owns its sound and the board
    // covers it. The hint then falls back to the general text, and the picker is told that there
    // is no status.
    if (f.per_part && owns && f.context.board && i < f.context.board->statuses.size()) {
        status = f.context.board->statuses[i];
    }
    gui::Rect chip = layout.detail_rect;
    if (is_bank_route(f.shell, i) && !layout.has_detail_button) {
        // A chip spanning 100 to 250 ends at 228 instead. One narrower than 22 shrinks to zero
        // width rather than turning inside out.
        chip.max.x = std::max(chip.left(), chip.right() - kBankChipNarrowing);
    }
    const LaneSound sound = lane_sound(ui, f.shell, f.context, lane, i);
    const auto response = ui.interact(chip, row_id(ui, "lane_instrument", i), gui::Sense::click());
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::ComboBox, ui.is_enabled(),
                                                  "Choose track instrument: " + described_with_route(sound)));
    const bool hovered_live = response.hovered() && !lanes.stale;
    const gui::Color text = hex(hovered_live ? pal.text : (audible ? pal.text_secondary : pal.text_muted));
    identity::draw_chip(ui.painter(), chip, sound.sound, sound.route, sound.metrics, text,
                        faderly::form::ControlState::of(response), chip.width());
    // While the set is stale the chip is still drawn but offers neither card nor picker; the popup
    // is not shown in such a frame even if it was open before.
    if (lanes.stale) {
        response.on_hover_text(tr("Re-engraving — one moment"));
    } else {
        const std::string hint = chip_hover_text(status, f.context);
        // Shared by the hover tooltip and the held card, so both show the same content. It
        // captures locals by reference and is run within this call.
        const auto card = [&](gui::Ui& tip) {
            identity::route_tooltip_ui(tip, sound.route, sound.sound);
            tip.separator();
            tip.label(hint);
        };
        // Worked out before the popup is built, because the open check, the screenshot hold and
        // the popup itself must all use the same id.
        const gui::Id popup = gui::Popup::default_id(response.id);
        // The card would cover the picker that the chip opens.
        if (!gui::Popup::is_open(ui.ctx(), popup)) {
            response.on_hover_ui(card);
        }
        namespace scene = quova_app_views_banks::bank_review_scene;
        if (scene::forced_tooltip_part() == i) {
            // Held under the chip, wherever the pointer rests.
            gui::Area(response.id.with(std::string_view("forced_card")))
                .order(gui::Order::Tooltip)
                .fixed_pos(chip.left_bottom() + kForcedCardOffset)
                .interactable(false)
                .constrain(true)
                .show(ui.ctx(), [&](gui::Ui& area) { gui::Frame::popup(*ui.ctx().style()).show(area, card); });
        }
        if (response.hovered()) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        // The picker's inputs point into the lane set and the context rather than copying them, so
        // they serve only for this frame's popup.
        LanePickerInputs picker;
        picker.part = i;
        picker.lane = &lane;
        picker.owns_sound = owns;
        picker.status = status;
        picker.assignable = f.context.assignable;
        picker.catalog = f.context.assignable;
        picker.preferences = f.context.preferences;
        picker.editor_open = editor_key_state(f.context, i) != EditorKeyState::Closed;
        picker.preferred = f.context.preferred;
        picker.scan_running = f.context.scan_running;
        picker.scanned = f.context.scanned;
        if (i == (scene::scene_on() ? scene::menu_part() : 0)) {
            // A scripted screenshot of the instrument menu, or of its bank or new-bank submenu, holds this lane's
            // picker open: the first lane's, or in the bank scene the lane it names.
            picker.bank_hold = held_bank_submenu(ui.ctx(), popup, chip.left_bottom());
        }
        gui::Popup(popup, response, gui::PopupKind::Menu)
            .width(kPickerWidth)
            .toggle_on_click()
            .close_behavior(gui::PopupCloseBehavior::CloseOnClickOutside)
            .show([&](gui::Ui& body) { lane_instrument_picker(body, f.shell, picker, f.out); });
    }
    // Stands outside the stale check, so the editor key keeps working while lanes are re-engraved.
    if (layout.has_detail_button) {
        draw_editor_key(ui, f, layout.detail_button_rect, i);
    }
}

// Interaction comes first and does not depend on the debug check, so the key still responds when
// debug_panel takes over its painting; the painting then uses the hover and blocked results.
void draw_freeze_key(gui::Ui& ui, RowFrame& f, const gui::Rect& rect, std::size_t part) {
    const auto status = board_status(f.context, part);
    const ShellSharedOutput shared(f.shell);
    const header::FreezeKeyFacts facts{part, part_instrument(f.shell, part) != nullptr,
                                       editor_key_state(f.context, part) != EditorKeyState::Closed,
                                       f.context.export_running};
    const auto interaction =
        header::freeze_button_interact(ui, rect, "lane_freeze", part, status, facts, shared.view(),
                                       [&f](const quova_app_racks::FreezeButtonAction& action, std::size_t p) {
                                           file_freeze_request(action, p, f.out);
                                       });
    if (!chrome::debug_panel(ui.painter(), rect, DebugRegion::Control)) {
        header::paint_freeze_button(ui.painter(), rect, status, interaction.response.hovered(), interaction.blocked);
    }
}

// Hands store the height the row was laid out with plus this frame's vertical drag: a row of 120
// dragged down by 5 stores 125. The delta covers one frame only, so row_height must be the current
// height, not the one at the start of the drag.
void draw_resize_grip(gui::Ui& ui, const gui::Rect& grip, gui::Id id, float row_height,
                      const std::function<void(float)>& store) {
    const auto response = ui.interact(grip, id, gui::Sense::click_and_drag());
    draw_resize_handle(ui.painter(), grip, response.hovered() || response.dragged());
    if (!response.dragged()) {
        return;
    }
    const float delta = response.drag_delta().y;
    if (std::fabs(delta) > kEpsilon) {
        store(row_height + delta);
    }
}

void draw_lane_rows(gui::Ui& ui, RowFrame& f, const gui::Rect& pane, float body_top, const LaneViewState& lanes) {
    // An inverted pane has no width to lay out in, so nothing is drawn and no widgets are
    // registered.
    if (pane.left() > pane.right()) {
        return;
    }
    const auto& pal = quova_app_support::theme::active_palette();
    const auto crops = lane_crops(lanes, f.shell.studio_view);
    // The scroll offset goes into the layout here, so the loop adds only body_top; draw_part_rows
    // subtracts the scroll itself.
    const auto layout_rows = lane_row_layout(lanes, crops, f.shell.studio_view.vertical_scroll_px);
    // Bounds the index for both lists, should the layout hold fewer rows than there are lanes.
    const std::size_t count = std::min(lanes.lanes.size(), layout_rows.size());
    for (std::size_t i = 0; i < count; ++i) {
        const float top = body_top + layout_rows[i].top;
        const gui::Rect row = gui::Rect::ltrb(pane.left(), top, pane.right(), top + layout_rows[i].height);
        // Tests against the whole pane, header strip included; a row hidden only behind the strip
        // is still processed, and the clip set by studio_parts_pane_ui keeps it from painting over
        // the strip.
        if (row.top() > pane.bottom() || row.bottom() < pane.top()) {
            continue;
        }
        const auto& lane = lanes.lanes[i];
        const auto row_response = ui.interact(row, row_id(ui, "lane_row_menu", i), gui::Sense::hover());
        const bool audible = part_audible(f.shell, i);
        draw_rail_row_chrome(ui.painter(), row, part_colour(i), i, !audible);
        const bool owns = owns_its_sound(f.shell, i);
        const float header_height = in_any_rack(f.shell, i) || part_instrument(f.shell, i) ? kTallHeader : kShortHeader;
        // The header keeps its fixed height unless the row is too short. With the row's top at 100
        // and a tall header, a row of 120 gives a bottom of 174.5, while a row of 60 cuts it to
        // 156.5, leaving 3.5 free below.
        const gui::Rect head = gui::Rect::ltrb(row.left() + 6, row.top() + 4.5f, row.right() - 6,
                                               std::min(row.top() + 4.5f + header_height, row.bottom() - 3.5f));
        const auto layout = header::track_header_layout(head, has_editor(f.shell, f.context, i, owns));
        draw_track_name(ui, layout.name_rect, first_label_line(lane.name), hex(audible ? pal.text : pal.text_muted), i);
        if (layout.has_detail_row) {
            draw_sound_row(ui, f, layout, lanes, i, owns, audible);
        } else {
            // Too narrow for the chip: the name itself opens the sound's details.
            const LaneSound sound = lane_sound(ui, f.shell, f.context, lane, i);
            (void)identity::compact_details_button(ui, layout.name_rect, i, first_label_line(lane.name), sound.sound,
                                                   sound.route);
        }
        draw_meter_and_switches(ui, f, layout, i);
        if (owns) {
            draw_freeze_key(ui, f, layout.buttons[2], i);
        }
        part_context_menu(ui, row_response, f.shell, f.audio,
                          {i, board_status(f.context, i), editor_key_state(f.context, i) != EditorKeyState::Closed,
                           f.context.export_running, f.context.running_rack_freeze},
                          f.out);
        // Straddles the row's lower edge by 5 on each side, so the border can be grabbed from
        // either row.
        const gui::Rect grip = gui::Rect::ltrb(pane.left() + 8, row.bottom() - 5, pane.right() - 8, row.bottom() + 5);
        const double content = lane.content_height;
        draw_resize_grip(ui, grip, row_id(ui, "lane_row_resize", i), row.height(), [&](float height) {
            // The height is stored as a share of the lane's content height, under the lane's key:
            // content of 200 dragged to 150 stores 0.75. Without content there is nothing to
            // divide by, and the drag is ignored.
            if (content > 0) {
                quova_app_shell::StudioViewMut(f.shell).set_lane_row_crop(lane.key, float(height / content));
            }
        });
    }
}

void draw_part_rows(gui::Ui& ui, RowFrame& f, const gui::Rect& pane, float body_top) {
    const auto& pal = quova_app_support::theme::active_palette();
    // At least 1, so a pane shorter than its header strip still gives a valid visible range.
    const float body_height = std::max(pane.height() - kRailHeaderHeight, 1.0f);
    const float scroll = f.shell.studio_view.vertical_scroll_px;
    float offset = 0;
    for (std::size_t i = 0; i < f.shell.parts.size(); ++i) {
        const auto& part_row = f.shell.parts[i];
        const auto heights = staff_lane_heights(f.shell, part_row);
        float height = 0;
        for (const float h : heights) {
            height += h;
        }
        const float start = offset;
        // Added before the visibility test, because rows scrolled out of view still push down
        // those after them.
        offset += height;
        // With rows of 100, a scroll of 150 and a body of 300, row 0 ends at 100 and is skipped,
        // rows 1 to 4 are drawn, and row 5 starts at 500, past the limit of 450. A row that merely
        // touches an edge is skipped too.
        if (start + height <= scroll || start >= scroll + body_height) {
            continue;
        }
        const float top = body_top + start - scroll;
        const gui::Rect row = gui::Rect::ltrb(pane.left(), top, pane.right(), top + height);
        const bool audible = part_audible(f.shell, i);
        draw_rail_row_chrome(ui.painter(), row, part_row.color, i, !audible);
        const gui::Rect head = gui::Rect::ltrb(row.left() + 6, row.top() + 4.5f, row.right() - 6, row.bottom() - 3.5f);
        const auto layout = header::track_header_layout(head, false);
        draw_track_name(ui, layout.name_rect, part_row.name, hex(audible ? pal.text : pal.text_muted), i);
        draw_meter_and_switches(ui, f, layout, i);
        const gui::Rect grip = gui::Rect::ltrb(pane.left() + 8, row.bottom() - 5, pane.right() - 8, row.bottom() + 5);
        // The same text form of the part id that staff_lane_heights looks up, so the stored height
        // finds its row again even if the part moves to another index.
        const std::string id_text = std::to_string(part_row.id);
        draw_resize_grip(ui, grip, ui.id().with(std::string_view("studio_row_resize")).with(std::string_view(id_text)),
                         height, [&](float h) {
                             quova_app_shell::StudioViewMut(f.shell).set_part_row_height(id_text, h);
                             // This frame's heights were computed before the drag was stored, so
                             // another frame is needed to show the new one.
                             ui.ctx().request_repaint();
                         });
        float staff_top = top;
        const gui::FontId font = quova_ui::fonts::ui_font(kStaffLabelSize);
        for (std::size_t s = 0; s < part_row.lanes.size() && s < heights.size(); ++s) {
            // Each name sits at the middle of its staff: with the row's top at 100 and staves of
            // 40 and 60, the labels land at 120 and 170.
            ui.painter().text({pane.left() + 23, staff_top + heights[s] / 2}, gui::Align2::LeftCenter,
                              part_row.lanes[s].name, font, hex(pal.text_secondary));
            staff_top += heights[s];
        }
    }
}

}  // namespace

// Returns a view into the label, which must outlive it. A carriage return is dropped only when a
// line feed follows: "Violin\r\nSolo" gives "Violin", but "Violin\r" alone stays as it is.
std::string_view first_label_line(std::string_view label) {
    const auto end = label.find('\n');
    std::string_view line = label.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// An empty optional equals no part, so with neither set the answer is Closed. Should both name the
// same part, Open wins.
EditorKeyState editor_key_state(const RailContext& context, std::size_t part) {
    if (context.editor_open_part == part) {
        return EditorKeyState::Open;
    }
    if (context.editor_opening_part == part) {
        return EditorKeyState::Opening;
    }
    return EditorKeyState::Closed;
}

std::vector<float> staff_lane_heights(const quova_app_shell::ShellState& shell, const quova_app_shell::PartRow& row) {
    std::vector<float> heights;
    heights.reserve(row.lanes.size());
    float sum = 0;
    for (const auto& lane : row.lanes) {
        // A staff value of 0 counts as 1, so each staff takes some height.
        heights.push_back(float(std::max<std::uint64_t>(lane.value, 1)));
        sum += heights.back();
    }
    const std::string key = std::to_string(row.id);
    const auto& stored = shell.studio_view.row_heights;
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == key; });
    if (it == stored.end()) {
        return heights;
    }
    // Staves of 40 and 60 with a stored height of 150 scale by 1.5 to 60 and 90. With 50 stored
    // they would come to 20 and 30 and are raised to 36 each, so the row ends up at 72, taller
    // than stored. The lower bound of 1 avoids dividing by zero for a row without staves.
    const float scale = it->second / std::max(sum, 1.0f);
    for (float& h : heights) {
        h = std::max(scale * h, kMinStaffLane);
    }
    return heights;
}

void studio_parts_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                          const LaneViewState* lanes, quova_app_shell::NativeShellAction& out,
                          const RailContext& context) {
    const gui::Rect pane = ui.max_rect();
    // The answer is ignored here, unlike in the helpers: the rows are drawn on top either way.
    chrome::debug_panel(ui.painter(), pane, DebugRegion::LeftRail);
    RowFrame f{shell, audio, out, context, audio.per_part_capable()};
    draw_header_strip(ui.painter(),
                      gui::Rect::ltrb(pane.left(), pane.top(), pane.right(), pane.top() + kRailHeaderHeight));
    const float body_top = pane.top() + kRailHeaderHeight;
    // The scope confines the narrowed clip to the rows, leaving the caller's ui as it was.
    ui.scope([&](gui::Ui& body) {
        // Keeps rows scrolled upward from painting over the header strip. The bottom is held at
        // body_top or below, so a very short pane gives an empty clip rather than an inverted one.
        body.shrink_clip_rect(gui::Rect::ltrb(pane.left(), body_top, pane.right(), std::max(pane.bottom(), body_top)));
        if (lanes) {
            draw_lane_rows(body, f, pane, body_top, *lanes);
        } else {
            draw_part_rows(body, f, pane, body_top);
        }
    });
}

}  // namespace quova_app_views_studio
