/*
 * Draws the source pane: a header with the tab and view selectors, the status and the Apply key,
 * then the body of the selected tab. source_pane_ui runs header first, so a tab picked there
 * decides the body drawn in the same frame. The header chooses its labels through fit_header,
 * using an overhead measured on an earlier frame and kept in the context, then measures again for
 * the next one. Selections are written straight to the shell, while applying only raises a flag in
 * actions. The Apply key and the editor body share apply_allowed as their condition.
 */
#include "quova/app/views/source/source_pane.h"

#include <cmath>
#include <cstdio>

#include "gui/frame.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/button.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace seg = quova_ui::widgets::segmented;
using quova_app_shell::SourceStatus;
using quova_app_shell::SourceTab;
using quova_app_shell::SourceView;

namespace {

constexpr float kApplyWidth = 64;
// Dropping the caption frees 64 - 28 = 36 of width.
constexpr float kElidedApplyWidth = 28;

struct StatusLook {
    std::string_view label;
    std::string_view hover;
    std::uint32_t colour;
};

// Invalid leaves the switch for the final return, which also catches a value outside the enum. The
// texts are English keys that header translates.
StatusLook status_look(SourceStatus status, const SourceColours& c) {
    switch (status) {
        case SourceStatus::CleanValid:
            return {"Valid", "ABC compiles cleanly", c.ok};
        case SourceStatus::Edited:
            return {"Modified", "Uncompiled edits — Apply to update the score", c.warning};
        case SourceStatus::Invalid:
            break;
    }
    return {"Invalid", "Source has errors — see Diagnostics", c.error};
}

// The selected view is not part of this rule; header tests for the ABC view itself when it enables
// the key.
bool apply_allowed(const ShellState& shell) {
    return shell.transport != quova_app_shell::Transport::Playing && !shell.source_read_only &&
           shell.source_panel.status == SourceStatus::Edited;
}

// Gives the first reason that applies, for a key that is disabled. A read-only source reports that
// even during playback, since stopping would not help. The last return is reached when the status
// is not Edited.
std::string_view apply_refusal(const ShellState& shell) {
    if (shell.source_view == SourceView::Xml) {
        return "Switch to the ABC view to apply edits";
    }
    if (shell.source_read_only) {
        return "This ABC view is derived from canonical MusicXML and is read-only";
    }
    if (shell.transport == quova_app_shell::Transport::Playing) {
        return "Stop playback to apply edits";
    }
    return "No changes to apply";
}

void draw_check_mark(gui::Painter& p, gui::Rect key, gui::Color colour) {
    gui::Vec2 c = key.center();
    // Offsets from the centre, with y growing downwards. A key centred at (100, 15) gets a stroke
    // from (95, 15.5) down to (98.5, 19) and up to (105, 10.5).
    p.line({{c.x - 5, c.y + 0.5f}, {c.x - 1.5f, c.y + 4}, {c.x + 5, c.y - 4.5f}}, {1.6f, colour});
}

// Chooses how much of the header fits the pane: full or short tab labels, the status label or the dot alone,
// and finally an Apply key that is only an icon.
struct HeaderFit {
    bool compact_tabs = false;
    bool status_label = true;
    bool elided = false;
    float tabs_w = 0;
    float status_w = 0;
    float apply_w = kApplyWidth;
    float view_w = 0;
};

// Only measures, drawing nothing. The layouts are tried from widest to narrowest and the first
// that fits is taken; the last is used even when it does not fit.
HeaderFit fit_header(gui::Ui& ui, const gui::FontId& font, float pane_w, float overhead,
                     std::span<const seg::Segment> full, std::span<const seg::Segment> compact,
                     std::span<const seg::Segment> views, std::string_view status_label) {
    HeaderFit fit;
    fit.view_w = seg::segmented_width(ui, font, views);
    // The 40 is the spacing header adds itself: 12 and 8 in the left group, 8 and 12 in the right.
    // A further 12 is kept on top. With an overhead of 24 and a view selector of 80, fixed is 156.
    float fixed = overhead + fit.view_w + 40 + 12;
    float full_w = seg::segmented_width(ui, font, full);
    float compact_w = seg::segmented_width(ui, font, compact);
    float status_full = quova_ui::widgets::status::status_dot_width(ui, font, status_label);
    float dot_alone = quova_ui::widgets::status::status_dot_width(ui, font, "");
    // Counts the full Apply width at every step. With fixed at 156, full tabs of 220 and a status
    // of 60, the sum is 60 + 220 + 156 + 64 = 500: a pane of 500 keeps the full labels, one of 499
    // goes on to the compact tabs.
    auto fits = [&](float tabs, float status) { return status + tabs + fixed + kApplyWidth <= pane_w; };
    bool ok = true;
    if (fits(full_w, status_full)) {
        fit.tabs_w = full_w;
        fit.status_w = status_full;
    } else if (fits(compact_w, status_full)) {
        fit.compact_tabs = true;
        fit.tabs_w = compact_w;
        fit.status_w = status_full;
    } else {
        fit.compact_tabs = true;
        fit.status_label = false;
        fit.tabs_w = compact_w;
        fit.status_w = dot_alone;
        // The narrower Apply key is not measured again, as no smaller layout follows it.
        ok = fits(compact_w, dot_alone);
        if (!ok) {
            fit.elided = true;
            fit.apply_w = kElidedApplyWidth;
        }
    }
    if (env_present("QUOVA_DEBUG_ELIDE")) {
        std::fprintf(stderr,
                     "elide: pane=%.0f full_tabs=%.0f short_tabs=%.0f view=%.0f status_full=%.0f fixed=%.0f -> "
                     "tabs_w=%.0f status_w=%.0f apply_w=%.0f fits=%s\n",
                     pane_w, full_w, compact_w, fit.view_w, status_full, fixed, fit.tabs_w, fit.status_w, fit.apply_w,
                     ok ? "true" : "false");
    }
    return fit;
}

void header(gui::Ui& ui, ShellState& shell, NativeShellAction& actions) {
    SourceColours c = source_colours();
    auto t = quova_app_support::ui_theme::active();
    gui::FontId font = quova_ui::fonts::ui_font(12);
    // Capped at 2^30 so that narrowing from size_t cannot wrap a huge count round to a small one.
    auto diag_count = static_cast<unsigned>(std::min<std::size_t>(shell.source_panel.diagnostics.size(), 1u << 30));
    std::string l_editor(i18n::tr("Editor")), l_diag(i18n::tr("Diagnostics")), l_hist(i18n::tr("History"));
    std::string s_editor(i18n::tr("Ed.")), s_diag(i18n::tr("Diag")), s_hist(i18n::tr("Hist"));
    const seg::Segment full[] = {{l_editor, std::nullopt}, {l_diag, diag_count}, {l_hist, std::nullopt}};
    // Must keep the order of the full set: the click handler maps positions 0, 1 and 2 to Editor,
    // Diagnostics and History whichever set is drawn.
    const seg::Segment compact[] = {{s_editor, std::nullopt}, {s_diag, diag_count}, {s_hist, std::nullopt}};
    const seg::Segment views[] = {{"ABC", std::nullopt}, {"XML", std::nullopt}};
    StatusLook look = status_look(shell.source_panel.status, c);
    std::string status_label(i18n::tr(look.label));
    std::string status_hover(i18n::tr(look.hover));

    gui::Rect pane = ui.max_rect();
    gui::Id overhead_id = ui.id().with("source_header_overhead");
    // Nothing has been measured on the first frame, so three item gaps serve as the estimate.
    float overhead = ui.ctx().data().get_temp<float>(overhead_id).value_or(3 * ui.spacing().item_spacing.x);
    HeaderFit fit = fit_header(ui, font, pane.width(), overhead, full, compact, views, status_label);

    ui.add_space(8);
    float left_end = 0;
    float right_start = pane.right();
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        bool flat = true;
        auto tab = seg::segmented(row, t, flat, font, "source_tabs", fit.compact_tabs ? compact : full,
                                  std::size_t(shell.source_tab), true, std::nullopt);
        if (tab) {
            SourceTab chosen = *tab == 0 ? SourceTab::Editor : *tab == 1 ? SourceTab::Diagnostics : SourceTab::History;
            // Picking the tab that is already open leaves changed untouched.
            if (chosen != shell.source_tab) {
                shell.source_tab = chosen;
                shell.changed = true;
            }
        }
        row.add_space(8);
        std::string disabled_hover(i18n::tr("Available on the Source tab"));
        auto view = seg::segmented(row, t, flat, font, "source_view", views, std::size_t(shell.source_view),
                                   shell.source_tab == SourceTab::Editor, std::string_view(disabled_hover));
        if (view) {
            SourceView chosen = *view == 0 ? SourceView::Abc : SourceView::Xml;
            if (chosen != shell.source_view) {
                shell.source_view = chosen;
                shell.changed = true;
            }
        }
        // Taken before the right group claims the remaining width.
        left_end = row.cursor().left();
        auto right = row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& r) {
            // This layout runs from right to left, so what is added first lies furthest right:
            // margin, Apply key, gap, then status.
            r.add_space(12);
            // Read after the view selector has been handled, so switching to XML disables Apply in
            // the same frame.
            bool enabled = shell.source_view == SourceView::Abc && apply_allowed(shell);
            gui::Response key;
            r.scope_builder(gui::UiBuilder{}.with_disabled(!enabled), [&](gui::Ui& k) {
                key = quova_ui::widgets::field::action_key_sized(
                    k, t, fit.elided ? "" : i18n::tr("Apply"), quova_ui::widgets::field::KeyTone::Primary, fit.apply_w);
            });
            if (enabled) {
                key.on_hover_text(i18n::tr("Compile the ABC source (⌘⏎)"));
            } else {
                key.on_disabled_hover_text(i18n::tr(apply_refusal(shell)));
            }
            if (fit.elided) {
                // Painted after the key so that the mark lies over its face; the elided key has an
                // empty caption.
                draw_check_mark(r.painter(), key.rect,
                                quova_app_support::theme::color(enabled ? c.primary_text : c.muted_text));
            }
            if (key.clicked() && apply_allowed(shell)) {
                actions.apply_source_requested = true;
            }
            r.add_space(8);
            quova_ui::widgets::status::status_dot(r, t, font, fit.status_label ? std::string_view(status_label) : "",
                                                  quova_app_support::theme::color(look.colour), true,
                                                  std::string_view(status_hover));
            return r.min_rect().left();
        });
        right_start = right.inner;
    });
    // Overhead is the space used beyond the widths and gaps counted here. In a pane from 0 to 600
    // with tabs 200, view 80, Apply 64 and status 60, the left group should end at 300 and the
    // right one start at 456. If they are found at 316 and 448, the result is 16 + 8 = 24.
    // Subtracting the chosen widths keeps the figure usable when the next frame picks other
    // labels.
    float measured = (left_end - (pane.left() + 12 + fit.tabs_w + 8 + fit.view_w)) +
                     ((pane.right() - (fit.apply_w + 12 + 8 + fit.status_w)) - right_start);
    // A stored NaN would make every comparison in fit_header false and force the icon-only key,
    // and a negative value would let a layout pass that is too wide.
    if (std::isnan(measured) || measured < 0) {
        measured = 0;
    }
    ui.ctx().data().insert_temp(overhead_id, measured);
    if (env_present("QUOVA_DEBUG_ELIDE")) {
        std::fprintf(stderr, "elide: left_end=%.1f right_start=%.1f gap=%.1f overhead=%.1f\n", left_end, right_start,
                     right_start - left_end, measured);
    }
}

}  // namespace

