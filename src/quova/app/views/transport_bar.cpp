/*
 * Draws the transport bar and turns its clicks and drags into playback changes. top_bar lays out
 * two rows, the first with document status, transport keys, display and right-hand group, the
 * second with the seek bar and the zone chips. Some controls change ShellState and the audio view
 * at once, while seeks, zone toggles and silencing notes are left in NativeShellAction for the
 * caller to carry out. The transport and metronome functions also move generation counters on. The
 * display is centred from an offset measured in the previous frame, so the drawing order inside
 * the first row matters.
 */
#include "quova/app/views/transport_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/menu.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/transport_display.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"
#include "quova/ui/icons.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/button.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/meter.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views::transport {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
namespace panels = quova_app_shell::panels;
namespace chrome = quova_app_support::chrome;
using gui::Color;
using gui::Rect;
using gui::Vec2;
using quova_app_shell::Transport;
using quova_ui::icons::Glyph;

namespace {

constexpr Vec2 kButtonSize{44, 32};
constexpr float kSeparatorHeight = 40;
/// Half the transport display's width: its centre from its left edge.
constexpr float kLcdHalfWidth = 129;
constexpr float kSeekBarHeight = 16;
constexpr Vec2 kChipSize{30, 22};
constexpr Vec2 kMeterSize{80, 22};
/// The master volume a double click on the fader restores.
constexpr float kVolumeReset = 0.32f;
constexpr float kFaderHeight = 16;
// This is the spacing of floats just above 1, so volume and click level differences no larger than
// rounding do not mark the state as changed.
constexpr float kSmallestChange = 0x1p-23f;
/// A master meter below this level rests.
constexpr float kMeterFloorDb = -60;

Color c(std::uint32_t rgb) {
    return theme::color(rgb);
}

using quova_ui::fonts::ui_font;

// These are the untranslated titles, which zone_hover_text passes through the translator. A value
// outside the enumeration falls out of the switch and gives an empty title.
constexpr std::string_view pane_title(panels::PaneKind kind) {
    switch (kind) {
        case panels::PaneKind::Parts:
            return "Parts";
        case panels::PaneKind::ScorePage:
            return "Page";
        case panels::PaneKind::DawTimeline:
            return "Studio";
        case panels::PaneKind::Vovidar:
            return "Vovidar";
        case panels::PaneKind::Source:
            return "Source";
        case panels::PaneKind::Mixer:
            return "Mixer";
        case panels::PaneKind::Perform:
            return "Perform";
        case panels::PaneKind::Inspector:
            return "Properties";
    }
    return "";
}

// The score page and the timeline have no visibility flag and count as shown whenever their zone
// holds them. The other panes follow their own flag, so a zone whose panes are all switched off
// has an unlit chip.
bool pane_counts(panels::PaneKind kind, const panels::PanelVisibility& v) {
    switch (kind) {
        case panels::PaneKind::ScorePage:
        case panels::PaneKind::DawTimeline:
            return true;
        case panels::PaneKind::Parts:
            return v.parts;
        case panels::PaneKind::Vovidar:
            return v.vovidar;
        case panels::PaneKind::Source:
            return v.source;
        case panels::PaneKind::Mixer:
            return v.mixer;
        case panels::PaneKind::Perform:
            return v.perform;
        case panels::PaneKind::Inspector:
            return v.inspector;
    }
    return false;
}

// Brings the page back to its top and forgets that the user scrolled. A page that was panned marks
// the state as changed. One already at the top does so only if its view was flagged as changed, so
// repeated stops do not keep marking it.
void reset_page_scroll(quova_app_shell::ShellState& s) {
    if (std::fabs(s.page_pan_y) > 0x1p-23f) {
        s.page_pan_y = 0;
        s.page_user_scrolled = false;
        s.page_view_changed = false;
        s.changed = true;
        return;
    }
    // The flag is read before it is cleared, since its old value decides whether there is anything
    // to report.
    const bool was_changed = s.page_view_changed;
    s.page_user_scrolled = false;
    s.page_view_changed = false;
    if (was_changed) {
        s.changed = true;
    }
}

// The timeline goes back to the start with the playhead and follows it again; it has no change mark of its own.
void reset_studio_scroll(quova_app_shell::ShellState& s) {
    auto& view = s.studio_view;
    if (std::fabs(view.scroll_x) > 0x1p-23f) {
        view.scroll_x = 0;
        s.changed = true;
    }
    // The anchor and the suspended follow are cleared even when the scroll was already at zero, so
    // that the timeline is free to follow again in either case.
    view.scroll_anchor.reset();
    s.studio_follow_suspended = false;
}

// Draws one transport key and returns whether it was clicked in this frame. The kit button gets an
// empty label and supplies only the face and the click, and the glyph is painted over it
// afterwards. An active key gets a wash and a glyph in its own colour, an idle one the plain text
// colour.
bool transport_button(gui::Ui& ui, Glyph glyph, bool active, std::uint32_t active_rgb) {
    const auto t = quova_app_support::ui_theme::active();
    auto response =
        quova_ui::widgets::button::button_ex(ui, t, {}, "", ui_font(16), false, kButtonSize.x, kButtonSize.y);
    const auto& p = theme::active_palette();
    Rect glyph_rect = Rect::from_center_size(response.rect.center(), {16, 16});
    if (active && ui.is_rect_visible(response.rect)) {
        // Each channel is cut to 16 % on its own, so 0xFF becomes 40.8 and rounds to 41. The shift
        // picks the channel: 16 for red, 8 for green and 0 for blue.
        auto scaled = [](std::uint32_t rgb, int shift) {
            return std::min<std::uint32_t>(
                static_cast<std::uint32_t>(std::lround(static_cast<double>((rgb >> shift) & 0xFF) * 0.16)), 255);
        };
        const std::uint32_t dim = (scaled(active_rgb, 16) << 16) | (scaled(active_rgb, 8) << 8) | scaled(active_rgb, 0);
        ui.painter().rect_filled(response.rect.shrink(1.5f), gui::CornerRadius::same(5), chrome::word_alpha(dim, 41));
        quova_ui::icons::paint_glyph(ui.painter(), glyph_rect, glyph, c(active_rgb));
    } else {
        quova_ui::icons::paint_glyph(ui.painter(), glyph_rect, glyph, c(p.text));
    }
    return response.clicked();
}

// Lays out the keys from left to right and acts on each click straight away. A key drawn after a
// clicked one therefore already sees the new state, while the clicked key itself shows it from the
// next frame.
void transport_buttons(gui::Ui& ui, quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio,
                       quova_app_shell::NativeShellAction& actions) {
    const auto& p = theme::active_palette();
    ui.spacing_mut().item_spacing.x = 3;
    if (transport_button(ui, Glyph::Rewind, false, p.text)) {
        rewind_transport(s, audio);
    }
    const bool playing = s.transport == Transport::Playing;
    if (transport_button(ui, playing ? Glyph::Pause : Glyph::Play, playing, p.green)) {
        play_or_pause(s, audio);
    }
    if (transport_button(ui, Glyph::Stop, false, p.text)) {
        // Silencing the notes is only requested here and is left to whoever reads the actions,
        // while the transport itself stops at once.
        actions.all_notes_off = true;
        stop_transport(s, audio);
    }
    ui.add_space(6);
    if (transport_button(ui, Glyph::Loop, s.loop_enabled, p.yellow)) {
        s.loop_enabled = !s.loop_enabled;
        s.changed = true;
        // The audio side is told immediately, so looping can change during playback. play_or_pause
        // sends the same flag again before it starts.
        audio.set_loop(s.loop_enabled);
    }
    metronome_control(ui, s);
}

// Draws the left and right level bars in a fixed area of 80 by 22. The letters take the first 10
// points and the bars the remaining 70. Each bar is 5 high and its well reaches 1 point further on
// each side, which leaves 3 points between the two wells.
void master_meters(gui::Ui& ui, const quova_app_shell::ShellState& s) {
    const auto& p = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    Rect area;
    ui.allocate_exact_size(kMeterSize, gui::Sense::hover(), &area);
    const float rows[2] = {area.top() + 3, area.top() + 13};
    const char* letters[2] = {"L", "R"};
    for (int side = 0; side < 2; ++side) {
        const float row = rows[side];
        ui.painter().text({area.left() + 3, row + 2.5f}, gui::Align2::CenterCenter, letters[side], ui_font(9),
                          c(p.text_muted));
        Rect bar{{area.left() + 10, row}, {area.left() + 80, row + 5}};
        // The meter well and its outline are the palette's track and rim, as the studio rail's wells are.
        ui.painter().rect_filled(bar.expand(1), gui::CornerRadius::same(2), c(p.track));
        ui.painter().rect_stroke(bar.expand(1), gui::CornerRadius::same(2), gui::Stroke{1, c(p.rim)},
                                 gui::StrokeKind::Inside);
        quova_ui::widgets::meter::paint_horizontal(ui.painter(), t, bar, s.master_meter[side]);
    }
    // While either channel's level or peak is above the floor, another frame is asked for, so the
    // meters keep moving without any input. Once both rest, the requests stop and the bar no
    // longer forces repaints.
    const bool sounding = std::ranges::any_of(
        s.master_meter, [](const auto& ch) { return ch.level > kMeterFloorDb || ch.peak > kMeterFloorDb; });
    if (sounding) {
        ui.ctx().request_repaint();
    }
}

// Draws the three dots from right to left, so the first one added stands furthest right and the
// source dot furthest left. With full labels the text stands beside each dot. In the compact form
// the labels are empty and the hover text carries the meaning instead.
void status_dots(gui::Ui& ui, const quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio, bool full) {
    const auto& p = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    const auto font = ui_font(11);
    const std::string label = audio.status_label();
    // The test is for this exact label, and any other text counts as no audio. right_group makes
    // the same comparison when it measures the dots, so the two must stay alike or the reserved
    // width will not match what is drawn.
    const bool ready = label == "audio ready";
    const std::string_view audio_text = i18n::tr(ready ? "Audio Ready" : "No Audio");
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& row) {
        row.add_space(8);
        row.spacing_mut().item_spacing.x = 12;
        using quova_ui::widgets::status::status_dot;
        status_dot(row, t, font, full ? "Vovidar" : "", c(p.warn), true,
                   full ? std::string_view("mock-local") : std::string_view("Vovidar \u2014 mock-local"));
        std::optional<std::string_view> audio_hover;
        // The raw status adds nothing beside a full label that already says the audio is ready. It
        // is offered when the label is hidden or when it explains why there is no audio.
        if (!full || !ready) {
            audio_hover = label;
        }
        status_dot(row, t, font, full ? audio_text : "", c(ready ? p.green : p.danger), true, audio_hover);
        using quova_app_shell::SourceStatus;
        const auto source = s.source_panel.status;
        // Valid and edited are tested by name, and every other source status falls through to the
        // danger colour and the invalid text.
        const std::uint32_t source_rgb = source == SourceStatus::CleanValid ? p.green
                                         : source == SourceStatus::Edited   ? p.warn
                                                                            : p.danger;
        const std::string_view source_hover = source == SourceStatus::CleanValid ? "Source Valid"
                                              : source == SourceStatus::Edited   ? "Source Dirty"
                                                                                 : "Source Invalid";
        status_dot(row, t, font, full ? i18n::tr("Source") : "", c(source_rgb), true, i18n::tr(source_hover));
    });
}

