/*
 * Fits a strip's route text into a narrow LCD and paints it. A RouteReadout brings its candidate
 * captions with widths measured beforehand, so choosing the layout is plain arithmetic that needs
 * no painter, and the draw step paints what the layout chose. Those widths have to come from the
 * font that the drawing uses, or a caption taken as fitting could overrun its room. Painting goes
 * from back to front: slab, fault frame, lamp, caption, not-equal mark with the alternative label,
 * fault mark.
 */
#include "quova/app/views/mixer/route_readout.h"

#include <algorithm>
#include <array>

#include "faderly/form.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_mixer {
namespace {

namespace palettes = quova_app_support::theme;

// Taken off the right of the text area on a faulty readout. The fault mark stands 4.5 past the
// text block and its dot has a radius of 0.95, so it ends at 5.45, inside these 6.
constexpr float kFaultReserve = 6;
constexpr float kTextInsetWithLamp = 15;
constexpr float kTextInset = 5;
constexpr float kRightInset = 5;
// The sum of two offsets in draw_route_readout: 4 from the caption to the mark and 8.5 from the
// mark to the alternative label. Change them together, or the label leaves its reserve.
constexpr float kFullMarkGap = 12.5f;
// The mark starts 4 after the caption and its bars end 6.5 further on, so 10.5 is used of these
// 11.
constexpr float kMarkOnly = 11;
constexpr float kLampInset = 8;

gui::FontId readout_font() {
    return quova_ui::fonts::ui_font(9);
}

float reserve_of(ReadoutMark mark, const RouteReadout& r) {
    switch (mark) {
        case ReadoutMark::Full:
            return r.alternative_width + kFullMarkGap;
        case ReadoutMark::MarkOnly:
            return kMarkOnly;
        case ReadoutMark::None:
            return 0;
    }
    return 0;
}

// A caption without a measured width counts as zero wide, since nothing forces the two lists to
// the same length.
float width_of(const RouteReadout& r, std::size_t i) {
    return i < r.caption_widths.size() ? r.caption_widths[i] : 0.0f;
}

// `m` is the mark's left edge and `cy` its middle. The slash runs from lower left to upper right,
// as y grows downwards.
void paint_not_equal(gui::Painter& p, float m, float cy, gui::Color ink) {
    const gui::Stroke s{1.2f, ink};
    p.line_segment({m + 0.5f, cy - 1.7f}, {m + 6.5f, cy - 1.7f}, s);
    p.line_segment({m + 0.5f, cy + 1.7f}, {m + 6.5f, cy + 1.7f}, s);
    p.line_segment({m + 1.8f, cy + 3.8f}, {m + 5.2f, cy - 3.8f}, s);
}

void paint_fault_mark(gui::Painter& p, float x, float cy, gui::Color ink) {
    p.line_segment({x, cy - 4.5f}, {x, cy + 1.2f}, gui::Stroke{1.5f, ink});
    p.circle_filled({x, cy + 3.6f}, 0.95f, ink);
}

}  // namespace

// The mark is the outer loop and the caption the inner one, so keeping the full alternative label
// outranks keeping a preferred caption. With captions 50 and 30 wide, an alternative of 22 and 62
// available, Full reserves 34.5 and leaves 27.5, so neither fits; MarkOnly then leaves 51 and the
// first caption wins. With an alternative of 15, Full leaves 34.5 and the second caption wins,
// although the first would fit beside the mark alone.
ReadoutLayout readout_layout(const RouteReadout& readout, float available) {
    static constexpr std::array kWithAlternative{ReadoutMark::Full, ReadoutMark::MarkOnly, ReadoutMark::None};
    static constexpr std::array kWithout{ReadoutMark::None};
    const std::span<const ReadoutMark> modes =
        readout.alternative ? std::span<const ReadoutMark>(kWithAlternative) : std::span<const ReadoutMark>(kWithout);
    for (ReadoutMark mark : modes) {
        const float reserve = reserve_of(mark, readout);
        for (std::size_t i = 0; i < readout.captions.size() && i < readout.caption_widths.size(); ++i) {
            if (readout.caption_widths[i] <= available - reserve) {
                return {mark, i, false, readout.caption_widths[i], reserve};
            }
        }
    }
    if (readout.captions.empty()) {
        return {};
    }
    // No measured caption fits even without a mark, so the alternative is dropped too. The last
    // caption, the least preferred, is cut to the available width, or to zero if its width is
    // absent.
    const std::size_t last = readout.captions.size() - 1;
    return {ReadoutMark::None, last, true, std::min(width_of(readout, last), available), 0};
}

