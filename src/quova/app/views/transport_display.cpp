/*
 * Draws a fixed-size readout of beat position, tempo and meter, and lets the user change the
 * playback tempo by typing, dragging, scrolling or a context menu. control_lcd paints the body,
 * splits it into three fields and hands the middle one to tempo_field, which runs the hover text,
 * menu, drag and typing steps in turn. Typing and drag progress live in the UI context's data
 * store under the ids in TempoMemory, so they last from frame to frame; a stored draft string is
 * what puts the tempo field into typing mode. Tempo changes all end in set_tempo_override or
 * clear_tempo_override, which keep the generation count and the changed flag in step with the
 * override.
 */
#include "quova/app/views/transport_display.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gui/menu.h"
#include "gui/text_edit.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/menu_rows.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"

namespace quova_app_views::transport {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
namespace chrome = quova_app_support::chrome;
using gui::Color;
using gui::Rect;
using gui::Vec2;

namespace {

// The beats and tempo widths are taken off the left and the meter gets what remains: 258 - 128 -
// 70 = 60 points. Widening either field narrows the meter.
constexpr Vec2 kDisplaySize{258, 48};
constexpr float kBeatsWidth = 128;
constexpr float kTempoWidth = 70;
/// Points of vertical drag per BPM; upward is faster.
constexpr double kBpmPerPoint = 0.5;
// Limits the length of the typed text only; the range is checked by tempo_draft_value.
constexpr std::size_t kDraftCharacters = 3;

Color c(std::uint32_t rgb) {
    return theme::color(rgb);
}

/// The readout's digits: the interface's monospaced face, whose figures keep their width as values change.
gui::FontId digit_font(float size) {
    return quova_ui::fonts::mono_font(size);
}

/// The glass over the display and the bezel around it, by palette in menu order: the dark ones have none.
struct LcdGlass {
    // Zero turns off both the bezel and the glass; otherwise it also scales the opacity of the
    // white gloss.
    std::uint8_t strength;
    std::uint32_t bezel;
};
// Rows are matched to palettes by position, so a palette inserted in the menu needs its row at the
// same place here.
constexpr LcdGlass kLcdGlass[] = {{0, 0x000000}, {0, 0x000000}, {0, 0x000000}, {150, 0x2D3A47}, {165, 0x5C5E60}};

// An index past the end of the table falls back to the first row, which has no glass, so a palette
// without a row still draws.
LcdGlass lcd_glass() {
    const std::size_t index = theme::active_index();
    return index < std::size(kLcdGlass) ? kLcdGlass[index] : kLcdGlass[0];
}

// Paints from back to front: bezel, face, inner outline, shading, gloss, then the edge lines. The
// order matters because each layer is laid over the ones before it.
void draw_body(gui::Painter& p, const Rect& r) {
    const auto& palette = theme::active_palette();
    const auto [glass, bezel] = lcd_glass();
    if (glass != 0) {
        // The 3-point stroke is centred 3 points outside the face, so it covers 1.5 to 4.5 points
        // beyond the allocated rectangle. The radius of 9 is the face's 6 plus that offset, which
        // keeps the corners concentric.
        p.rect_stroke(r.expand(3), gui::CornerRadius::same(9), gui::Stroke{3, chrome::word_alpha(bezel, 190)},
                      gui::StrokeKind::Middle);
    }
    p.rect_filled(r, gui::CornerRadius::same(6), c(palette.lcd_face));
    p.rect_stroke(r, gui::CornerRadius::same(6), gui::Stroke{1, Color::black_alpha(200)}, gui::StrokeKind::Inside);
    if (glass != 0) {
        chrome::draw_vertical_fade(p, Rect{{r.left() + 3, r.top() + 2}, {r.right() - 3, r.top() + 9}}, 0x000000, 200,
                                   0);
        // The gloss fades out 36% of the way down, about 17 of the 48 points. Its opacity is
        // worked out in int before the cast: strength 150 gives 150 * 171 / 512 = 50, and 165
        // gives 55.
        chrome::draw_vertical_fade(p, Rect{{r.left() + 3, r.top() + 2}, {r.right() - 3, r.top() + 0.36f * r.height()}},
                                   0xFFFFFF, static_cast<std::uint8_t>(glass * 171 / 512), 0);
    }
    p.line_segment({r.left() + 6, r.top() + 1}, {r.right() - 6, r.top() + 1}, gui::Stroke{1, Color::black_alpha(150)});
    p.line_segment({r.left() + 6, r.bottom() - 1}, {r.right() - 6, r.bottom() - 1},
                   gui::Stroke{1, chrome::word_alpha(palette.lcd_edge, 90)});
}

// Draws a dark line with a faint light one beside it, which reads as a groove. Rounding and adding
// a half centres each 1-point line between whole coordinates: x = 100.3 gives lines at 100.5 and
// 101.5.
void field_separator(gui::Painter& p, float x, const Rect& r) {
    const float at = std::round(x) + 0.5f;
    p.line_segment({at, r.top() + 7}, {at, r.bottom() - 7}, gui::Stroke{1, Color::black_alpha(160)});
    p.line_segment({at + 1, r.top() + 7}, {at + 1, r.bottom() - 7},
                   gui::Stroke{1, chrome::word_alpha(theme::active_palette().lcd_edge, 50)});
}

// Centres numerator, slash and denominator as one group by measuring both numbers first. With
// numbers 9 and 18 points wide the group is 9 + 7 + 18 = 34 wide and starts 17 left of the field's
// centre.
void meter_field(gui::Painter& p, const Rect& field, const quova_app_shell::ShellState& s) {
    const auto& palette = theme::active_palette();
    lcd_caption(p, field, i18n::tr("Meter"));
    const std::string numerator = std::to_string(s.meter_numerator);
    const std::string denominator = std::to_string(s.meter_denominator);
    const auto num = p.layout_no_wrap(numerator, digit_font(15), c(palette.lcd_text));
    const auto den = p.layout_no_wrap(denominator, digit_font(15), c(palette.lcd_text));
    const float wn = num->size().x, wd = den->size().x, hn = num->size().y, hd = den->size().y;
    const float left = field.center().x - (wn + 7 + wd) / 2;
    // The same height as the digits in lcd_field_digits, so the three fields line up.
    const float cy = field.bottom() - 15;
    if (!numerator.empty()) {
        p.galley({left, cy - hn / 2}, num, c(palette.lcd_text));
    }
    // Half the slash's height, at most 4.5 points, so it rises no more than 9 however tall the
    // digits are.
    const float slope = std::min(hn / 2, 9.0f) / 2;
    p.line_segment({left + wn + 1.5f, cy + slope}, {left + wn + 5.5f, cy - slope},
                   gui::Stroke{1.5f, c(palette.lcd_text)});
    if (!denominator.empty()) {
        p.galley({left + wn + 7, cy - hd / 2}, den, c(palette.lcd_text));
    }
}

// Keys into the UI context for one tempo field: the draft string, the drag steps already applied,
// a one-time focus request, and the id of the text field itself.
struct TempoMemory {
    gui::Id draft;
    gui::Id steps;
    gui::Id focus_pending;
    gui::Id text;
};

void end_typing(gui::Ui& ui, const TempoMemory& m) {
    ui.ctx().data().remove<std::string>(m.draft);
    ui.ctx().memory().surrender_focus(m.text);
}

// Works in signed 64-bit so a negative delta cannot wrap, then clamps to the tempo limits. When
// the clamped result equals the current tempo nothing is stored, so scrolling up at kMaxTempo does
// not turn the score tempo into an override.
void nudge_tempo(quova_app_shell::ShellState& s, std::int64_t delta) {
    const std::int64_t now = effective_tempo(s);
    const auto next = static_cast<std::uint32_t>(std::clamp<std::int64_t>(now + delta, kMinTempo, kMaxTempo));
    if (next != effective_tempo(s) && s.tempo_override_bpm != next) {
        set_tempo_override(s, next);
    }
}

void tempo_hint_and_menu(gui::Ui& ui, gui::Response& response, const TempoMemory& m, quova_app_shell::ShellState& s,
                         bool available) {
    if (available) {
        response.on_hover_text(i18n::tr_fmt("{} BPM \u00b7 Score: {} BPM \u00b7 Double-click to follow Score tempo",
                                            {std::to_string(effective_tempo(s)), std::to_string(s.score_tempo_bpm)}));
    } else {
        response.on_hover_text(
            i18n::tr_fmt("Score tempo only ({} BPM): playback tempo is unavailable while frozen "
                         "or offline-rendered audio is present",
                         {std::to_string(s.score_tempo_bpm)}));
    }
    // A screenshot script may ask for this menu open, under the readout.
    const auto held = menu_rows::hold_open(ui.ctx(), response.id.with("context_menu"), menu_rows::MenuShot::Tempo,
                                           response.rect.left_bottom() + gui::Vec2{0, 4});
    gui::context_menu(
        response,
        [&](gui::Ui& menu) {
            quova_ui::menu::tighten(menu);
            quova_ui::menu::MenuRow row(i18n::tr_fmt("Use score tempo ({} BPM)", {std::to_string(s.score_tempo_bpm)}));
            // The tick depends on whether an override exists, not on its value: an override equal
            // to the score tempo still leaves the row unticked.
            row.check_state = !s.tempo_override_bpm.has_value();
            if (row.ui(menu).clicked()) {
                clear_tempo_override(s);
                end_typing(ui, m);
                menu.close_menu();
            }
        },
        held);
}

/// Dragging the field moves the tempo one BPM per two points, upward faster; scrolling over it one BPM a notch.
void drag_or_scroll_tempo(gui::Ui& ui, gui::Response& response, const TempoMemory& m, quova_app_shell::ShellState& s,
                          bool movable) {
    auto& data = ui.ctx().data();
    if (movable && response.dragged()) {
        const auto& pointer = ui.ctx().input().pointer;
        // Measures from where the button went down rather than from the last frame, so small
        // movements add up instead of being rounded away. Without both positions the result is
        // NaN, which keeps the previous step count and changes nothing.
        const double total = pointer.latest_pos && pointer.press_origin
                                 ? static_cast<double>(pointer.latest_pos->y - pointer.press_origin->y)
                                 : std::nan("");
        const auto previous = data.get_temp<std::int32_t>(m.steps).value_or(0);
        const std::int32_t steps =
            std::isfinite(total) ? static_cast<std::int32_t>(std::lround(-kBpmPerPoint * total)) : previous;
        data.insert_temp(m.steps, steps);
        // Applies only the difference from the steps already counted. Dragging up 7 points gives
        // 3.5, rounded to 4; if 3 were applied before, the tempo rises by 1. Steps spent past a
        // limit still count, so turning back moves the tempo at once.
        if (steps != previous) {
            nudge_tempo(s, static_cast<std::int64_t>(steps) - previous);
        }
    } else {
        // Forgets the count between drags; otherwise the next drag would start by undoing the last
        // one's steps.
        data.remove<std::int32_t>(m.steps);
    }
    const float scroll = ui.ctx().input().raw_scroll_delta.y;
    // Uses only the direction of the scroll, so a large delta in one frame still moves the tempo
    // by a single BPM.
    if (movable && !response.dragged() && response.hovered() && scroll != 0 && !std::isnan(scroll)) {
        nudge_tempo(s, scroll > 0 ? 1 : -1);
    }
}

/// The typed tempo in its own text field: Return or leaving the field sets a valid one, Escape gives up.
void tempo_draft_editor(gui::Ui& ui, const Rect& display, const Rect& field, const TempoMemory& m,
                        quova_app_shell::ShellState& s, std::string typed) {
    const auto& palette = theme::active_palette();
    auto& data = ui.ctx().data();
    // Starts 5 points inside the tempo field, which begins 128 points from the display's left, and
    // ends 5 points before its right edge. That leaves 60 points, the width asked of the text
    // field below.
    const Rect area{{display.left() + 133, display.top() + 20}, {field.right() - 5, display.bottom() - 4}};
    const bool valid = tempo_draft_value(typed).has_value();
    ui.allocate_ui_at_rect(area, [&](gui::Ui& child) {
        auto output = gui::TextEdit::singleline(typed)
                          .id(m.text)
                          .font(quova_ui::fonts::mono_font(14))
                          .char_limit(kDraftCharacters)
                          .desired_width(60)
                          .text_color(c(valid ? palette.lcd_accent : palette.danger))
                          .show(child);
        const bool pending = data.get_temp<bool>(m.focus_pending).value_or(false);
        if (pending) {
            output.response.request_focus();
        }
        // Clears the request once it is served; left set, it would pull focus back every frame and
        // the user could not leave the field.
        data.insert_temp(m.focus_pending, false);
        if (!valid) {
            child.painter().rect_stroke(area, gui::CornerRadius::same(2), gui::Stroke{1, c(palette.danger)},
                                        gui::StrokeKind::Outside);
            output.response.on_hover_text(i18n::tr_fmt("Enter a whole number from {} to {}",
                                                       {std::to_string(kMinTempo), std::to_string(kMaxTempo)}));
        }
        const bool focused = output.response.has_focus();
        if (focused && child.ctx().input().key_pressed(gui::Key::Escape)) {
            end_typing(child, m);
            return;
        }
        const bool enter = focused && child.ctx().input().key_pressed(gui::Key::Enter);
        if (enter || output.response.lost_focus()) {
            // Checks the text again because this frame's edits came after the check used for the
            // colour. An invalid draft is not applied and stays open with its red outline.
            if (auto bpm = tempo_draft_value(typed)) {
                set_tempo_override(s, *bpm);
                end_typing(child, m);
                return;
            }
        }
        // Reached only while the draft stays open. Both returns above skip it, since storing the
        // text again would bring back the editor that end_typing has just closed.
        data.insert_temp(m.draft, typed);
    });
}

void tempo_field(gui::Ui& ui, const Rect& display, const Rect& field, quova_app_shell::ShellState& s, bool available) {
    const auto& palette = theme::active_palette();
    const gui::Id id = ui.id().with("transport_tempo");
    const TempoMemory m{id.with("draft"), id.with("drag_steps"), id.with("focus_pending"), id.with("text")};
    auto response = ui.interact(field, id, gui::Sense::click_and_drag());
    auto& data = ui.ctx().data();
    auto& p = ui.painter();
    if (response.hovered() || response.dragged()) {
        p.rect_filled(field.shrink(3), gui::CornerRadius::same(3), chrome::word_alpha(palette.accent, 30));
    }
    const std::string caption(available ? i18n::tr("Tempo") : i18n::tr("Tempo \u00b7 Score"));
    // When the override becomes unavailable, a half-typed draft and a drag in progress are
    // dropped, and the digits return.
    if (!available) {
        p.circle_filled({field.right() - 7, display.top() + 8}, 2.5f, c(palette.warn));
        data.remove<std::string>(m.draft);
        data.remove<std::int32_t>(m.steps);
        if (ui.ctx().memory().has_focus(m.text)) {
            ui.ctx().memory().surrender_focus(m.text);
        }
    }
    // Tested before the single click so that a double click clears the override instead of opening
    // a draft. It does not depend on availability, while typing does.
    if (response.double_clicked()) {
        clear_tempo_override(s);
        end_typing(ui, m);
    } else if (available && response.clicked()) {
        // The draft starts from the tempo now in effect, whether that is the override or the
        // score's.
        data.insert_temp(m.draft, std::to_string(effective_tempo(s)));
        ui.ctx().memory().request_focus(m.text);
        data.insert_temp(m.focus_pending, true);
    }
    auto draft = data.get_temp<std::string>(m.draft);
    if (draft) {
        lcd_caption(p, field, caption);
    } else {
        lcd_field_digits(p, field, caption, std::to_string(effective_tempo(s)), c(palette.lcd_accent));
    }
    tempo_hint_and_menu(ui, response, m, s, available);
    // Dragging and scrolling are off while a draft is open, so the tempo does not shift beneath
    // the typed text.
    drag_or_scroll_tempo(ui, response, m, s, available && !draft);
    if (draft && available) {
        tempo_draft_editor(ui, display, field, m, s, *draft);
    }
}

}  // namespace

// Accepts surrounding whitespace and one leading plus, then digits only: " +120 " is read as 120,
// while "", "+", "-90" and "9.5" give nullopt, as does a number outside the tempo limits.
std::optional<std::uint32_t> tempo_draft_value(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // Removed by hand because std::from_chars does not accept a plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error code catches numbers too large for 32 bits, which pass the digit test.
    if (error != std::errc() || end != text.data() + text.size() || value < kMinTempo || value > kMaxTempo) {
        return std::nullopt;
    }
    return value;
}

// Pads with zeros to seven characters including the point, so 12.5 becomes "0012.50" and the text
// keeps its width as the playhead moves. From 10000 beats on it grows: 12345.678 gives "12345.68".
std::string beats_text(double beats) {
    char text[64];
    std::snprintf(text, sizeof text, "%07.2f", beats);
    return text;
}

std::uint32_t effective_tempo(const quova_app_shell::ShellState& s) {
    return s.tempo_override_bpm.value_or(s.score_tempo_bpm);
}

// Stores the value without checking its range; the callers here pass a clamped or validated tempo.
// Setting the same override again returns early, so the generation rises only on a real change.
void set_tempo_override(quova_app_shell::ShellState& s, std::uint32_t bpm) {
    if (s.tempo_override_bpm == bpm) {
        return;
    }
    s.tempo_override_bpm = bpm;
    ++s.tempo_generation;
    s.changed = true;
}

// Does nothing when no override is set, so repeated clears do not raise the generation or mark the
// state changed.
void clear_tempo_override(quova_app_shell::ShellState& s) {
    if (!s.tempo_override_bpm) {
        return;
    }
    s.tempo_override_bpm.reset();
    ++s.tempo_generation;
    s.changed = true;
}

void lcd_caption(gui::Painter& painter, const Rect& field, std::string_view caption) {
    painter.text({field.center().x, field.top() + 11}, gui::Align2::CenterCenter, std::string(caption),
                 quova_ui::fonts::ui_font(9), c(theme::active_palette().lcd_caption));
}

void lcd_field_digits(gui::Painter& painter, const Rect& field, std::string_view caption, std::string_view value,
                      Color color) {
    lcd_caption(painter, field, caption);
    painter.text({field.center().x, field.bottom() - 15}, gui::Align2::CenterCenter, std::string(value), digit_font(15),
                 color);
}

void control_lcd(gui::Ui& ui, quova_app_shell::ShellState& s, bool override_available) {
    Rect r;
    ui.allocate_exact_size(kDisplaySize, gui::Sense::hover(), &r);
    // When debug_panel returns true the display is skipped, including its input handling; the
    // space has already been allocated, so the layout keeps its size.
    if (chrome::debug_panel(ui.painter(), r, theme::DebugRegion::Control)) {
        return;
    }
    const auto& palette = theme::active_palette();
    draw_body(ui.painter(), r);
    const Rect beats{r.min, {r.left() + kBeatsWidth, r.bottom()}};
    lcd_field_digits(ui.painter(), beats, i18n::tr("Beats"), beats_text(s.playhead_beats), c(palette.lcd_text));
    field_separator(ui.painter(), r.left() + kBeatsWidth, r);
    field_separator(ui.painter(), r.left() + kBeatsWidth + kTempoWidth, r);
    const Rect tempo{{r.left() + kBeatsWidth, r.top()}, {r.left() + kBeatsWidth + kTempoWidth, r.bottom()}};
    tempo_field(ui, r, tempo, s, override_available);
    meter_field(ui.painter(), Rect{{tempo.right(), r.top()}, r.max}, s);
}

}  // namespace quova_app_views::transport