// Shares out the width to the right of the display. Status dots claim theirs first, with labels if
// these fit, else bare, else not at all. The level meters come next, and the fader stretches over
// what remains. The dots are drawn last but their width is held back from the start, so the
// earlier pieces cannot use it up.
void right_group(gui::Ui& ui, quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio) {
    using quova_ui::widgets::status::status_dot_width;
    const auto font = ui_font(11);
    const bool ready = audio.status_label() == "audio ready";
    const float spacing = ui.spacing().item_spacing.x;
    // The 24 is two gaps of 12 between three dots and the 8 is the margin at the right edge, both
    // as status_dots sets them. Changing the spacing there means changing it here and in the
    // compact sum below.
    const float full = status_dot_width(ui, font, "Vovidar") +
                       status_dot_width(ui, font, i18n::tr(ready ? "Audio Ready" : "No Audio")) +
                       status_dot_width(ui, font, i18n::tr("Source")) + 24 + 8;
    const float compact = 3 * status_dot_width(ui, font, "") + 24 + 8;
    const float volume_width = volume_control_width(ui);
    // This is the least the volume group can take. volume_control_width counts 132 for the fader,
    // and taking 76 off leaves the smallest fader of 56. The 20 is the space of 12 before the
    // separator and 8 after it.
    const float base = volume_width + 20 - 76 + 4 * spacing;
    const float available = ui.available_width();
    float reserve = 0;
    bool full_labels = false;
    if (available >= full + base + 12) {
        reserve = full;
        full_labels = true;
    } else if (available >= compact + base + 12) {
        reserve = compact;
    }
    // The meters need their own 80 points and the 12 before them, on top of the smallest volume
    // group, so they never push the fader out.
    if (available - reserve >= base + 92 + 12) {
        ui.add_space(12);
        master_meters(ui, s);
    }
    // Here the fader's 132 is taken out completely, which leaves the caption, the gaps and the
    // separator. The width is read again below because the meters may have used some of it.
    const float room = volume_width + 21 - 132 + 2 * spacing;
    // With 300 points to spare the fader stops at 240. With 40 it is raised to 56, and the test
    // below then fails, so the volume control is left out rather than squeezed.
    const float fader = std::clamp(ui.available_width() - reserve - 12 - room, 56.0f, 240.0f);
    if (ui.available_width() - reserve >= room + fader + 12) {
        ui.add_space(12);
        vertical_separator(ui, kSeparatorHeight);
        ui.add_space(8);
        ui.horizontal([&](gui::Ui& group) { volume_control(group, fader, s, audio); });
    }
    if (reserve > 0) {
        status_dots(ui, s, audio, full_labels);
    }
}

