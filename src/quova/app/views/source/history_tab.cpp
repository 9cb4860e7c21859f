/*
 * Draws the History tab and works out what it shows. history_body puts up the header line and a
 * notice if there is one, asks history_row_states for a decision per entry, then draws the entries
 * in reverse through history_row, which leaves the key column to restore_column. Drawing only
 * notes which index was picked; once the list is done, the pick becomes a request in actions, so
 * no restore or copy is carried out here. States and history are matched by index, so both must
 * come from the same shell contents.
 */
#include <chrono>

#include "gui/menu.h"
#include "gui/scroll_area.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/source/history_rows.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
using quova_app_shell::SourceHistoryEntry;

std::string revision_label(std::uint64_t rev) {
    return "r" + std::to_string(rev);
}

// Both values are in seconds. The divisions truncate, so an age is rounded down: 7199 seconds
// gives 7199 / 3600 = 1 hour, and 86400 is the first age counted in days. A ts later than now
// makes d negative, which passes the first test and reads as "just now".
std::string relative_time(std::int64_t now, std::int64_t ts) {
    std::int64_t d = now - ts;
    if (d < 60) {
        return std::string(i18n::tr("just now"));
    }
    if (d < 3600) {
        return i18n::tr_fmt("{}m ago", {std::to_string(d / 60)});
    }
    if (d < 86400) {
        return i18n::tr_fmt("{}h ago", {std::to_string(d / 3600)});
    }
    return i18n::tr_fmt("{}d ago", {std::to_string(d / 86400)});
}

std::vector<HistoryRowState> history_row_states(const ShellState& shell) {
    const auto& list = shell.source_history;
    bool modified = shell.source_panel.status == quova_app_shell::SourceStatus::Edited;
    bool playing = shell.transport == quova_app_shell::Transport::Playing;
    // Several entries can be flagged identical. The loop runs to the end and keeps the last match,
    // which is the newest because the history is stored oldest first; it stays empty when there is
    // none.
    std::optional<std::size_t> newest_identical;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].identical) {
            newest_identical = i;
        }
    }
    std::vector<HistoryRowState> states;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        HistoryRowState s;
        // With unapplied edits even an identical entry goes through the restore checks, so no row
        // is marked Current. Format is tested before playback because stopping playback would not
        // make such a row restorable.
        if (!e.identical || modified) {
            if (!e.same_format) {
                s = {HistoryRowKind::Blocked, "This revision is in a different format than the score's source"};
            } else if (playing) {
                s = {HistoryRowKind::Blocked, "Stop playback to restore a version"};
            } else {
                s = {HistoryRowKind::Restorable, {}};
            }
        } else if (newest_identical == i) {
            // With identical entries at 1 and 3, index 3 becomes Current and index 1 is blocked
            // below. Only an identical entry gets this far, so the optional holds a value here.
            s = {HistoryRowKind::Current, {}};
        } else {
            s = {HistoryRowKind::Blocked, "Identical to the current version"};
        }
        states.push_back(s);
    }
    return states;
}

// Unapplied edits take precedence, even over an empty history. Nullopt is left for an empty
// history without edits, where history_body shows its own message instead.
std::optional<std::string> history_header(const ShellState& shell) {
    const auto& list = shell.source_history;
    if (shell.source_panel.status == quova_app_shell::SourceStatus::Edited) {
        return std::string(i18n::tr("Unapplied edits — a restore keeps them in the history"));
    }
    // Searched from the back so that the revision named here is the same entry that
    // history_row_states marks as Current.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->identical) {
            return i18n::tr_fmt("Current revision {}", {revision_label(it->rev)});
        }
    }
    if (!list.empty()) {
        return std::string(i18n::tr("The current source is not in the history yet"));
    }
    return std::nullopt;
}

