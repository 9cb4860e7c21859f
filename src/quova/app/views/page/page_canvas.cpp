/*
 * Draws the score pane for one frame from a snapshot of the engrave view and the pan offsets held
 * in the shell. draw_page_canvas sizes the page with page_zoom, lets pan update the offsets from
 * wheel and drag, then paints from back to front: gradient, page or status, refusal, reveal glow.
 * The offsets are shared state: pan writes them for the user, draw_cursor writes them to follow
 * playback, and draw_page reads them to place the paper. page_user_scrolled decides between the
 * two writers, because once it is set the cursor no longer moves the page.
 */
#include "quova/app/views/page/page_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "gui/text/fonts.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_page {
namespace {

constexpr float kPageBaseWidth = 1000.0f;  // points at zoom 1
constexpr float kFitMargin = 48.0f;        // both sides together
constexpr float kMinZoom = 0.25f;
constexpr float kMaxZoom = 4.0f;
constexpr float kNoPageAspect = 1.414f;
// Floor for the aspect ratio, which keeps the height in page_zoom's division above zero.
constexpr float kMinAspect = 0.1f;
constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
constexpr std::size_t kGradientBands = 24;
constexpr float kRevealInset = 6.0f;
constexpr float kRevealRadius = 4.0f;
constexpr gui::Vec2 kNoticeInset{18.0f, 16.0f};  // from the pane's top left
constexpr float kRefusalBand = 40.0f;            // the strip a refused file's sentence is written on

/// The canvas's own colours, per palette in palette order.
struct CanvasColours {
    std::uint32_t background_top;
    std::uint32_t background_bottom;
    std::uint32_t paper;
    std::uint32_t border;
    std::uint32_t warning;
    std::uint32_t muted;
    std::uint32_t glow;
};
// The row order has to match the values of ACTIVE_PALETTE, since colours() indexes this table
// directly.
constexpr std::array<CanvasColours, 5> kCanvasColours{{
    {0x121820, 0x05080D, 0xFFF7E8, 0xD0C3B1, 0xFF6B7A, 0x8793A6, 0xA78BFA},  // Studio Dark
    {0x171717, 0x080808, 0xFFF7E8, 0xD0C3B1, 0xFF6B7A, 0x929292, 0xA78BFA},  // Graphite
    {0x0A1322, 0x030611, 0xFFF7E8, 0xD0C3B1, 0xFF7D8C, 0x95A7CC, 0xBB9FFF},  // Midnight
    {0xDDE7ED, 0xD2DEE6, 0xFFFFFF, 0x6E8291, 0xC0233A, 0x2F3C46, 0x6B39D1},  // Zezizu
    {0xD4D6D8, 0xBCBEC0, 0xFFFFFF, 0x909294, 0xC0233A, 0x3B3D3F, 0x6B39D1},  // Platinum
}};

const CanvasColours& colours() {
    const auto index = quova_app_support::theme::ACTIVE_PALETTE.load();
    // An index past the table falls back to the last row: with five rows, 7 becomes 4.
    return kCanvasColours[std::min<std::size_t>(index, kCanvasColours.size() - 1)];
}

// Has to run before std::clamp, which hands a NaN straight through.
float finite_or(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

using quova_ui::fonts::ui_font;

std::string tr(std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(quova_app_support::i18n::active_is_spanish(), text));
}

void fill_gradient(gui::Painter& painter, const gui::Rect& r, gui::Color top, gui::Color bottom) {
    const float band = r.height() / float(kGradientBands);
    for (std::size_t i = 0; i < kGradientBands; ++i) {
        // Dividing by the band count less one makes the first band exactly top and the last
        // exactly bottom. Band 12 of 24 has t = 12/23, so a channel going from 18 to 5 gives about
        // 11.2 and is rounded to 11.
        const float t = kGradientBands > 1 ? float(i) / float(kGradientBands - 1) : 0.0f;
        auto mix = [t](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::lround(a + (b - a) * t)); };
        const gui::Color c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
        const gui::Rect strip({r.left(), r.top() + band * float(i)}, {r.max.x, r.top() + band * float(i + 1)});
        painter.rect_filled(strip, gui::CornerRadius{}, c);
    }
}

