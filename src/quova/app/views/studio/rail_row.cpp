/*
 * Paints the pieces of a part row and handles its mute and solo keys. The drawing functions read
 * the active palette at each call and keep nothing between frames, so a theme change shows at the
 * next draw. State lives in the shell: track_control_buttons reads the switches there, flips them
 * on a click and then notifies the audio side, while part_meter may lengthen the shell's meter
 * list. The debug helper can take the place of a card's or key's normal painting.
 */
#include "quova/app/views/studio/rail_row.h"

#include <cmath>

#include "quova/app/shell/track_controls.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/studio/part_rules.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/app/views/track_header/track_button.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_studio {
namespace {

namespace chrome = quova_app_support::chrome;
using quova_app_support::theme::DebugRegion;

constexpr std::size_t kCardBands = 12;
constexpr float kCardRadius = 4;
constexpr std::uint8_t kCardHighlight = 28;
constexpr float kDimming = 0.55f;
constexpr float kNameSize = 13;
constexpr float kKeyGlyphSize = 11;
constexpr std::string_view kMuteGlyph = "\uf162";
constexpr std::string_view kSoloGlyph = "\uf188";
// The channels are already scaled by the alpha of 82: the 36 stands for about 112 at full opacity.
// A new alpha therefore needs new channel values too.
constexpr gui::Color kIdleGrip = gui::Color::premultiplied(36, 40, 45, 82);
constexpr std::uint8_t kActiveGripAlpha = 170;

// One shadow layer: how far it reaches beyond the card on the sides, top and bottom, with its
// corner radius and its black alpha.
struct Shadow {
    float grow_x;
    float grow_top;
    float grow_bottom;
    std::uint8_t radius;
    std::uint8_t alpha;
};
// The layers go from tight and dark to wide and faint, and reach further down than up. The last
// one spreads 7 to the sides, 1 above and 13 below.
constexpr Shadow kShadows[] = {{1, 0, 2, 6, 42}, {3, 0, 6, 8, 24}, {7, 1, 13, 12, 12}};

// True means the region has been dealt with, and callers then skip their normal painting.
bool debug(gui::Painter& painter, const gui::Rect& r, DebugRegion region) {
    return chrome::debug_panel(painter, r, region);
}

}  // namespace

std::uint32_t dimmed_accent(std::uint32_t accent) {
    return chrome::mix_words(accent, quova_app_support::theme::active_palette().inset_fill, kDimming);
}

// Paints back to front: shadows, body, border, highlight, then the stripe on top. A row from 0 to
// 60 gives a card from 4.5 to 56.5, which leaves room around it for part of the shadows.
void draw_rail_row_chrome(gui::Painter& painter, const gui::Rect& row, std::uint32_t accent, std::size_t row_index,
                          bool dimmed) {
    const gui::Rect c = gui::Rect::ltrb(row.left() + 6, row.top() + 4.5f, row.right() - 6, row.bottom() - 3.5f);
    if (debug(painter, c, DebugRegion::Row)) {
        return;
    }
    const auto& pal = quova_app_support::theme::active_palette();
    for (const auto& s : kShadows) {
        painter.rect_filled(gui::Rect::ltrb(c.left() - s.grow_x, c.top() - s.grow_top, c.right() + s.grow_x,
                                            c.bottom() + s.grow_bottom),
                            gui::CornerRadius::same(s.radius), gui::Color::black_alpha(s.alpha));
    }
    // Even and odd rows differ in the top colour but share the bottom one, inset_fill, which is
    // also the colour dimmed_accent mixes toward.
    chrome::draw_vertical_gradient_rounded(painter, c, row_index % 2 == 0 ? pal.spare_33 : pal.panel_raised,
                                           pal.inset_fill, kCardBands, kCardRadius, kCardRadius);
    painter.rect_stroke(c, gui::CornerRadius::same(std::uint8_t(kCardRadius)),
                        gui::Stroke{1, gui::Color::hex(pal.lcd_edge)}, gui::StrokeKind::Inside);
    // The line starts and ends 4 in from the sides, equal to the card radius, which keeps it off
    // the rounded corners.
    painter.hline(c.left() + 4, c.right() - 4, c.top() + 1,
                  gui::Stroke{1, chrome::bevel_hilight_stroke(kCardHighlight)});
    painter.rect_filled(gui::Rect::ltrb(c.left(), c.top(), c.left() + 5, c.bottom()), gui::CornerRadius::same(2),
                        gui::Color::hex(dimmed ? dimmed_accent(accent) : accent));
}

void draw_track_name(gui::Ui& ui, const gui::Rect& rect, std::string_view name, gui::Color colour,
                     std::size_t row_index) {
    auto& painter = ui.painter();
    const gui::FontId font = quova_ui::fonts::ui_font(kNameSize);
    const auto galley = quova_app_views_track_header::elided_caption_galley(painter, name, font, colour, rect.width());
    if (galley && !name.empty()) {
        painter.galley(rect.left_top(), galley, colour);
    }
    // The hover area is registered even when no text was painted. The row index in the id
    // separates rows whose names are equal.
    const auto response = ui.interact(rect, ui.id().with(std::string_view("track_name")).with(std::uint64_t(row_index)),
                                      gui::Sense::hover());
    response.on_hover_text(name);
}