RouteReadout master_readout(gui::Painter& p) {
    RouteReadout r;
    std::string caption(quova_app_support::i18n::tr("Stereo out"));
    // Measured before the string is moved into the list. The white serves this measurement only;
    // drawing lays the text out again in its own ink.
    r.caption_widths.push_back(p.layout_no_wrap(caption, readout_font(), gui::Color::white())->size().x);
    r.captions.push_back(std::move(caption));
    return r;
}

void draw_route_readout(gui::Painter& p, const gui::Rect& r, const RouteReadout& readout, bool hovered,
                        bool rerouting) {
    const palettes::Palette& pal = palettes::active_palette();
    const quova_ui::theme::Theme theme = quova_app_support::ui_theme::active();
    const faderly::form::DawTheme daw = quova_ui::daw::daw_theme(theme);
    p.add(faderly::form::lcd_slab_shape(daw, r, faderly::form::ControlState{.hovered = hovered}));
    const float cy = r.center().y;
    gui::Color ink = faderly::form::lcd_ink(daw);
    float fault = 0;
    if (readout.faulty) {
        p.rect_stroke(r, gui::CornerRadius::same(4), gui::Stroke{1.2f, gui::Color::hex(pal.danger)},
                      gui::StrokeKind::Inside);
        ink = gui::Color::hex(pal.danger);
        fault = kFaultReserve;
    }
    const float text_left = r.left() + (readout.lamp ? kTextInsetWithLamp : kTextInset);
    // A 72 wide readout with a lamp leaves 72 - 15 - 5 = 52 for text, or 46 when faulty. The clamp
    // keeps a very narrow rectangle from giving a negative width.
    const float available = std::max(r.right() - kRightInset - fault - text_left, 0.0f);
    const ReadoutLayout layout = readout_layout(readout, available);
    if (readout.lamp) {
        quova_app_views_track_header::paint_route_lamp_state(
            p, theme, readout.lamp_colour, {.halo = readout.halo, .dim = readout.dim, .rerouting = rerouting},
            {r.left() + kLampInset, cy});
    }
    // Caption and reserve are centred as one block: with 52 available, a caption of 30 and a
    // reserve of 11, it starts 5.5 into the text area. The clamp keeps the text from sliding left
    // over the lamp.
    const float x = text_left + std::max((available - (layout.width + layout.reserve)) / 2, 0.0f);
    if (layout.caption) {
        const std::string& caption = readout.captions[*layout.caption];
        const auto galley = layout.elided ? quova_app_views_track_header::elided_caption_galley(
                                                p, caption, readout_font(), ink, layout.width)
                                          : p.layout_no_wrap(caption, readout_font(), ink);
        p.galley({x, cy - galley->size().y / 2}, galley, ink);
    }
    if (layout.mark != ReadoutMark::None) {
        const float m = x + layout.width + 4;
        const gui::Color caution = gui::Color::hex(pal.orange);
        paint_not_equal(p, m, cy, caution);
        if (layout.mark == ReadoutMark::Full && readout.alternative) {
            const auto galley = p.layout_no_wrap(*readout.alternative, readout_font(), caution);
            p.galley({m + 8.5f, cy - galley->size().y / 2}, galley, caution);
        }
    }
    if (readout.faulty) {
        paint_fault_mark(p, x + layout.width + layout.reserve + 4.5f, cy, gui::Color::hex(pal.danger));
    }
}

}  // namespace quova_app_views_mixer