/// Stores a pan offset that moved by more than the float epsilon, marking the shell changed.
void store_offset(quova_app_shell::ShellState& shell, float& field, float value) {
    value = finite_or(value, 0.0f);
    if (std::fabs(value - field) > kEpsilon) {
        field = value;
        shell.changed = true;
    }
}

// Applies wheel and drag to the shell's offsets. Vertical pan runs from 0 to the part of the page
// that overhangs the pane, so a page that fits cannot be scrolled.
void pan(gui::Ui& ui, quova_app_shell::ShellState& shell, const gui::Rect& r, gui::Vec2 page) {
    const float max_y = std::max(page.y - r.height(), 0.0f);
    const auto& input = ui.input();
    const float dy = input.raw_scroll_delta.y;
    if (input.hover_pos() && r.contains(*input.hover_pos()) && std::fabs(dy) > kEpsilon) {
        // A page 1414 high in a pane of 800 gives max_y 614; at offset 600, a wheel delta of -50
        // asks for 650 and stops at 614.
        store_offset(shell, shell.page_pan_y, std::clamp(finite_or(shell.page_pan_y - dy, 0.0f), 0.0f, max_y));
        // Set even when the offset was already at its limit, so any wheel turn over the pane stops
        // playback from moving the page.
        shell.page_user_scrolled = true;
    }
    auto response = ui.interact(r, ui.make_persistent_id(std::string_view("page_pan")), gui::Sense::drag());
    if (response.dragged()) {
        const auto delta = response.drag_delta();
        // The page is centred across, so its horizontal pan is symmetric: a page 1200 wide in a
        // pane of 1000 may move 100 either way.
        const float m = std::max((page.x - r.width()) / 2.0f, 0.0f);
        const float before_x = shell.page_pan_x;
        const float before_y = shell.page_pan_y;
        store_offset(shell, shell.page_pan_x, std::clamp(shell.page_pan_x - delta.x, -m, m));
        store_offset(shell, shell.page_pan_y, std::clamp(shell.page_pan_y - delta.y, 0.0f, max_y));
        // A drag step of half a point or less still moves the page, but does not count as the user
        // taking over from the playback cursor.
        if (std::fabs(shell.page_pan_x - before_x) > 0.5f || std::fabs(shell.page_pan_y - before_y) > 0.5f) {
            shell.page_user_scrolled = true;
        }
        ui.ctx().set_cursor_icon(gui::CursorIcon::Grabbing);
    }
}

void draw_status(gui::Ui& ui, const gui::Rect& r, const PageCanvasState& state) {
    const auto& c = colours();
    auto& painter = ui.painter();
    // An error takes precedence over work in flight, so the spinner is never shown for a failed
    // score.
    if (state.in_flight && !state.has_error) {
        const std::string text = tr("Engraving score…");
        const auto font = ui_font(14);
        const float text_width = painter.layout_no_wrap(text, font, gui::Color::hex(c.muted))->size().x;
        const float spinner = 20.0f;
        const float gap = 10.0f;
        // Spinner, gap and text are centred as one group: with text 120 wide the group is 150, and
        // starts 75 left of the centre.
        const float left = r.center().x - (spinner + gap + text_width) / 2.0f;
        const gui::Vec2 centre{left + spinner / 2.0f, r.center().y};
        const float turn = float(ui.input().time) * 6.0f;
        const gui::Vec2 from{centre.x + std::cos(turn) * 8.0f, centre.y + std::sin(turn) * 8.0f};
        painter.circle_stroke(centre, 8.0f, gui::Stroke{2.0f, gui::Color::hex(c.muted).gamma_multiply(0.35f)});
        painter.line_segment(centre, from, gui::Stroke{2.0f, gui::Color::hex(c.muted)});
        painter.text({left + spinner + gap, r.center().y}, gui::Align2::LeftCenter, text, font,
                     gui::Color::hex(c.muted));
        // The spinner's angle comes from the frame time, so it turns only if further frames are
        // drawn.
        ui.ctx().request_repaint();
        return;
    }
    const bool error = state.has_error;
    painter.text(r.center(), gui::Align2::CenterCenter, tr(error ? "Score unavailable" : "No score loaded"),
                 ui_font(14), gui::Color::hex(error ? c.warning : c.muted));
}