namespace {

struct OriginLook {
    std::string label;
    std::uint32_t colour;
};

// The origin must match exactly, case included. One that is not in the table is shown as stored,
// untranslated and in the secondary text colour, so a new origin still gets a label.
OriginLook origin_look(std::string_view origin, const SourceColours& c) {
    struct Known {
        std::string_view origin, label;
        // A pointer to member, because the table is a compile-time constant while the palette is
        // only known at the call.
        std::uint32_t SourceColours::*colour;
    };
    static constexpr Known kKnown[] = {
        {"user", "User", &SourceColours::secondary_text},        {"import", "Import", &SourceColours::accent_blue},
        {"vovidar", "Vovidar", &SourceColours::warning},         {"restore", "Restored", &SourceColours::info},
        {"rollback", "Rollback", &SourceColours::accent_violet},
    };
    for (const auto& k : kKnown) {
        if (k.origin == origin) {
            return {std::string(i18n::tr(k.label)), c.*k.colour};
        }
    }
    return {std::string(origin), c.secondary_text};
}

// Each cast keeps the low eight bits after its shift: 0x336699 gives 0x33, 0x66 and 0x99. Bits
// above the lowest 24 are dropped, so opacity comes from alpha alone.
gui::Color faded(std::uint32_t rgb, std::uint8_t alpha) {
    return gui::Color::unmultiplied(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), alpha);
}

std::int64_t now_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A system clock set before its epoch gives a negative count, which is held at 0.
    return std::max<std::int64_t>(s.count(), 0);
}

constexpr float kRowHeight = 30;

/// The "Current" mark of the source being worked on, or an older revision's Restore key, which it gives back with
/// whether it was clicked.
std::optional<gui::Response> restore_column(gui::Ui& right, const HistoryRowState& state, const SourceColours& c,
                                            const quova_ui::theme::Theme& t, bool& restore) {
    // The current row has no key, so nothing is returned and restore keeps the value the caller
    // gave it.
    if (state.kind == HistoryRowKind::Current) {
        right.allocate_ui_with_layout(
            {92, kRowHeight}, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& dot) {
                dot.add_space(10);
                quova_ui::widgets::status::status_dot(dot, t, quova_ui::fonts::ui_font(12), i18n::tr("Current"),
                                                      theme::color(c.ok), true,
                                                      i18n::tr("This is the source you are working on"));
            });
        return std::nullopt;
    }
    bool enabled = state.kind == HistoryRowKind::Restorable;
    // Declared outside the closure and filled inside it, since the response is still needed after
    // the scope for the hover text and the click.
    gui::Response key;
    right.scope_builder(gui::UiBuilder{}.with_disabled(!enabled), [&](gui::Ui& k) {
        key = quova_ui::widgets::field::action_key_ex(k, t, i18n::tr("Restore"),
                                                      quova_ui::widgets::field::KeyTone::Plain, 92);
    });
    if (enabled) {
        key.on_hover_text(
            i18n::tr("Replace the source with this version — the text you leave "
                     "stays in the history. Right-click the row to copy its text."));
    } else {
        key.on_disabled_hover_text(i18n::tr(state.reason));
    }
    // Testing enabled as well keeps a blocked row from reporting a restore, whatever the key's
    // response says.
    restore = enabled && key.clicked();
    return key;
}

/// What a history row asked for.
struct RowChoice {
    bool restore = false;
    bool copy = false;
};