/// Where the display's centre lay last frame, from the point just after the centring space; the first frame has
/// none and is drawn uncentred.
gui::Id lcd_offset_id() {
    return gui::Id::of(std::string_view("transport_lcd_offset"));
}

// Returns how far to push the transport keys and the display to the right so that the display sits
// in the middle of the row. The push is cut to what the right-hand group can spare and is never
// negative, so in a narrow row the display stays right of centre. It must be called where the
// space is about to be added, because it measures from the row's cursor.
float centre_shift(gui::Ui& row) {
    const auto offset = row.ctx().data().get_temp<float>(lcd_offset_id());
    if (!offset) {
        return 0;
    }
    using quova_ui::widgets::status::status_dot_width;
    const auto font = ui_font(11);
    const float spacing = row.spacing().item_spacing.x;
    const float x = row.cursor().min.x;
    const Rect rect = row.max_rect();
    // In a row from 0 to 1200 with the cursor at 40 and a stored offset of 400, the display's
    // centre would lie at 440, so it needs 600 - 440 = 160.
    const float need = (rect.left() + rect.right()) / 2 - (x + *offset);
    // The widest right-hand group: the three labelled status dots and the volume control.
    const float right_group = (status_dot_width(row, font, i18n::tr("Source")) + 12) +
                              (status_dot_width(row, font, i18n::tr("Audio Ready")) + 12) +
                              (status_dot_width(row, font, "Vovidar") + 12) +
                              (volume_control_width(row) + 112 + 6 * spacing) + 12;
    // Continuing that example with a right-hand group of 500, the room is 1200 - (440 + 129) - 500
    // = 131. The shift is then 131 rather than 160, before it is snapped to the grid.
    const float room = rect.right() - (x + *offset + kLcdHalfWidth) - right_group;
    const float shift = std::min(std::max(room, 0.0f), std::max(need, 0.0f));
    return quova_ui::layout_grid::snapped(shift);
}