constexpr float kGlowGrow = 3.0f;
constexpr std::uint8_t kGlowFillAlpha = 140;
constexpr float kKeepInViewMargin = 90.0f;

/// The glow over the sounding notes; unless the user moved the page, the playing systems are kept in view.
void draw_cursor(gui::Painter& painter, quova_app_shell::ShellState& shell, const gui::Rect& r, const gui::Rect& p,
                 const quova_render::PlaybackCursor& cursor) {
    const auto glow = gui::Color::hex(colours().glow);
    // Premultiplied: the channels carry the alpha already.
    const auto premultiply = [](std::uint8_t c) { return std::uint8_t((c * kGlowFillAlpha + 127) / 255); };
    const gui::Color fill{premultiply(glow.r), premultiply(glow.g), premultiply(glow.b), kGlowFillAlpha};
    const float w = p.width();
    const float h = p.height();
    for (const auto& rect : cursor.rects) {
        // Cursor rectangles are fractions of the page, so the glow follows zoom and pan: x 0.5 on
        // a page 800 wide lies 400 from its left edge.
        const auto g =
            gui::Rect::from_min_size({p.left() + rect.x * w, p.top() + rect.y * h}, {rect.width * w, rect.height * h})
                .expand(kGlowGrow);
        painter.rect_filled(g, gui::CornerRadius::same(3), fill);
        painter.rect_stroke(g, gui::CornerRadius::same(3), gui::Stroke{1.5f, glow});
    }
    if (!shell.page_user_scrolled) {
        const float top = p.top() + h * cursor.top;
        const float bottom = p.top() + h * cursor.bottom;
        if (bottom > r.max.y - kKeepInViewMargin || top < r.top() + kKeepInViewMargin) {
            // top and bottom already include the current pan, so it is added back to get an
            // absolute offset that centres the systems. With a pane from 0 to 800, systems from
            // 700 to 780 and pan 100, the result is 100 + 740 - 400 = 440. It shows from the next
            // frame, as this frame's page is already placed.
            const float offset = finite_or(shell.page_pan_y, 0.0f) + (top + bottom) / 2.0f - (r.top() + r.max.y) / 2.0f;
            // No further than the wheel may scroll: a page that fits stays whole, and the last systems of a page
            // taller than the pane stop at its bottom edge.
            const float max_y = std::max(h - r.height(), 0.0f);
            store_offset(shell, shell.page_pan_y, std::clamp(finite_or(offset, 0.0f), 0.0f, max_y));
        }
    }
    // Cleared after one drawing of the cursor, whether or not the page had to move.
    shell.reveal_cursor_once = false;
}

// Needs state.texture to be set, as it is dereferenced without a test; draw_page_canvas checks
// that first.
void draw_page(gui::Ui& ui, quova_app_shell::ShellState& shell, const gui::Rect& r, const PageCanvasState& state,
               gui::Vec2 page) {
    const auto& c = colours();
    auto& painter = ui.painter();
    const float off_x = finite_or(shell.page_pan_x, 0.0f);
    const float off_y = finite_or(shell.page_pan_y, 0.0f);
    // A page narrower or wider than the pane is centred across, but only a shorter one is centred
    // down. A taller page starts at the pane's top, which is why vertical pan begins at 0.
    const gui::Vec2 top_left{r.left() + (r.width() - page.x) / 2.0f - off_x,
                             r.top() + std::max((r.height() - page.y) / 2.0f, 0.0f) - off_y};
    const auto p = gui::Rect::from_min_size(top_left, page);
    // Widest and faintest first: the layers overlap, so the shadow darkens towards the paper.
    const std::array<std::pair<float, std::uint8_t>, 3> shadow{{{7.0f, 16}, {3.0f, 36}, {1.0f, 72}}};
    for (const auto& [grow, alpha] : shadow) {
        painter.rect_filled(p.expand(grow), gui::CornerRadius::same(6), gui::Color{0, 0, 0, alpha});
    }
    painter.rect_filled(p, gui::CornerRadius::same(3), gui::Color::hex(c.paper));
    painter.image(*state.texture, p, gui::Rect({0, 0}, {1, 1}), gui::Color{255, 255, 255, 255});
    painter.rect_stroke(p, gui::CornerRadius::same(3), gui::Stroke{1.0f, gui::Color::hex(c.border)},
                        gui::StrokeKind::Outside);
    if (state.cursor) {
        draw_cursor(painter, shell, r, p, *state.cursor);
    }
    const gui::Vec2 notice_at = r.min + kNoticeInset;
    if (state.has_error) {
        painter.text(notice_at, gui::Align2::LeftTop, tr("Score unavailable — showing previous page"), ui_font(12),
                     gui::Color::hex(c.warning));
    } else if (state.in_flight) {
        painter.text(notice_at, gui::Align2::LeftTop, tr("Engraving updated score…"), ui_font(12),
                     gui::Color::hex(c.muted));
    }
}