/// One revision: its number, origin and age, then its Restore key or the current mark, over a divider unless it is
/// the last row. A right click anywhere in the row, the Restore key too, opens its menu.
RowChoice history_row(gui::Ui& rows, const SourceHistoryEntry& e, const HistoryRowState& state, bool divider,
                      std::int64_t now, const SourceColours& c, const quova_ui::theme::Theme& t) {
    RowChoice choice;
    bool current = state.kind == HistoryRowKind::Current;
    gui::Rect row;
    // The row senses clicks beneath its content, so that the Restore key above it keeps its own.
    gui::Response hover = rows.allocate_exact_size({rows.available_width(), kRowHeight}, gui::Sense::click(), &row);
    auto& p = rows.painter();
    // The current mark wins over hover, so that row looks the same under the pointer. Both fills
    // are painted before the text, which therefore stays on top.
    if (current) {
        p.rect_filled(row, gui::CornerRadius::same(4), faded(c.ok, 14));
    } else if (hover.hovered()) {
        p.rect_filled(row, gui::CornerRadius::same(4), faded(c.hover_fill, 140));
    }
    if (divider) {
        // Half a unit above the bottom edge, so that a line of width 1 lies inside this row and
        // does not straddle the next one.
        p.hline(row.left() + 4, row.right() - 4, row.bottom() - 0.5f, {1, faded(c.border, 64)});
    }
    gui::Rect content{{row.left() + 6, row.top()}, {row.right() - 6, row.bottom()}};
    std::optional<gui::Response> restore_key;
    rows.allocate_ui_at_rect(content, [&](gui::Ui& cell) {
        cell.with_layout(gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& line) {
            // Reserves a cell of fixed width and paints the text from its left edge, centred
            // vertically. The cell does not grow with its text, so the origin and age columns
            // start at the same x in all rows.
            auto fixed = [&](float w, const gui::FontId& font, const std::string& text, std::uint32_t colour) {
                gui::Rect r;
                line.allocate_exact_size({w, kRowHeight}, gui::Sense::hover(), &r);
                line.painter().text({r.left(), r.center().y}, gui::Align2{gui::Align::Min, gui::Align::Center}, text,
                                    font, theme::color(colour));
            };
            fixed(38, quova_ui::fonts::mono_font(11), revision_label(e.rev),
                  current ? c.primary_text : c.secondary_text);
            OriginLook look = origin_look(e.origin, c);
            fixed(92, gui::FontId::proportional(11), look.label, look.colour);
            line.add(gui::Label(relative_time(now, e.ts))
                         .font(gui::FontId::proportional(11))
                         .color(theme::color(c.muted_text)));
            // The rest of the line is filled from the right, so the key or the mark sits at the
            // right edge whatever the length of the age text.
            line.with_layout(gui::Layout::right_to_left(gui::Align::Center),
                             [&](gui::Ui& right) { restore_key = restore_column(right, state, c, t, choice.restore); });
        });
    });
    // The current row returned no key, so there the row's own response carries the menu alone.
    gui::Response anchor = restore_key ? hover.union_with(*restore_key) : hover;
    gui::context_menu(anchor, [&](gui::Ui& menu) {
        quova_ui::menu::tighten(menu);
        if (quova_ui::menu::item(menu, t, i18n::tr("Copy text")).clicked()) {
            choice.copy = true;
            menu.close_menu();
        }
    });
    return choice;
}

}  // namespace

void history_body(gui::Ui& ui, float min_height, ShellState& shell, NativeShellAction& actions) {
    SourceColours c = source_colours();
    auto t = quova_app_support::ui_theme::active();
    ui.set_min_height(min_height);
    auto caption = [&](std::string_view text, std::uint32_t colour) {
        ui.add(gui::Label(text).font(gui::FontId::proportional(10)).color(theme::color(colour)));
    };
    if (auto line = history_header(shell)) {
        caption(*line, c.primary_text);
    }
    if (shell.history_notice) {
        ui.add(gui::Label(shell.history_notice->text)
                   .font(gui::FontId::proportional(11))
                   .color(theme::color(shell.history_notice->is_error ? c.error : c.info)));
    }
    const auto& list = shell.source_history;
    if (list.empty()) {
        caption(i18n::tr("No saved revisions yet — history is recorded on each session save."), c.secondary_text);
        return;
    }
    ui.add_space(4);
    // Read once, so that all rows measure their age against the same moment.
    std::int64_t now = now_seconds();
    auto states = history_row_states(shell);
    bool playing = shell.transport == quova_app_shell::Transport::Playing;
    // Indexes into list, not positions on screen; both stay empty on a frame without a pick.
    std::optional<std::size_t> restore, copy;
    // The list gets at least 40 of height, even when the lines above it leave less room.
    gui::ScrollArea::vertical().max_height(std::max(ui.available_height() - 2, 40.f)).show(ui, [&](gui::Ui& rows) {
        // Newest first.
        for (std::size_t n = 0; n < list.size(); ++n) {
            // With three entries n runs 0, 1, 2 and i runs 2, 1, 0. The divider depends on n, so
            // the row without a line is the oldest one, at the bottom.
            std::size_t i = list.size() - 1 - n;
            const RowChoice choice = history_row(rows, list[i], states[i], n + 1 < list.size(), now, c, t);
            if (choice.restore) {
                restore = i;
            }
            if (choice.copy) {
                copy = i;
            }
        }
    });
    // history_row_states already blocks the rows during playback; this test holds the same rule at
    // the point where the request is made.
    if (restore && !playing) {
        // Besides the entry's own data, the request records which compiled revision the panel held
        // at the click.
        actions.restore_history = quova_app_shell::HistoryRestoreRequest{
            list[*restore].rev, list[*restore].ts, list[*restore].bytes, shell.source_panel.compiled_revision};
    }
    // Copying has no playback or format condition, so the text of a blocked row can be taken too.
    if (copy) {
        actions.copy_history_text =
            quova_app_shell::HistoryCopyRequest{list[*copy].rev, list[*copy].ts, list[*copy].bytes};
    }
}

}  // namespace quova_app_views_source
