/*
 * Draws the cards that go with the assistant's state: the teacher's review, the panel for a change
 * applied to the source, and the line for a failed apply. `transcript_cards` is the entry point;
 * it reads `VovidarState` and passes one `AssistantRequests` down through the sections to their
 * buttons. A click here changes neither the score nor the source: it sets a field in that object,
 * which the caller has to act on. Apart from the open or closed state of the notes, kept in the
 * gui context under an id, the cards are rebuilt from the state on each call.
 */
#include "quova/app/views/chat/transcript_cards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/number_text.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "gui/frame.h"
#include "gui/widgets.h"
#include "quova/app/assistant/outcome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/views/chat/chat_text.h"
#include "quova/app/views/chat/pane_buttons.h"
#include "quova/app/views/chat/reasoning_text.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_chat {

namespace {

namespace vov = quova_app_assistant;
namespace theme = quova_app_support::theme;
using quova_ui::chrome::mix;
namespace i18n = quova_app_support::i18n;
namespace teacher = quova_llm::teacher;
using gui::Color;

constexpr float kHoverSeconds = 0.12f;
constexpr std::size_t kDiffLines = 8;
constexpr float kKeepWidth = 64;
constexpr float kRollBackWidth = 84;
constexpr float kDotRadius = 3.5f;

// Substrings to look for in a lowercased severity, so they have to be lower case themselves: "err"
// finds "Error" and "warn" finds "WARNING". `severity_color` tests the same four words on its own;
// a word added only here would list an observation as an issue but leave its dot violet.
constexpr std::string_view kIssueWords[] = {"err", "crit", "warn", "caut"};
/// Tried in this order, so "measures" keeps its final "s" and is no anchor.
constexpr std::string_view kMeasurePrefixes[] = {"measure", "mm", "m"};

Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

using quova_ui::fonts::ui_font;

void label(gui::Ui& ui, std::string_view text, float size, Color color) {
    ui.add(gui::Label(text).font(ui_font(size)).color(color).wrap().selectable(false));
}

/// The severity's colour: red for errors, amber for warnings, the assistant's violet for the rest.
Color severity_color(std::string_view severity) {
    const auto& p = theme::active_palette();
    const std::string lower = base::ascii_lowercase(severity);
    // Errors are tested before warnings, so a severity that holds words of both kinds gets the
    // danger colour.
    if (lower.contains("err") || lower.contains("crit")) {
        return col(p.danger);
    }
    if (lower.contains("warn") || lower.contains("caut")) {
        return col(p.warn);
    }
    return col(p.violet);
}

gui::Frame inset_card() {
    const auto& p = theme::active_palette();
    return gui::Frame::none()
        .with_fill(col(p.inset_fill))
        .with_stroke({1, col(p.border)})
        .with_corner_radius(gui::CornerRadius::same(5))
        .with_inner_margin(gui::Margin{12, 12, 9, 9})
        .with_outer_margin(gui::Margin{6, 6, 0, 0});
}

gui::Frame raised_card() {
    const auto& p = theme::active_palette();
    return gui::Frame::none()
        .with_fill(col(p.card_fill))
        .with_stroke({1, col(p.border)})
        .with_corner_radius(gui::CornerRadius::same(6))
        .with_inner_margin(gui::Margin{12, 12, 9, 9})
        .with_outer_margin(gui::Margin{6, 6, 0, 0});
}

/// "Show in score" under a card whose anchor names a measure.
void show_in_score(gui::Ui& ui, const std::optional<std::string>& anchor, vov::AssistantRequests& requests) {
    // No anchor, or one that names no measure, draws nothing at all, not even the space above the
    // button.
    if (!anchor) {
        return;
    }
    const auto measure = parse_measure_anchor(*anchor);
    if (!measure) {
        return;
    }
    ui.add_space(2);
    if (ghost_button(ui, i18n::tr("Show in score")).clicked()) {
        // `measure` counts from zero, as `parse_measure_anchor` returns it: a card anchored at "m.
        // 12" requests 11.
        requests.reveal_measure = measure;
    }
}

/// The fix's sparkle: an upright and a lying diamond crossing at the centre of a 14-point slot.
void paint_fix_mark(gui::Ui& ui, Color color) {
    // Half-lengths from the centre: the long axis spans 11 points and so leaves 1.5 free at each
    // end of the 14-point slot.
    constexpr float kLong = 5.5f;
    constexpr float kWide = 1.87f;
    gui::Rect cell;
    ui.allocate_exact_size({14, 14}, gui::Sense::hover(), &cell);
    const auto c = cell.center();
    auto& painter = ui.painter();
    painter.add(gui::shape::Path{
        {{c.x, c.y - kLong}, {c.x + kWide, c.y}, {c.x, c.y + kLong}, {c.x - kWide, c.y}}, true, color, {}});
    painter.add(gui::shape::Path{
        {{c.x - kLong, c.y}, {c.x, c.y - kWide}, {c.x + kLong, c.y}, {c.x, c.y + kWide}}, true, color, {}});
}

// The summary comes first, then the issues in full, then the notes behind a disclosure that starts
// closed, then the fixes. A group with no members draws no caption either; the summary row is
// drawn whatever its text.
void teacher_section(gui::Ui& ui, const teacher::TeacherResponse& response, vov::AssistantRequests& requests) {
    const auto& p = theme::active_palette();
    observation_row(ui, "summary", response.summary, col(p.text_muted));
    // The groups point into `response.observations`, which stays untouched while they are in use.
    // Within each group the observations keep the order they have in the response.
    std::vector<const teacher::TeacherObservation*> issues;
    std::vector<const teacher::TeacherObservation*> notes;
    for (const auto& observation : response.observations) {
        (observation_is_issue(observation.severity) ? issues : notes).push_back(&observation);
    }
    if (!issues.empty()) {
        section_caption(ui, i18n::tr_fmt("Observations ({})", {std::to_string(issues.size())}));
        for (const auto* observation : issues) {
            observation_card(ui, *observation, requests);
        }
    }
    // The emptiness test has to come first: `disclosure_caption` draws as well as answers, so
    // calling it without notes would leave a "Notes (0)" caption behind.
    if (!notes.empty() && disclosure_caption(ui, i18n::tr_fmt("Notes ({})", {std::to_string(notes.size())}),
                                             ui.id().with("vovidar_teacher_notes"))) {
        for (const auto* observation : notes) {
            observation_card(ui, *observation, requests);
        }
    }
    if (!response.actions.empty()) {
        section_caption(ui, i18n::tr_fmt("Suggested Fixes ({})", {std::to_string(response.actions.size())}));
        for (std::size_t i = 0; i < response.actions.size(); ++i) {
            raised_card().show(ui, [&](gui::Ui& card) {
                card.set_min_width(card.available_width());
                suggested_fix_card(card, i, response.actions[i], requests);
            });
            ui.add_space(4);
        }
    }
}

/// Still the current source: the revision it became and its text, byte for byte.
bool still_current(const vov::AppliedSourceChange& applied, const CardsContext& context) {
    // The revision is compared first, so the full text is compared only when the numbers agree.
    // Without a source text in the context the answer is false, which keeps roll back disabled.
    return context.source_revision == applied.revision && context.source_text &&
           *context.source_text == applied.applied_source;
}

void applied_panel(gui::Ui& ui, const vov::AppliedSourceChange& applied, const CardsContext& context,
                   vov::AssistantRequests& requests) {
    const auto& p = theme::active_palette();
    ui.add_space(8);
    observation_row(ui, "applied to source", applied.summary, col(p.warn));
    const std::string diff = vov::diff_preview(applied.previous_source, applied.applied_source, kDiffLines);
    gui::Frame::none().with_inner_margin(gui::Margin{12, 12, 0, 0}).show(ui, [&](gui::Ui& lines) {
        // `rest` and `line` are views into `diff`, which has to outlive this loop.
        std::string_view rest = diff;
        while (!rest.empty()) {
            const std::size_t feed = rest.find('\n');
            // Without a line feed `feed` is npos and `substr` takes all that is left, so a last
            // line with no line feed is still shown. A final line feed adds no empty row:
            // "+a\n-b\n" gives two labels. An empty diff gives none.
            const std::string_view line = rest.substr(0, feed);
            rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
            const Color color = line.starts_with('+')   ? col(p.green)
                                : line.starts_with('-') ? col(p.danger)
                                                        : col(p.text_muted);
            lines.add(gui::Label(line).font(gui::FontId::monospace(11.5f)).color(color).truncate().selectable(false));
        }
    });
    ui.add_space(4);
    gui::Frame::none().with_inner_margin(gui::Margin{6, 6, 0, 0}).show(ui, [&](gui::Ui& frame) {
        frame.horizontal([&](gui::Ui& row) {
            if (accent_button(row, i18n::tr("Keep"), col(p.accent), col(p.tint_blue), true, kKeepWidth).clicked()) {
                requests.keep_applied_change = true;
            }
            const bool available = still_current(applied, context);
            // Roll back needs both an unchanged source and a stopped transport. The hover text
            // below explains just the first case; during playback the button is disabled without
            // it.
            auto roll_back = accent_button(row, i18n::tr("Roll back"), col(p.accent), col(p.tint_blue),
                                           available && !context.transport_playing, kRollBackWidth);
            if (!available) {
                roll_back.on_disabled_hover_text(i18n::tr(
                    "The source changed since this was applied — roll back is off so it can't overwrite your edits"));
            } else if (roll_back.clicked() && !context.transport_playing) {
                requests.roll_back_applied_change = true;
            }
        });
    });
    ui.add_space(4);
}

}  // namespace