// Must run directly after the display is added, since it works back from the cursor: past the item
// gap, then by half the display's width. The offset is taken from the point after the shift, so it
// does not depend on the shift itself and the display does not drift from frame to frame.
void remember_lcd_offset(gui::Ui& row, float centred_at) {
    const float centre = row.cursor().min.x - row.spacing().item_spacing.x - kLcdHalfWidth;
    row.ctx().data().insert_temp(lcd_offset_id(), centre - centred_at);
}

// Draws the seek bar and turns a click or drag on it into a seek request. The thumb is placed from
// the position the audio reports and not from the pointer, so it moves once the request has been
// carried out. The chips share the row, and the width they need is kept free through chip_reserve.
void seek_bar(gui::Ui& ui, quova_app_shell::AppAudioView& audio, quova_app_shell::NativeShellAction& actions,
              float chip_reserve) {
    const auto& p = theme::active_palette();
    // The bar's wash, fill and halo are the accent, not the information blue of the volume fader.
    const std::uint32_t accent = p.cyan;
    ui.spacing_mut().item_spacing.x = 8;
    caption_label(ui, i18n::tr("Seek"), p.text_muted);
    Rect bar;
    // In a very narrow window the bar shrinks to zero width instead of going negative.
    auto response = ui.allocate_exact_size({std::max(ui.available_width() - chip_reserve - 16, 0.0f), kSeekBarHeight},
                                           gui::Sense::click_and_drag(), &bar);
    const float r = bar.height() / 2;
    const float track = bar.width() - 2 * r;
    draw_slider_groove(ui.painter(), bar);
    ui.painter().rect_filled(
        bar.shrink(1),
        gui::CornerRadius::same(static_cast<std::uint8_t>(std::min(std::lround(std::max(r - 1, 0.0f)), 255L))),
        chrome::word_alpha(accent, 14));
    // With no duration there is nothing to seek in. The empty groove stays in place and the layout
    // is unchanged, but clicks are ignored and no thumb is drawn.
    if (!audio.duration_samples()) {
        return;
    }
    double fraction = audio.position_fraction().value_or(0.0);
    if ((response.clicked() || response.dragged()) && response.interact_pointer_pos()) {
        actions.seek_fraction =
            seek_fraction_at(response.interact_pointer_pos()->x, bar.left(), bar.width(), bar.height());
    }
    // The thumb's centre travels from one radius inside the left end to one radius inside the
    // right end, which is the same track seek_fraction_at uses. Keeping the two alike lets the
    // thumb land under the pointer.
    const float thumb_x = bar.left() + r + std::max(track, 1.0f) * static_cast<float>(fraction);
    const Rect inner = bar.shrink(2);
    if (fraction > 0) {
        chrome::draw_track_fill(ui.painter(), inner, accent, 170, thumb_x, std::max(inner.height() / 2, 0.0f));
    }
    // Two dark strips of 4 and 2 points overlap along the top edge, so the shade is deepest at the
    // rim. They come after the fill so that the played part looks sunken too.
    ui.painter().rect_filled(Rect::from_min_size(inner.min, {inner.width(), 4}), gui::CornerRadius::same(1),
                             Color::black_alpha(60));
    ui.painter().rect_filled(Rect::from_min_size(inner.min, {inner.width(), 2}), gui::CornerRadius::same(1),
                             Color::black_alpha(80));
    if (response.hovered() || response.dragged()) {
        ui.painter().circle_filled({thumb_x, bar.center().y}, r + 2, chrome::word_alpha(accent, 46));
    }
    draw_sculpted_thumb(ui.painter(), response.hovered(), {thumb_x, bar.center().y}, r - 2);
}

// Draws a small window outline, 14 by 11, with a bar 3.5 deep along the side the zone occupies.
// The colour is passed in two forms because the outline needs the raw word to make it translucent,
// while the bar uses the finished colour.
void draw_zone_glyph(gui::Painter& painter, const Rect& rect, panels::PanelZone zone, Color color, std::uint32_t rgb) {
    const Vec2 centre = rect.center();
    const Rect outline{{centre.x - 7, centre.y - 5.5f}, {centre.x + 7, centre.y + 5.5f}};
    painter.rect_stroke(outline, gui::CornerRadius::same(2), gui::Stroke{1, chrome::word_alpha(rgb, 170)},
                        gui::StrokeKind::Inside);
    constexpr float kBar = 3.5f;
    Rect edge = outline;
    switch (zone) {
        case panels::PanelZone::Left:
            edge.max.x = outline.left() + kBar;
            break;
        case panels::PanelZone::Lower:
            edge.min.y = outline.bottom() - kBar;
            break;
        case panels::PanelZone::Right:
            edge.min.x = outline.right() - kBar;
            break;
    }
    // Pulling the bar in by half a point keeps it off the outline's stroke.
    painter.rect_filled(edge.shrink(0.5f), gui::CornerRadius::same(1), color);
}

