/*
 * Fits a route's lamp, caption, target label and marks into a chip of limited width, then paints
 * the result. plan_route_chip is pure arithmetic on measured widths: it picks a caption step, lets
 * the optional pieces give way around it, and falls back to a layout without caption.
 * draw_route_chip asks for that plan and places each piece from it, so the widths reserved by the
 * planner and the offsets used by the painter have to stay in agreement. From left to right the
 * order is lamp, caption, separator, target label, alternative, fault mark and chevron.
 */
#include "quova/app/views/track_header/route_chip.h"

#include <algorithm>
#include <array>

#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/chrome.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views_track_header {
namespace {

constexpr float kLampSlot = 18;
constexpr float kNoLampSlot = 7;
constexpr float kLabelPad = 6;
constexpr float kAlternativeMark = 11;
constexpr float kAlternativePad = 12.5f;
constexpr float kFaultMark = 7;
constexpr float kChevron = 14;
constexpr float kNoChevron = 6;
constexpr float kMinCaptionRoom = 14;
// Prevents a longer caption from being cut down to little more than the shorter step that could be
// shown whole.
constexpr float kElisionRoom = 24;  ///< what an elided caption needs beyond the next step's width
constexpr float kCornerRadius = 4;
constexpr float kFontSize = 10;
// The route lamp's dimming and rings.
constexpr float kDimToBase = 0.62f;
constexpr float kReroutingToBase = 0.82f;
constexpr float kReroutingRing = 2.6f;
constexpr float kHaloRing = 5.8f;
constexpr std::uint8_t kHaloAlpha = 150;

// The planner trusts the widths in RouteMetrics, so they need to be measured at this font for the
// painted text to match its reserved space.
gui::FontId chip_font() {
    return quova_ui::fonts::ui_font(kFontSize);
}

struct Pieces {
    AlternativeForm alternative;
    bool fault;
    bool chevron;
};

float alternative_block(const RouteChipRoute& route, const RouteMetrics& m, AlternativeForm form) {
    if (!route.alternative_label || form == AlternativeForm::None) {
        return 0;
    }
    return form == AlternativeForm::Full ? kAlternativePad + m.alternative_width : kAlternativeMark;
}

// Everything from the separator to the right edge. A target 30 wide with only a chevron takes 30 +
// 6 + 14 = 50; without the chevron a margin of 6 remains, giving 42.
float reserved(const RouteChipRoute& route, const RouteMetrics& m, const Pieces& p) {
    return m.target_width + kLabelPad + alternative_block(route, m, p.alternative) +
           (p.fault && route.faulty ? kFaultMark : 0) + (p.chevron ? kChevron : kNoChevron);
}

// A step fits whole, or cut short if it is elidable and the next step leaves 24 to spare. With
// widths 100 and 50, a room of 80 elides the first step because 50 + 24 = 74, while a room of 70
// rejects it and the second is shown whole. An unmeasured width never counts as fitting.
bool step_fits(const RouteChipRoute& route, const RouteMetrics& m, std::size_t i, float room) {
    const auto width = i < m.step_widths.size() ? m.step_widths[i] : std::nullopt;
    if (width && *width <= room) {
        return true;
    }
    if (!route.ladder[i].elidable) {
        return false;
    }
    if (i + 1 >= route.ladder.size()) {
        return kElisionRoom <= room;
    }
    const auto next = i + 1 < m.step_widths.size() ? m.step_widths[i + 1] : std::nullopt;
    return next && *next + kElisionRoom <= room;
}

// The ladder is tried from its front, so earlier steps are preferred. Below the minimum room no
// step is considered, however narrow it is.
std::optional<std::size_t> first_fitting_step(const RouteChipRoute& route, const RouteMetrics& m, float room) {
    if (room < kMinCaptionRoom) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < route.ladder.size(); ++i) {
        if (step_fits(route, m, i, room)) {
            return i;
        }
    }
    return std::nullopt;
}