// Decides whether an observation is listed openly or goes under the notes. Case does not matter
// and a part of a word is enough; an empty severity, or one such as "info", counts as a note.
bool observation_is_issue(std::string_view severity) {
    const std::string lower = base::ascii_lowercase(severity);
    return std::ranges::any_of(kIssueWords, [&](std::string_view word) { return lower.contains(word); });
}

// Turns an anchor into a zero-based measure index. " Measure 12 " is trimmed and lowercased, loses
// "measure" and the space, and gives 11; "mm. 5-8" gives 4, the start of its range.
std::optional<std::size_t> parse_measure_anchor(std::string_view anchor) {
    const std::string lower = base::ascii_lowercase(base::trim(anchor));
    // `rest` is a view into `lower`, so the lowercased copy has to stay alive until the number is
    // parsed.
    std::string_view rest = lower;
    if (rest.empty()) {
        return std::nullopt;
    }
    // The first match wins, so longer prefixes must stand before shorter ones: with "m" first,
    // "mm. 5" would be left as "m. 5" and yield no digits.
    const auto prefix = std::ranges::find_if(kMeasurePrefixes, [&](std::string_view p) { return rest.starts_with(p); });
    if (prefix == std::end(kMeasurePrefixes)) {
        return std::nullopt;
    }
    rest.remove_prefix(prefix->size());
    while (!rest.empty() && (rest.front() == '.' || rest.front() == ' ')) {
        rest.remove_prefix(1);
    }
    // Counts just the leading digits, so whatever follows the number is ignored. "movement 2"
    // matches the prefix "m" but continues with "ovement", which leaves no digits to parse.
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    const auto number = base::parse_integer<std::uint64_t>(rest.substr(0, digits));
    // Zero is refused before the subtraction, since 0 - 1 would wrap round to the largest 64-bit
    // value. The last test matters where `std::size_t` is narrower than 64 bits and the cast would
    // cut the number.
    if (!number || *number == 0 || *number - 1 > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*number - 1);
}