// Draws one chip for each zone and requests a toggle when it is clicked. The layout runs from
// right to left, so the zones are listed right, lower, left to read left, lower, right on screen.
// A zone with no tile has no panes, so its chip is unlit and its hover text says it is empty.
void zone_chips(gui::Ui& ui, const panels::PaneTree& tiles, const panels::PanelVisibility& visibility,
                quova_app_shell::NativeShellAction& actions) {
    const auto& p = theme::active_palette();
    ui.add_space(12);
    for (panels::PanelZone zone : {panels::PanelZone::Right, panels::PanelZone::Lower, panels::PanelZone::Left}) {
        std::vector<panels::PaneKind> panes;
        const auto tile = panels::zone_tile(tiles, zone);
        if (tile) {
            panels::collect_panes(tiles, *tile, panes);
        }
        const bool shown = tile && std::ranges::any_of(panes, [&](auto kind) { return pane_counts(kind, visibility); });
        const bool inert = panels::zone_toggle_is_inert(tiles, zone);
        const bool was_enabled = ui.is_enabled();
        // An inert chip is disabled before it is allocated, so that its response already comes
        // back as disabled.
        if (inert) {
            ui.set_enabled(false);
        }
        Rect chip;
        auto response = ui.allocate_exact_size(kChipSize, gui::Sense::click(), &chip);
        if (shown) {
            ui.painter().rect_filled(chip, gui::CornerRadius::same(5), chrome::word_alpha(p.text, 22));
        } else if (response.hovered()) {
            ui.painter().rect_filled(chip, gui::CornerRadius::same(5), chrome::word_alpha(p.text, 10));
        }
        const std::uint32_t glyph_rgb = shown ? p.text : p.text_muted;
        draw_zone_glyph(ui.painter(), chip, zone, c(glyph_rgb), glyph_rgb);
        if (response.hovered()) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        // The lock is given as the reason only when the surrounding interface was enabled.
        // Otherwise the chip would be disabled anyway and the text would mislead.
        if (inert && was_enabled) {
            response.on_disabled_hover_text(i18n::tr("Locked while Studio is active"));
        }
        response.on_hover_text(zone_hover_text(zone, panes));
        if (response.clicked() && !inert) {
            actions.zone_toggle = zone;
        }
        // Restoring the earlier state inside the loop keeps one locked zone from disabling the
        // chips after it.
        ui.set_enabled(was_enabled);
    }
}

// Corner radii are held in 8 bits, so the value is rounded and kept within 0 to 255. A groove with
// radius 8 gives its shadow 9.5, which rounds to 10.
std::uint8_t corner(float radius) {
    return static_cast<std::uint8_t>(std::min(std::lround(std::max(radius, 0.0f)), 255L));
}

}  // namespace

// Switches the click on or off. Like a new click level, it moves the metronome's generation on, so
// that a reader comparing generations can notice either change.
void toggle_metronome(quova_app_shell::ShellState& s) {
    s.metronome_enabled = !s.metronome_enabled;
    ++s.metronome_generation;
    s.changed = true;
}

// Sets the click level from a percentage and returns whether it really changed. Values outside the
// range are clamped, so 150 is stored as 1. A call that changes nothing leaves the generation and
// the change mark alone, so it can be repeated freely.
bool set_click_level_percent(quova_app_shell::ShellState& s, double percent) {
    // Not-a-number must be turned away here, because clamping would let it through into the stored
    // level.
    if (!std::isfinite(percent)) {
        return false;
    }
    const float level = std::clamp(static_cast<float>(percent / 100.0), 0.0f, 1.0f);
    if (std::fabs(level - s.metronome_level) <= kSmallestChange) {
        return false;
    }
    s.metronome_level = level;
    ++s.metronome_generation;
    s.changed = true;
    return true;
}

// Draws the metronome key, which toggles on a click and opens a click level slider on a right
// click. It paints its own wash in the accent colour and does not go through transport_button,
// because it needs the button's response for the hover text and the menu.
void metronome_control(gui::Ui& ui, quova_app_shell::ShellState& s) {
    const auto& p = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    auto response =
        quova_ui::widgets::button::button_ex(ui, t, {}, "", ui_font(16), false, kButtonSize.x, kButtonSize.y);
    const Rect glyph_rect = Rect::from_center_size(response.rect.center(), {16, 16});
    if (s.metronome_enabled) {
        ui.painter().rect_filled(response.rect.shrink(1.5f), gui::CornerRadius::same(5),
                                 chrome::word_alpha(p.accent, 41));
    }
    quova_ui::icons::paint_glyph(ui.painter(), glyph_rect, Glyph::Metronome,
                                 c(s.metronome_enabled ? p.accent : p.text));
    if (response.clicked()) {
        toggle_metronome(s);
    }
    const std::string percent = std::to_string(std::lround(s.metronome_level * 100));
    response.on_hover_text(std::string(i18n::tr("Metronome")) + " · " + percent + "% · " +
                           std::string(i18n::tr("Right-click to adjust click level")));
    const auto held = menu_rows::hold_open(ui.ctx(), response.id.with("context_menu"), menu_rows::MenuShot::Metronome,
                                           response.rect.left_bottom() + gui::Vec2{0, 4});
    gui::context_menu(
        response,
        [&](gui::Ui& menu) {
            quova_ui::menu::tighten(menu);
            quova_ui::menu::heading(menu, t, i18n::tr("Click level"));
            menu.horizontal([&](gui::Ui& row) {
                row.add_space(28);
                // The slider works on a percentage copy. Only a value that the slider itself
                // altered is written back, so merely opening the menu does not touch the level.
                double value = static_cast<double>(s.metronome_level) * 100.0;
                const double before = value;
                quova_ui::widgets::field::field_slider(row, t, value, {0.0, 100.0}, "%", 200);
                if (value != before) {
                    set_click_level_percent(s, value);
                }
                row.add_space(8);
            });
            menu.add_space(6);
        },
        held);
}

