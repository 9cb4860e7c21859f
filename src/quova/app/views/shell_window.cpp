/*
 * Draws the main window once per frame, with draw_native_shell as the entry and the other
 * functions as its steps or as small painting helpers. The centre view is held twice, in the shell
 * state and in the pane tree, and the frame keeps the two equal: a switch made by the bar, the
 * Space key or a reveal request is pushed into the tree before the tree is drawn, and a tab picked
 * inside the tree is read back afterwards. That order must stay, or one side would overwrite the
 * other's choice.
 */
#include "quova/app/views/shell_window.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "gui/panel.h"
#include "gui/widgets.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/transport_bar.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"

namespace quova_app_views {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
namespace panels = quova_app_shell::panels;
using gui::Color;
using gui::Rect;
using gui::Stroke;

namespace {

constexpr float kTitleBarHeight = 30;

Color c(std::uint32_t rgb) {
    return theme::color(rgb);
}

// When the debug panel takes over the region, the function ends at once, so neither the title nor
// the menu bar is drawn and no menu command can come from this frame.
void draw_title_zone(gui::Ui& ui, ShellFrame& frame) {
    Rect r = ui.max_rect();
    if (quova_app_support::chrome::debug_panel(ui.painter(), r, theme::DebugRegion::Transport)) {
        return;
    }
    const auto& p = theme::active_palette();
    draw_vertical_gradient(ui.painter(), r, p.bar_top, p.bar_bottom, 6);
    // Half a point above the edge centres the one-point stroke inside the bar: with the bottom at
    // 30 it covers 29 to 30.
    ui.painter().hline(r.left(), r.right(), r.bottom() - 0.5f, Stroke{1, c(p.divider)});
    ui.painter().text(r.center(), gui::Align2::CenterCenter, window_title(frame.document), quova_ui::fonts::ui_font(11),
                      c(p.text_muted));
    ui.painter().text({r.right() - 12, r.center().y}, gui::Align2::RightCenter, "BETA", quova_ui::fonts::ui_font(10),
                      quova_app_support::chrome::word_alpha(p.warn, 180));
    if (frame.menu) {
        // The menu bar stops 160 points left of the centre to leave room for the centred title. In
        // a window 1000 points wide that starts at 0 it spans 8 to 340.
        Rect bar{{r.left() + 8, r.top() + 4}, {r.center().x - 160, r.bottom() - 4}};
        ui.allocate_ui_at_rect(bar, [&](gui::Ui& row) {
            // The command is written only when an entry was picked, so a frame without a pick
            // leaves the action as it was.
            if (auto id = menu_bar::draw_menu_bar(row, *frame.menu)) {
                frame.action.menu_command = *id;
            }
        });
    }
}

// The panes the transport bar's keys show as open; the assistant in its own window counts as open.
panels::PanelVisibility pane_visibility(const ShellFrame& frame) {
    auto visible = panels::panel_visibility(frame.tree);
    visible.vovidar = visible.vovidar || frame.vovidar_detached;
    return visible;
}

// Feeds each level meter its latest peak together with the frame time. A part for which the audio
// side reports no peak is fed 0 rather than skipped: with five parts and three peaks, the last two
// meters still advance, towards silence. A part's meter shows the louder of its two channels.
void update_meters(gui::Context& ctx, ShellFrame& frame) {
    float dt = ctx.input().unstable_dt;
    auto master = frame.audio.master_peak();
    frame.shell.master_meter[0].update(master.left, dt);
    frame.shell.master_meter[1].update(master.right, dt);
    quova_app_shell::update_rack_return_meters(frame.shell, frame.audio.rack_return_peaks(), dt);
    auto peaks = frame.audio.part_peaks();
    for (std::size_t i = 0; i < frame.shell.parts.size(); ++i) {
        float peak = i < peaks.size() ? std::max(peaks[i].left, peaks[i].right) : 0.0f;
        // The meter list grows as parts appear, before it is indexed below. It is not shortened
        // here when parts go away, so it may be longer than the part list.
        if (frame.shell.part_meters.size() < i + 1) {
            frame.shell.part_meters.resize(i + 1, quova_app_shell::kRestingMeter);
        }
        frame.shell.part_meters[i].update(peak, dt);
    }
}

/// The first error of the last compile, when the source is invalid.
std::optional<std::string> document_error(const quova_app_shell::ShellState& s) {
    if (s.source_panel.status != quova_app_shell::SourceStatus::Invalid) {
        return std::nullopt;
    }
    for (const auto& diagnostic : s.source_panel.diagnostics) {
        if (diagnostic.severity == quova_app_shell::DiagnosticSeverity::Error) {
            return diagnostic.message;
        }
    }
    // An invalid source whose diagnostics hold no entry of error severity gives no message.
    return std::nullopt;
}

// Space toggles playback, unless a widget wants the keyboard, so that typing a space in a text
// field does not start the music.
void handle_space(gui::Context& ctx, ShellFrame& frame) {
    if (ctx.wants_keyboard_input() || !ctx.input().key_pressed(gui::Key::Space)) {
        return;
    }
    auto& s = frame.shell;
    // A piece that has played to its end still has the Playing state here. It is treated as
    // stopped, so Space starts it again instead of pausing it.
    if (s.transport == quova_app_shell::Transport::Playing && !frame.audio.playback_completed()) {
        frame.audio.pause();
        quova_app_shell::set_transport(s, quova_app_shell::Transport::Paused);
        return;
    }
    // The loop setting is handed over and both scroll flags are cleared before the play request,
    // so that playback begins with them in force.
    frame.audio.set_loop(s.loop_enabled);
    s.page_user_scrolled = false;
    s.studio_follow_suspended = false;
    quova_app_shell::handle_play_request(s, frame.audio);
}

}  // namespace

std::string window_title(const DocumentInfo& doc) {
    return doc.edited ? i18n::tr_fmt("quova — {} — Edited", {doc.title}) : i18n::tr_fmt("quova — {}", {doc.title});
}

// The index of the applied palette is kept in the context's temporary data. With nothing stored,
// as on the first frame, or with another index stored, the whole style is rebuilt on top of the
// current one.
bool apply_style(gui::Context& ctx) {
    gui::Id key = gui::Id::of("quova_applied_style_palette");
    std::size_t index = theme::active_index();
    if (auto applied = ctx.data().get_temp<std::size_t>(key); applied && *applied == index) {
        return false;
    }
    const auto& p = theme::active_palette();
    gui::Style style = theme::style_with_preferred_fonts(*ctx.style());
    auto& v = style.visuals;
    v.panel_fill = c(p.bg);
    v.window_fill = c(p.panel);
    v.extreme_bg_color = c(p.extreme_bg);
    v.code_bg_color = c(p.track);
    v.window_stroke = Stroke{1, c(p.border)};
    v.window_corner_radius = gui::CornerRadius::same(6);
    v.menu_corner_radius = gui::CornerRadius::same(6);
    v.window_shadow = gui::Shadow{{0, 8}, 24, 0, Color::black_alpha(160)};
    v.popup_shadow = gui::Shadow{{0, 6}, 16, 0, Color::black_alpha(140)};
    // The selection colours are fixed and do not follow the palette.
    v.selection = gui::Selection{Color::rgb(31, 79, 130), Stroke{1, Color::white()}};
    auto& w = v.widgets;
    w.noninteractive.bg_fill = c(p.panel);
    w.noninteractive.weak_bg_fill = c(p.panel_deep);
    w.noninteractive.bg_stroke = Stroke{1, c(p.divider)};
    w.noninteractive.fg_stroke = Stroke{1, c(p.text)};
    w.inactive.bg_fill = w.inactive.weak_bg_fill = c(p.control_fill);
    w.inactive.fg_stroke = Stroke{1, c(p.text)};
    w.inactive.corner_radius = gui::CornerRadius::same(5);
    w.hovered.bg_fill = w.hovered.weak_bg_fill = c(p.hover_fill);
    w.hovered.fg_stroke = Stroke{1.5f, c(p.accent)};
    w.hovered.corner_radius = gui::CornerRadius::same(5);
    w.active.bg_fill = w.active.weak_bg_fill = c(p.active_fill);
    w.active.fg_stroke = Stroke{2, c(p.cyan)};
    w.active.corner_radius = gui::CornerRadius::same(5);
    style.spacing.item_spacing = {8, 6};
    style.spacing.button_padding = {11, 5};
    style.spacing.tooltip_width = 320;
    v.dark_mode = true;
    // The menu style of the kit, without touching the selection or the hovered and active text strokes.
    auto selection = v.selection;
    // Plain copies are needed, because v and w are references into the style that the menu style
    // call is about to change.
    auto hovered_fg = w.hovered.fg_stroke;
    auto active_fg = w.active.fg_stroke;
    quova_ui::daw::apply_menu_style(style, quova_app_support::ui_theme::active());
    style.visuals.selection = selection;
    style.visuals.widgets.hovered.fg_stroke = hovered_fg;
    style.visuals.widgets.active.fg_stroke = active_fg;
    ctx.set_style(std::move(style));
    // Stored only after the style is set. Without this record the style would be rebuilt on every
    // frame.
    ctx.data().insert_temp(key, index);
    return true;
}

void caption_label(gui::Ui& ui, std::string_view text, std::uint32_t rgb) {
    ui.add(gui::Label(text).font(gui::FontId::proportional(10)).color(c(rgb)));
}

void vertical_separator(gui::Ui& ui, float height) {
    Rect r;
    ui.allocate_exact_size({1, height}, gui::Sense::hover(), &r);
    // Rounding down and adding a half puts the line in the middle of a whole one-point column: a
    // centre at 100.8 gives 100.5, which covers 100 to 101.
    float x = std::floor(r.center().x) + 0.5f;
    ui.painter().line_segment({x, r.top() + 2}, {x, r.bottom() - 2},
                              Stroke{1, quova_app_support::chrome::word_alpha(theme::active_palette().outline, 96)});
}

// Approximates a gradient with flat bands, the first in the top colour and the last in the bottom
// colour. Zero bands count as one, which is filled with the top colour alone. For a height of 30
// and six bands, band 2 starts 10 points down and is mixed at 2/5, or 0.4.
void draw_vertical_gradient(gui::Painter& p, const Rect& r, std::uint32_t top, std::uint32_t bottom,
                            std::size_t bands) {
    std::size_t n = std::max<std::size_t>(bands, 1);
    float h = r.height() / float(n);
    for (std::size_t i = 0; i < n; ++i) {
        float t = n < 2 ? 0.0f : std::min(float(i) / float(n - 1), 1.0f);
        float y0 = r.top() + float(i) * h;
        // Each band but the last runs one point into the next, which is painted over it, so no gap
        // shows at fractional heights. The last ends exactly at the rectangle's bottom.
        float y1 = i + 1 == n ? r.bottom() : y0 + h + 1;
        p.rect_filled(Rect{{r.left(), y0}, {r.right(), y1}}, gui::CornerRadius::same(0),
                      c(quova_app_support::chrome::mix_words(top, bottom, t)));
    }
}

std::optional<std::string> rack_screenshot_scene() {
    // Only the presence of the variable counts, so a value of 0 also turns this on.
    if (!std::getenv("QUOVA_SCREENSHOT")) {
        return std::nullopt;
    }
    const char* scene = std::getenv("QUOVA_SCREENSHOT_RACK_SCENE");
    if (!scene) {
        return std::nullopt;
    }
    std::string_view s(scene);
    if (s == "mixer" || s == "dialog") {
        return std::string(s);
    }
    // Any other scene name is treated as if none had been asked for.
    return std::nullopt;
}

// The style comes first so that everything below is drawn with it, and the pane tree comes last,
// once the view and the shares are settled.
void draw_native_shell(gui::Context& ctx, ShellFrame& frame) {
    apply_style(ctx);
    quova_app_shell::set_routed_part_channels(frame.shell, frame.audio.routed_part_channels());

    gui::SidePanel::top("titlebar")
        .exact_size(kTitleBarHeight)
        .frame(gui::Frame::none())
        .show_separator_line(false)
        .show(ctx, [&](gui::Ui& ui) { draw_title_zone(ui, frame); });

    gui::SidePanel::bottom("status_bar")
        .exact_size(22)
        .frame(gui::Frame::none())
        .show_separator_line(false)
        .show(ctx, [&](gui::Ui& ui) {
            status_bar::bottom_bar(ui, frame.status, frame.audio.audio_ready(), frame.audio.status_label());
        });
    // A note that is not a standing one needs a later frame to be taken off the bar, and without
    // input none might come, so one is requested.
    if (frame.status.note && !frame.status.note_is_standing) {
        ctx.request_repaint_after(5.0);
    }

    // The transport bar, the meters and Space may each switch the centre view.
    const auto view_before = frame.shell.center_view;
    gui::SidePanel::top("top_transport")
        .exact_size(transport::kTopBarHeight)
        .frame(gui::Frame::none())
        .show_separator_line(false)
        .show(ctx, [&](gui::Ui& ui) {
            transport::DocumentStatus status{document_error(frame.shell), frame.document.edited};
            transport::top_bar(ui, frame.shell, frame.audio, pane_visibility(frame), status, frame.tree, frame.action);
        });

    update_meters(ctx, frame);
    handle_space(ctx, frame);
    // A measure asked to be shown ("Show in score") is brought into view by the Studio view, so the centre
    // switches to it; the page view has no place to scroll to.
    if (std::exchange(frame.shell.studio_view.reveal_shows_studio, false) &&
        frame.shell.studio_view.pending_measure_reveal) {
        // The exchange clears the flag even when no measure is pending, so one request can switch
        // the view only once.
        frame.shell.center_view = panels::CenterView::Studio;
    }
    // Only a switch made since view_before was taken is pushed into the tree.
    if (frame.shell.center_view != view_before) {
        panels::make_pane_active(frame.tree, frame.shell.center_view == panels::CenterView::Page
                                                 ? panels::PaneKind::ScorePage
                                                 : panels::PaneKind::DawTimeline);
    }

    // Both adjustments follow the pane switch and precede the drawing, so this frame is already
    // laid out with the corrected shares.
    panels::pin_collapsed_shares(frame.tree, frame.chrome);
    panels::enforce_mixer_min_height(frame.tree, frame.chrome);
    gui::CentralPanel().frame(gui::Frame::none()).show(ctx, [&](gui::Ui& ui) {
        ShellBehavior behavior(frame.action, frame.chrome.collapsed, frame.content);
        frame.tree.ui(behavior, ui);
    });

    // Reads back what the tree shows after its own input was handled. When it shows no centre
    // view, the shell keeps its last one.
    if (auto view = panels::visible_center_view(frame.tree); view && *view != frame.shell.center_view) {
        frame.shell.center_view = *view;
        frame.shell.changed = true;
        panels::sync_left_zone_to_view(frame.tree, frame.chrome, *view == panels::CenterView::Page);
    }
}

}  // namespace quova_app_views