void draw_rail_meter(gui::Painter& painter, const gui::Rect& rect, const quova_app_shell::MeterChannel& meter) {
    const auto& pal = quova_app_support::theme::active_palette();
    // The well is one unit larger on each side and its border is stroked inside, so the border
    // takes up that margin and leaves the meter's own rectangle free: 100 by 6 gets a well of 102
    // by 8.
    const gui::Rect well = rect.expand(1);
    painter.rect_filled(well, gui::CornerRadius::same(2), gui::Color::hex(pal.track));
    painter.rect_stroke(well, gui::CornerRadius::same(2), gui::Stroke{1, gui::Color::hex(pal.rim)},
                        gui::StrokeKind::Inside);
    quova_ui::widgets::meter::paint_horizontal(painter, quova_app_support::ui_theme::active(), rect, meter);
}

void draw_resize_handle(gui::Painter& painter, const gui::Rect& rect, bool active) {
    const gui::Color colour =
        active ? chrome::word_alpha(quova_app_support::theme::active_palette().accent, kActiveGripAlpha) : kIdleGrip;
    // The half offset centres the one-unit line on a pixel row at scale 1 instead of straddling
    // two; a centre of 20.3 gives 20.5. The three dots use the same y, so they sit on the line.
    const float y = std::round(rect.center().y) + 0.5f;
    painter.hline(rect.left() + 18, rect.right() - 18, y, gui::Stroke{1, colour});
    for (const float dx : {-4.0f, 0.0f, 4.0f}) {
        painter.circle_filled({rect.center().x + dx, y}, 1.2f, colour);
    }
}

void track_control_buttons(gui::Ui& ui, const gui::Rect& mute_rect, const gui::Rect& solo_rect,
                           quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio, std::size_t part,
                           std::optional<quova_app_racks::RackId> running_rack_freeze) {
    const auto& pal = quova_app_support::theme::active_palette();
    bool mute = false;
    bool solo = false;
    // A part without an entry counts as neither muted nor soloed, and the first matching entry
    // decides.
    for (const auto& e : shell.track_controls) {
        if (e.part == part) {
            mute = e.controls.mute;
            solo = e.controls.solo;
            break;
        }
    }
    const auto lock = mute_solo_lock(shell, part, running_rack_freeze);
    // The rectangle is held by reference to the function's parameters, so a Key must not outlive
    // this call.
    struct Key {
        std::string_view id;
        const gui::Rect& rect;
        std::string_view glyph;
        bool on;
        std::uint32_t fill;
        void (*toggle)(quova_app_shell::ShellState&, std::size_t);
    };
    const Key keys[] = {{"mute", mute_rect, kMuteGlyph, mute, pal.orange, &quova_app_shell::toggle_track_mute},
                        {"solo", solo_rect, kSoloGlyph, solo, pal.yellow, &quova_app_shell::toggle_track_solo}};
    for (const auto& key : keys) {
        const gui::Id id = ui.id().with(key.id).with(std::uint64_t(part));
        // A locked key senses hover alone: it can still show the reason in *lock but takes no
        // click.
        const auto response = ui.interact(key.rect, id, lock ? gui::Sense::hover() : gui::Sense::click());
        auto& painter = ui.painter();
        if (lock) {
            response.on_hover_text_at_pointer(*lock);
        } else if (response.hovered()) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        // Debug drawing replaces the painting alone; the interaction above and the click handling
        // below still run.
        if (!debug(painter, key.rect, DebugRegion::Control)) {
            // The opacity is lowered on a copy of the painter, so the fading does not carry over
            // to the other key or to later drawing.
            auto faded = painter;
            if (lock) {
                faded.multiply_opacity(ui.visuals().disabled_alpha);
            }
            quova_app_views_track_header::draw_track_button(faded, key.rect,
                                                            {.glyph = key.glyph,
                                                             .snowflake = false,
                                                             .active = key.on,
                                                             .fill = key.fill,
                                                             .hovered = !lock && response.hovered(),
                                                             .glyph_size = kKeyGlyphSize});
        }
        // The toggle must come first, because the sending step passes on the switches held in the
        // shell. The key was painted with the value read at the top, so the new state shows at the
        // next draw.
        if (!lock && response.clicked()) {
            key.toggle(shell, part);
            send_part_switches(shell, audio, part);
        }
    }
}

quova_app_shell::MeterChannel part_meter(quova_app_shell::ShellState& shell, std::size_t part, bool per_part) {
    if (!per_part) {
        return quova_app_shell::kRestingMeter;
    }
    // Asking for part 4 of a list of 2 grows it to 5, with entries 2 to 4 resting. The meter is
    // returned by value, so a later resize cannot invalidate it.
    if (shell.part_meters.size() <= part) {
        shell.part_meters.resize(part + 1, quova_app_shell::kRestingMeter);
    }
    return shell.part_meters[part];
}

}  // namespace quova_app_views_studio