// Measures the caption in the font and translation that volume_control draws it in, then adds the
// gap of 8 and a nominal fader of 132. right_group and centre_shift take parts of this sum away
// again, so a new constant here must be followed there.
float volume_control_width(gui::Ui& ui) {
    auto galley =
        ui.fonts().layout_no_wrap(std::string(i18n::tr("Master")), ui_font(10), c(theme::active_palette().text));
    return galley->size().x + 8 + 132;
}

// Turns a pointer position into a volume. Half the height is left out at each end, because the
// thumb's centre cannot go further than that. A fader 140 long and 16 high has a track of 124, so
// a pointer 70 from the left gives 62 / 124 = 0.5. The track is at least 1, which rules out a
// division by zero.
float volume_at(float x, float left, float length, float height) {
    const float r = height / 2;
    const float track = std::max(length - 2 * r, 1.0f);
    return std::clamp((x - (left + r)) / track, 0.0f, 1.0f);
}

// Formats a gain as decibels with one decimal: 1 gives "0.0 dB", 0.5 gives "-6.0 dB" and the reset
// value 0.32 gives "-9.9 dB".
std::string volume_text(float volume) {
    // Written as a negation so that not-a-number takes this branch as well as zero and negative
    // values, none of which has a usable logarithm.
    if (!(volume > 0)) {
        return "−∞ dB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(static_cast<double>(volume)));
    return text;
}

// Draws the caption and the master fader, and applies a new volume to both the shell state and the
// audio within the same frame. The text and the thumb use the new value too, so the thumb stays
// under the pointer while it is dragged.
void volume_control(gui::Ui& ui, float length, quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio) {
    const auto& p = theme::active_palette();
    ui.spacing_mut().item_spacing.x = 8;
    ui.add(gui::Label(i18n::tr("Master")).font(ui_font(10)).color(c(p.text_secondary)));
    Rect fader;
    auto response = ui.allocate_exact_size({length, kFaderHeight}, gui::Sense::click_and_drag(), &fader);
    const float r = fader.height() / 2;
    const float track = std::max(length - 2 * r, 1.0f);
    float value = s.master_volume;
    if ((response.clicked() || response.dragged()) && response.interact_pointer_pos()) {
        value = volume_at(response.interact_pointer_pos()->x, fader.left(), length, fader.height());
    }
    // This comes after the pointer position is read, because a double click is also a click and
    // would otherwise leave the volume where the pointer is.
    if (response.double_clicked()) {
        value = kVolumeReset;
    }
    if (value != s.master_volume) {
        const float stored = std::clamp(value, 0.0f, 1.0f);
        // The change mark is judged against the old volume, so it has to be set before the new one
        // is stored. A difference within rounding is still stored and sent, but does not count as
        // a change.
        if (std::fabs(stored - s.master_volume) > kSmallestChange) {
            s.changed = true;
        }
        s.master_volume = stored;
        audio.set_master_gain(value);
    }
    response.on_hover_text(volume_text(value));
    draw_slider_groove(ui.painter(), fader);
    const float thumb_x = fader.left() + r + track * value;
    const Rect inner = fader.shrink(2);
    if (value > 0) {
        chrome::draw_track_fill(ui.painter(), inner, p.accent, 150, thumb_x, std::max(inner.height() / 2, 0.0f));
    }
    ui.painter().rect_filled(Rect::from_min_size(inner.min, {inner.width(), 2}), gui::CornerRadius::same(1),
                             Color::black_alpha(90));
    draw_sculpted_thumb(ui.painter(), response.hovered() || response.dragged(), {thumb_x, fader.center().y}, r);
}

// Draws the sunken well shared by the seek bar and the volume fader, from back to front: shadow,
// well, outline, then a dark line at the top and a faint light one at the bottom. Callers paint
// their fill and thumb over it afterwards. The ends are half circles, as the radius is half the
// height.
void draw_slider_groove(gui::Painter& painter, const Rect& rect) {
    const auto& p = theme::active_palette();
    const float r = rect.height() / 2;
    const Rect shadow{{rect.left() - 1.5f, rect.top()}, {rect.right() + 1.5f, rect.bottom() + 3}};
    painter.rect_filled(shadow, gui::CornerRadius::same(corner(r + 1.5f)), Color::black_alpha(70));
    const bool light = theme::active_is_light();
    // The slider well is the palette's track colour: near black in the dark palettes, a pale grey in the light.
    const std::uint32_t well = p.track;
    if (light) {
        chrome::draw_vertical_gradient_rounded(painter, rect, chrome::mix_words(well, p.shadow, 0.55f), well, 12, r, r);
    } else {
        painter.rect_filled(rect, gui::CornerRadius::same(corner(r)), c(well));
    }
    painter.rect_stroke(rect, gui::CornerRadius::same(corner(r)), gui::Stroke{1, Color::black_alpha(170)},
                        gui::StrokeKind::Inside);
    float inset = r;
    if (light) {
        // One point below the top, a half circle of radius r is sqrt(r² - (r - 1)²) wide on each
        // side of its centre. For r = 8 that is about 3.9, so the line starts 4.1 in, right where
        // the curve is. Dark palettes keep to the straight part between the ends.
        inset = r > 1 ? r - std::sqrt(r * r - (r - 1) * (r - 1)) : 0;
    }
    painter.hline(rect.left() + inset, rect.right() - inset, rect.top() + 1, gui::Stroke{1, Color::black_alpha(150)});
    painter.hline(rect.left() + inset, rect.right() - inset, rect.bottom() - 1,
                  gui::Stroke{1, chrome::word_alpha(p.lcd_edge, 80)});
}

// Paints the round thumb in layers from back to front: two shadows below it, the rim, the body, a
// domed shading, a ring and a small highlight towards the upper left. The inner sizes scale with
// the radius, as the fader passes 8 and the seek bar 6. Later layers cover earlier ones, so their
// order must be kept.
void draw_sculpted_thumb(gui::Painter& painter, bool hovered, Vec2 centre, float radius) {
    const auto& p = theme::active_palette();
    // The palette's thumb roles: a rim, and a body that lightens under the pointer; both stay pale in the light
    // palettes, where the interface text is dark.
    const std::uint32_t rim = p.thumb_face;
    const std::uint32_t body = hovered ? p.knob_hover : p.chrome_tone_15;
    const float n = radius - 0.5f;
    painter.circle_filled(centre + Vec2{0, 1}, radius + 1.5f, Color::black_alpha(110));
    painter.circle_filled(centre + Vec2{0, 2}, radius + 3, Color::black_alpha(45));
    painter.circle_filled(centre, radius + 1, c(rim));
    painter.circle_filled(centre, std::max(n, 0.0f), c(body));
    // The dome's radius is half a point less than the body's, so a thumb too small to leave
    // anything goes without it.
    if (n > 0.5f) {
        painter.mesh(quova_ui::chrome::dome_mesh(c(chrome::mix_words(body, 0xFFFFFF, 0.7f)),
                                                 c(chrome::mix_words(body, p.shadow, 0.18f)), centre.x, centre.y,
                                                 n - 0.5f));
    }
    painter.circle_stroke(centre, 0.55f * n,
                          gui::Stroke{1, chrome::word_alpha(chrome::mix_words(body, p.shadow, 0.45f), 120)});
    painter.circle_filled(centre + Vec2{-0.3f * n, -0.36f * n}, std::max(0.24f * n, 1.0f), Color::white_alpha(170));
}

// Stops playback and takes the audio, the cursor and both views back to the start. Unlike
// rewind_transport it also changes the transport state and scrolls the page back. A waiting start
// is dropped first, so that it does not begin playing after the stop.
void stop_transport(quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio) {
    s.play_when_ready = false;
    ++s.transport_generation;
    ++s.playhead_generation;
    audio.rewind();
    // This looks at the state from before the stop, so it has to come before the transport is set
    // to stopped. The generations then move on a second time if something was playing or the
    // playhead was away from the start.
    if (s.transport == Transport::Playing || s.playhead_beats != 0) {
        ++s.transport_generation;
        ++s.playhead_generation;
    }
    s.transport = Transport::Stopped;
    // The cached text belongs to the old position and is dropped, so that it is not shown again.
    s.cached_transport_text.reset();
    s.changed = true;
    quova_app_shell::set_playback_cursor(s, 0, {}, 0.0);
    reset_page_scroll(s);
    reset_studio_scroll(s);
}

// Goes back to the start without changing whether the transport is playing, paused or stopped. The
// audio seeks first and the generations move on at each call, while the cursor is cleared only if
// its position or its highlights differ from the start. The page's scroll is left alone.
void rewind_transport(quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio) {
    audio.seek_fraction(0.0f);
    ++s.transport_generation;
    ++s.playhead_generation;
    if (s.cursor_tick != 0 || s.cursor_beats != 0 || !s.cursor_highlights.empty()) {
        s.cursor_tick = 0;
        s.cursor_beats = 0;
        s.cursor_highlights.clear();
        s.playhead_beats = 0;
        s.changed = true;
    }
    reset_studio_scroll(s);
}

// Pauses when something is playing and otherwise asks for playback. A piece that has run to its
// end still has the playing state, so the completed test makes the next press start it again
// instead of pausing it.
void play_or_pause(quova_app_shell::ShellState& s, quova_app_shell::AppAudioView& audio) {
    if (s.transport != Transport::Playing || audio.playback_completed()) {
        // The loop flag and the two follow flags are set before the request, so playback starts
        // with the current loop setting and both views follow it from the first moment.
        audio.set_loop(s.loop_enabled);
        s.page_user_scrolled = false;
        s.studio_follow_suspended = false;
        quova_app_shell::handle_play_request(s, audio);
        return;
    }
    audio.pause();
    quova_app_shell::set_transport(s, Transport::Paused);
}

// Turns a pointer position on the seek bar into a fraction of the piece. With the left end at 100,
// a width of 216 and a height of 16, the track is 200 long, so x = 208 gives 0.5. Positions beyond
// either end are clamped to 0 or 1.
float seek_fraction_at(float x, float left, float width, float height) {
    const float r = height / 2;
    const float track = width - 2 * r;
    // A bar no wider than it is high has no track to divide by, and any click on it means the
    // start.
    if (track <= 0) {
        return 0;
    }
    return std::clamp((x - left - r) / track, 0.0f, 1.0f);
}

// Builds a chip's hover text from the zone's name and its panes in the order given, such as
// "Mixer, Perform" after the dash. It lists hidden panes as well, since visibility is not looked
// at here. Each part is translated by itself and then set into a translated pattern.
std::string zone_hover_text(panels::PanelZone zone, const std::vector<panels::PaneKind>& panes) {
    std::string content;
    for (auto kind : panes) {
        if (!content.empty()) {
            content += ", ";
        }
        content += i18n::tr(pane_title(kind));
    }
    if (content.empty()) {
        content = i18n::tr("empty");
    }
    return i18n::tr_fmt("{} area \u2014 {}", {i18n::tr(panels::zone_name(zone)), content});
}

// Draws the whole bar: the backdrop, then the row of controls, then the seek row. The seek row
// takes its place from what the first row used, so the two cannot be swapped without changing the
// layout.
void top_bar(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
             const panels::PanelVisibility& visibility, const DocumentStatus& status, const panels::PaneTree& tiles,
             quova_app_shell::NativeShellAction& actions) {
    const auto& p = theme::active_palette();
    const Rect r = ui.max_rect();
    // When the debug panel has drawn this region, the ordinary gradient, borders and sheen are
    // skipped so that they do not cover it.
    if (!chrome::debug_panel(ui.painter(), r, theme::DebugRegion::Transport)) {
        chrome::draw_vertical_gradient_rounded(ui.painter(), r, p.top_bar_top, p.top_bar_bottom, 16, 4, 4);
        chrome::draw_panel_borders(ui.painter(), r, {false, false, true, false});
        chrome::draw_chrome_sheen(ui.painter(), r, p.top_bar_top, p.top_bar_bottom);
    }
    const auto t = quova_app_support::ui_theme::active();
    ui.add_space(8);
    const float row_height = ui.spacing().interact_size.y;
    ui.allocate_ui_with_layout(
        {ui.available_width(), std::max(row_height, kSeparatorHeight)}, gui::Layout::left_to_right(gui::Align::Center),
        [&](gui::Ui& row) {
            row.add_space(12);
            if (status.unsaved) {
                quova_ui::widgets::status::status_dot(row, t, ui_font(12), "", c(p.accent), true,
                                                      i18n::tr("Unsaved changes"));
            } else {
                row.add_space(8);
            }
            if (status.error) {
                row.add_space(8);
                row.add(gui::Label(i18n::tr("Error")).font(ui_font(10)).color(c(p.danger)))
                    .on_hover_text(*status.error);
            }
            // The status dot and the error caption come before this point, so the shift already
            // allows for their width. The display therefore keeps its place when they appear, as
            // long as there is room.
            row.add_space(centre_shift(row));
            // Taken after the shift and before the keys. remember_lcd_offset subtracts it, so
            // anything whose width should count towards the display's offset must be added below
            // this line.
            const float centred_at = row.cursor().min.x;
            row.add_space(12);
            vertical_separator(row, kSeparatorHeight);
            row.add_space(8);
            row.horizontal([&](gui::Ui& group) { transport_buttons(group, shell, audio, actions); });
            row.add_space(12);
            vertical_separator(row, kSeparatorHeight);
            row.add_space(8);
            control_lcd(row, shell, audio.playback_tempo_override_available());
            // This has to stay between the display and the right-hand group, because it reads the
            // cursor where the display ends.
            remember_lcd_offset(row, centred_at);
            right_group(row, shell, audio);
        });
    ui.add_space(4);
    // The chips need 3 × 30 = 90 points, the 12 that zone_chips adds in front and three item gaps.
    // It is worked out here because seek_bar changes the spacing of its own group.
    const float chip_reserve = 3 * ui.spacing().item_spacing.x + 90 + 12;
    ui.allocate_ui_with_layout(
        {ui.available_width(), kSeekBarHeight + 8}, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& row) {
            row.add_space(12);
            row.horizontal([&](gui::Ui& seek) { seek_bar(seek, audio, actions, chip_reserve); });
            // The chips are laid out from the right edge inwards, so they stay there whatever
            // width the seek bar has taken.
            row.with_layout(gui::Layout::right_to_left(gui::Align::Center),
                            [&](gui::Ui& chips) { zone_chips(chips, tiles, visibility, actions); });
        });
}

}  // namespace quova_app_views::transport