// A caption that opens and closes what the caller draws beneath it. The result already includes a
// click made in this call, so the caller can show or hide the contents at once. `id` has to stay
// the same between frames, or the stored state is not found and the section falls back to closed.
bool disclosure_caption(gui::Ui& ui, std::string_view caption, gui::Id id) {
    const auto& p = theme::active_palette();
    bool open = disclosure_state(ui.ctx(), id).value_or(false);
    ui.add_space(8);
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        auto& painter = row.painter();
        const auto layout = painter.layout_no_wrap(base::to_uppercase(caption), ui_font(10), col(p.text_muted));
        gui::Rect rect;
        // The 10 extra points hold the triangle at the left, and the text is painted from that
        // offset. The height is at least 12 points, so a small font still leaves a target to
        // click.
        auto response = row.allocate_exact_size({layout->size().x + 10, std::max(layout->size().y, 12.0f)},
                                                gui::Sense::click(), &rect);
        response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, std::string(caption)));
        const bool reduced = quova_app_support::ui_settings::REDUCED_MOTION.load(std::memory_order_relaxed);
        // The hover value runs from 0 to 1 and blends the muted colour into the secondary one;
        // with reduced motion it jumps there without the animation.
        const float hover = response.hovered() ? 1.0f : 0.0f;
        const float t = std::clamp(
            reduced ? hover : row.ctx().animate_value_with_time(response.id.with("hover"), hover, kHoverSeconds), 0.0f,
            1.0f);
        const Color color = mix(col(p.text_muted), col(p.text_secondary), t);
        const float x = rect.left() + 3.5f;
        const float y = rect.center().y;
        // Points down when open and right when closed. It is painted before the click is handled,
        // so after a click it turns on the next frame.
        std::vector<gui::Vec2> corners = open ? std::vector<gui::Vec2>{{x - 3, y - 2}, {x + 3, y - 2}, {x, y + 2.5f}}
                                              : std::vector<gui::Vec2>{{x - 2, y - 3}, {x + 2.5f, y}, {x - 2, y + 3}};
        painter.add(gui::shape::Path{std::move(corners), true, color, {}});
        // The galley was laid out in the muted colour to get its size; the override repaints it in
        // the blended colour, matching the triangle.
        painter.galley_with_override_text_color({rect.left() + 10, y - layout->size().y / 2}, layout, color);
        if (response.hovered()) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        if (response.clicked()) {
            open = !open;
            set_disclosure_state(row.ctx(), id, open);
        }
    });
    ui.add_space(2);
    return open;
}