/// With a caption: the first set of pieces that leaves it room, whole or elided.
bool place_caption(RouteChipPlan& plan, const RouteChipRoute& route, const RouteMetrics& m, float width) {
    const auto full = route.alternative_label ? AlternativeForm::Full : AlternativeForm::None;
    const auto mark = route.alternative_label ? AlternativeForm::Mark : AlternativeForm::None;
    // The chevron goes first, then the alternative's text, then the fault mark. Without an
    // alternative both forms are None, so the third try repeats the second.
    const std::array<Pieces, 4> tries{
        {{full, true, true}, {full, true, false}, {mark, true, false}, {mark, false, false}}};
    const std::size_t step = *plan.caption;
    const auto measured = step < m.step_widths.size() ? m.step_widths[step] : std::nullopt;
    const float free = width - plan.lamp_slot - kLabelPad;
    for (const auto& pieces : tries) {
        const float room = free - reserved(route, m, pieces);
        const bool whole = measured && *measured <= room;
        // An elidable caption is cut as soon as it has the minimum room, before any further piece
        // is dropped. One that is not elidable moves on to the next try until it fits whole.
        if (whole || (room >= kMinCaptionRoom && route.ladder[step].elidable)) {
            plan.caption_elided = !whole;
            plan.alternative = pieces.alternative;
            plan.fault_mark = pieces.fault && route.faulty;
            plan.chevron = pieces.chevron;
            plan.separator = width - reserved(route, m, pieces);
            return true;
        }
    }
    return false;
}

/// Without a caption: drop the chevron, then the alternative's text, the lamp, the alternative and the fault
/// mark until the rest fits; the target label alone stays whatever the width.
void place_without_caption(RouteChipPlan& plan, const RouteChipRoute& route, const RouteMetrics& m, float width) {
    const auto full = route.alternative_label ? AlternativeForm::Full : AlternativeForm::None;
    const auto mark = route.alternative_label ? AlternativeForm::Mark : AlternativeForm::None;
    struct Try {
        bool lamp;
        Pieces pieces;
    };
    const std::array<Try, 5> tries{{{true, {full, true, true}},
                                    {true, {full, true, false}},
                                    {true, {mark, true, false}},
                                    {false, {mark, true, false}},
                                    {false, {AlternativeForm::None, true, false}}}};
    for (const auto& t : tries) {
        const float slot = t.lamp && route.shows_lamp ? kLampSlot : kNoLampSlot;
        // The reserved width includes the pad after the separator, which does not exist here, so
        // it is taken off again. With a lamp, a target of 30 and a fault, 18 + 57 - 6 = 69 is
        // needed with the chevron and 61 without it.
        if (slot + reserved(route, m, t.pieces) - kLabelPad <= width) {
            plan.lamp = t.lamp && route.shows_lamp;
            plan.lamp_slot = slot;
            plan.alternative = t.pieces.alternative;
            plan.fault_mark = t.pieces.fault && route.faulty;
            plan.chevron = t.pieces.chevron;
            return;
        }
    }
    plan.lamp = false;
    plan.lamp_slot = kNoLampSlot;
    plan.alternative = AlternativeForm::None;
    plan.fault_mark = false;
    plan.chevron = false;
}

}  // namespace

RouteChipPlan plan_route_chip(const RouteChipRoute& route, const RouteMetrics& metrics, float width,
                              float caption_budget) {
    RouteChipPlan plan;
    plan.lamp = route.shows_lamp;
    plan.lamp_slot = route.shows_lamp ? kLampSlot : kNoLampSlot;
    // The budget limits which caption step is chosen, while the placing afterwards works with the
    // full chip width. The alternative and the fault mark are not counted yet; place_caption makes
    // room for them.
    const float room =
        std::min(caption_budget, width) - plan.lamp_slot - kLabelPad - (metrics.target_width + kLabelPad);
    // With width and budget 160, a lamp and a target of 30, the room is 160 - 18 - 6 - 36 = 100. A
    // single caption of 90 that cannot be elided fails at 86 beside the chevron and fits at 94
    // without it, which puts the separator at 118.
    plan.caption = first_fitting_step(route, metrics, room - kChevron);
    if (!plan.caption) {
        plan.caption = first_fitting_step(route, metrics, room - kNoChevron);
    }
    if (plan.caption && place_caption(plan, route, metrics, width)) {
        return plan;
    }
    // A step may have been chosen and still found no place, so the caption is cleared before the
    // layout without one is made.
    plan.caption.reset();
    plan.caption_elided = false;
    place_without_caption(plan, route, metrics, width);
    return plan;
}

void paint_route_lamp_state(gui::Painter& painter, const quova_ui::theme::Theme& theme, std::uint32_t colour,
                            RouteLampState state, gui::Vec2 centre) {
    namespace chrome = quova_app_support::chrome;
    const std::uint32_t base = quova_app_support::theme::active_palette().inset_fill;
    const std::uint32_t shown = state.dim ? chrome::mix_words(colour, base, kDimToBase) : colour;
    // While rerouting, the centre fades almost into the base and the ring carries the colour,
    // dimmed if that is also set. The halo is independent of both and uses the undimmed colour.
    if (state.rerouting) {
        quova_ui::widgets::form_parts::paint_color_lamp(
            painter, theme, gui::Color::hex(chrome::mix_words(colour, base, kReroutingToBase)), centre.x, centre.y);
        painter.circle_stroke(centre, kReroutingRing, gui::Stroke{1.3f, gui::Color::hex(shown)});
    } else {
        quova_ui::widgets::form_parts::paint_color_lamp(painter, theme, gui::Color::hex(shown), centre.x, centre.y);
    }
    if (state.halo) {
        painter.circle_stroke(centre, kHaloRing, gui::Stroke{0.9f, chrome::word_alpha(colour, kHaloAlpha)});
    }
}