void source_pane_ui(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal) {
    quova_app_support::chrome::debug_panel(ui.painter(), ui.max_rect(), quova_app_support::theme::DebugRegion::Source);
    header(ui, shell, actions);
    ui.add_space(6);
    // Leaves 4 below the body but asks for at least 80 in a very low pane. The History and
    // Diagnostics bodies receive it; the editor body is given no height.
    float height = std::max(ui.available_height() - 4, 80.f);
    switch (shell.source_tab) {
        case SourceTab::History:
            editor_frame(10, 8).show(ui, [&](gui::Ui& inner) {
                inner.set_min_width(inner.available_width());
                history_body(inner, height, shell, actions);
            });
            break;
        case SourceTab::Diagnostics: {
            // Copied by value, so the list being drawn does not depend on the shell passed to the
            // same call.
            auto copy = shell.source_panel.diagnostics;
            editor_frame(10, 8).show(ui, [&](gui::Ui& inner) {
                inner.set_min_width(inner.available_width());
                diagnostics_body(inner, height, copy, shell);
            });
            break;
        }
        case SourceTab::Editor:
            // The body call stands on the left because it also draws the editor; behind
            // apply_allowed it would be skipped whenever applying is not possible. The flag is the
            // one the Apply key sets, so both in one frame still make a single request.
            if (source_editor_body(ui, shell, actions, reveal) && apply_allowed(shell)) {
                actions.apply_source_requested = true;
            }
            break;
    }
}

}  // namespace quova_app_views_source