// The fixed counterpart of `disclosure_caption`, with the same indent, font size and spacing above
// and below; change them together so that the captions keep lining up.
void section_caption(gui::Ui& ui, std::string_view caption) {
    const auto& p = theme::active_palette();
    ui.add_space(8);
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        row.add(gui::Label(base::to_uppercase(caption)).font(ui_font(10)).color(col(p.text_muted)).selectable(false));
    });
    ui.add_space(2);
}

// Label and text share one wrapping row, so a long text continues below its label inside the same
// card.
void observation_row(gui::Ui& ui, std::string_view word, std::string_view text, Color label_color) {
    const auto& p = theme::active_palette();
    inset_card().show(ui, [&](gui::Ui& card) {
        card.horizontal_wrapped([&](gui::Ui& row) {
            row.add(gui::Label(word).color(label_color).selectable(false));
            row.add(gui::Label(text).font(ui_font(12)).color(col(p.text)).wrap().selectable(false));
        });
    });
    ui.add_space(4);
}

void observation_card(gui::Ui& ui, const teacher::TeacherObservation& observation, vov::AssistantRequests& requests) {
    const auto& p = theme::active_palette();
    const Color color = severity_color(observation.severity);
    const bool tagged = !observation.tags.empty();
    // The first tag becomes the title and the others form the line under the message, so no tag is
    // shown twice. Tags "rhythm", "meter", "tempo" give the title from "rhythm" and the line
    // "meter · tempo". Without tags the severity is the title.
    const std::string title = title_case(tagged ? observation.tags.front() : observation.severity);
    std::string tag_line;
    for (std::size_t i = 1; i < observation.tags.size(); ++i) {
        tag_line += (i > 1 ? " · " : "") + observation.tags[i];
    }
    raised_card().show(ui, [&](gui::Ui& card) {
        // Cards of one review line up, however short their text.
        card.set_min_width(card.available_width());
        card.horizontal([&](gui::Ui& row) {
            gui::Rect slot;
            row.allocate_exact_size({10, 14}, gui::Sense::hover(), &slot);
            row.painter().circle_filled(slot.center(), kDotRadius, color);
            row.add(gui::Label(title).font(ui_font(12.5f)).color(col(p.text)).strong().selectable(false));
            if (observation.location) {
                row.add(gui::Label(*observation.location)
                            .font(gui::FontId::proportional(10))
                            .color(col(p.text_muted))
                            .selectable(false));
            }
        });
        label(card, observation.message, 12, col(p.text));
        if (!tag_line.empty()) {
            card.add(gui::Label(tag_line)
                         .font(gui::FontId::proportional(10))
                         .color(col(p.text_secondary))
                         .wrap()
                         .selectable(false));
        }
        // The location is shown above as written, even when it names no measure; the button
        // appears just for those that parse.
        show_in_score(card, observation.location, requests);
    });
    ui.add_space(4);
}

// Draws only the contents; the frame around them comes from the caller. `index` counts from zero
// and is shown from one, so the first fix reads "FIX 1".
void suggested_fix_card(gui::Ui& ui, std::size_t index, const teacher::TeacherAction& fix,
                        vov::AssistantRequests& requests) {
    const auto& p = theme::active_palette();
    ui.horizontal([&](gui::Ui& row) {
        paint_fix_mark(row, col(p.violet));
        row.add(gui::Label(i18n::tr_fmt("FIX {}", {std::to_string(index + 1)}))
                    .font(ui_font(10))
                    .color(col(p.violet))
                    .selectable(false));
        row.add(gui::Label(fix.title).font(ui_font(12.5f)).color(col(p.text)).wrap().selectable(false));
    });
    label(ui, fix.detail, 12, col(p.text_secondary));
    show_in_score(ui, fix.location, requests);
}

// The two parts are independent: an applied change keeps its panel when there is no review, and
// with neither nothing is drawn.
void transcript_cards(gui::Ui& ui, const vov::VovidarState& state, const CardsContext& context,
                      vov::AssistantRequests& requests) {
    if (state.teacher) {
        teacher_section(ui, *state.teacher, requests);
    }
    if (state.applied) {
        applied_panel(ui, *state.applied, context, requests);
    }
}

// Not called by `transcript_cards`, so the caller decides where the error stands. Without an error
// it takes no space.
void apply_error_line(gui::Ui& ui, const vov::VovidarState& state) {
    if (state.last_apply_error) {
        ui.add(gui::Label(*state.last_apply_error).color(col(theme::active_palette().danger)).wrap());
    }
}

}  // namespace quova_app_views_chat