std::shared_ptr<const gui::TextLayout> elided_caption_galley(gui::Painter& painter, std::string_view text,
                                                             const gui::FontId& font, gui::Color colour,
                                                             float max_width) {
    return faderly::form::truncated_galley(painter, text, font, colour, max_width);
}

void draw_route_chip(gui::Painter& painter, const gui::Rect& chip, const RouteChipRoute& route,
                     const RouteMetrics& metrics, gui::Color text, faderly::form::ControlState well,
                     float caption_budget) {
    const auto& pal = quova_app_support::theme::active_palette();
    const auto theme = quova_app_support::ui_theme::active();
    const float left = chip.left();
    const float right = chip.right();
    const float cy = chip.center().y;
    // The well is the background and has to come before everything else painted on the chip.
    painter.add(faderly::form::well_shape(quova_ui::daw::daw_theme(theme), chip, well, kCornerRadius));
    const gui::Color danger = gui::Color::hex(pal.danger);
    const gui::Color caution = gui::Color::hex(pal.orange);
    if (route.faulty) {
        painter.rect_stroke(chip, gui::CornerRadius::same(std::uint8_t(kCornerRadius)), gui::Stroke{1.2f, danger});
    }
    const RouteChipPlan plan = plan_route_chip(route, metrics, chip.width(), caption_budget);
    if (plan.lamp) {
        paint_route_lamp_state(painter, theme, route.lamp_colour,
                               {route.lamp_halo, route.lamp_dim, route.bank_rerouting}, {left + 9, cy});
    }
    float label_x = left + plan.lamp_slot;
    if (plan.caption) {
        const float separator = left + plan.separator;
        const auto& step = route.ladder[*plan.caption];
        const auto galley = plan.caption_elided
                                ? elided_caption_galley(painter, step.text, chip_font(), text,
                                                        std::max(separator - 6 - left - plan.lamp_slot, 0.0f))
                                : painter.layout_no_wrap(step.text, chip_font(), text);
        painter.galley({left + plan.lamp_slot, cy - galley->size().y / 2}, galley, text);
        quova_ui::widgets::form_parts::etched_vline(painter, theme, chip.top() + 4, chip.bottom() - 4, separator);
        label_x = separator + kLabelPad;
    }
    painter.text({label_x, cy}, gui::Align2::LeftCenter, route.target_label, chip_font(), route.faulty ? danger : text);
    const float label_end = label_x + metrics.target_width;
    // The sign ends 10.5 after the label, within the 11 reserved for the mark alone. The full text
    // begins at 4 + 8.5 = 12.5, which is kAlternativePad; changing one of these numbers requires
    // changing the other.
    if (plan.alternative != AlternativeForm::None) {
        // A not-equal sign: the part is heard elsewhere than it asks.
        const float m = label_end + 4;
        const gui::Stroke mark{1.2f, caution};
        painter.line_segment({m + 0.5f, cy - 1.7f}, {m + 6.5f, cy - 1.7f}, mark);
        painter.line_segment({m + 0.5f, cy + 1.7f}, {m + 6.5f, cy + 1.7f}, mark);
        painter.line_segment({m + 1.8f, cy + 3.8f}, {m + 5.2f, cy - 3.8f}, mark);
        if (plan.alternative == AlternativeForm::Full) {
            painter.text({m + 8.5f, cy}, gui::Align2::LeftCenter, *route.alternative_label, chip_font(), caution);
        }
    }
    if (plan.fault_mark) {
        // Uses the alternative form from the plan, so the mark moves left when the text was
        // reduced to the sign or dropped.
        const float x = label_end + alternative_block(route, metrics, plan.alternative) + 5.5f;
        painter.line_segment({x, cy - 4.5f}, {x, cy + 1.2f}, gui::Stroke{1.5f, danger});
        painter.circle_filled({x, cy + 3.6f}, 0.95f, danger);
    }
    if (plan.chevron) {
        // Anchored to the right edge and not to the preceding pieces, so it keeps its place
        // whatever the label's width.
        faderly::form::paint_chevron(painter, quova_ui::chrome::translucent(text, 204), true, {right - 8, cy + 0.5f},
                                     3);
    }
}

}  // namespace quova_app_views_track_header