/// Why the file asked for did not open, over the page's own notices: that file is what the musician waits to see.
/// The sentence wraps within the pane, so that what is wrong with the file is read to its end in a narrow pane.
void draw_refusal(gui::Painter& painter, const gui::Rect& r, const std::string& refusal) {
    const auto& c = colours();
    const gui::Color ink = gui::Color::hex(c.warning);
    auto text = painter.layout(refusal, ui_font(12), ink, std::max(r.width() - 2.0f * kNoticeInset.x, 1.0f));
    // The band grows with the wrapped text: 30 points of text need 30 + 32 = 62, while a very
    // short line keeps the minimum of 40. It is filled opaquely because draw_page writes its
    // notices at this same inset.
    const float band = std::max(kRefusalBand, text->size().y + 2.0f * kNoticeInset.y);
    painter.rect_filled(gui::Rect::from_min_size(r.min, {r.width(), band}), gui::CornerRadius::same(0),
                        gui::Color::hex(c.background_top));
    painter.galley(r.min + kNoticeInset, std::move(text), ink);
}

}  // namespace

float page_zoom(const PageCanvasState& state, gui::Vec2 pane) {
    float zoom = state.manual_zoom;
    const float across = std::max(pane.x - kFitMargin, 1.0f) / kPageBaseWidth;
    if (state.fit == PageFitMode::FitWidth) {
        zoom = across;
    } else if (state.fit == PageFitMode::FitPage) {
        // For a pane of 1048 by 755 and aspect 1.414, the width allows zoom 1.0 and the height 707
        // / 1414 = 0.5, so the smaller, 0.5, shows the whole page.
        const float a = state.texture ? std::max(finite_or(state.aspect, kMinAspect), kMinAspect) : kNoPageAspect;
        zoom = std::min(across, std::max(pane.y - kFitMargin, 1.0f) / (kPageBaseWidth * a));
    }
    // The limits hold in the fit modes too, so in a very small pane the page stays at 0.25 and
    // overhangs.
    return std::clamp(finite_or(zoom, 1.0f), kMinZoom, kMaxZoom);
}

void draw_page_canvas(gui::Ui& ui, quova_app_shell::ShellState& shell, const PageCanvasState& state,
                      quova_app_shell::SourceReveal& reveal) {
    const gui::Rect r = ui.available_rect_before_wrap();
    const float zoom = page_zoom(state, r.size());
    const float a = std::max(finite_or(state.aspect, kMinAspect), kMinAspect);
    const gui::Vec2 page{kPageBaseWidth * zoom, kPageBaseWidth * a * zoom};
    // A texture left from the score open before counts as no page: the status is drawn instead,
    // and wheel and drag are ignored.
    const bool shows_page = state.texture && !state.previous_score;
    if (shows_page) {
        // Runs before draw_page so that the movement shows in this same frame.
        pan(ui, shell, r, page);
    }
    const auto& c = colours();
    fill_gradient(ui.painter(), r, gui::Color::hex(c.background_top), gui::Color::hex(c.background_bottom));
    if (shows_page) {
        draw_page(ui, shell, r, state, page);
    } else {
        draw_status(ui, r, state);
    }
    if (state.refusal) {
        draw_refusal(ui.painter(), r, *state.refusal);
    }
    quova_app_views_source::paint_reveal_glow(ui, r.shrink(kRevealInset), reveal, kRevealRadius);
}

}  // namespace quova_app_views_page
