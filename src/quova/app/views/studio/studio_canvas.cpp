/*
 * Draws the studio's scrollable score pane for one frame and turns wheel, zoom and click input
 * into scroll, zoom and seek changes. Each frame the drawing code measures the pane and lane set
 * into a Frame, settles the scroll from input, measure reveal and playhead following in that
 * order, handles clicks, and then paints ruler and body from the settled values. Scroll position,
 * zoom, the scroll anchor and the follow-suspended flag live in the shell state and carry over
 * between frames. The anchor ties a score time to a pixel offset, so that swapping in a lane set
 * made for another zoom bucket can put the same music back under the same spot.
 */
#include "quova/app/views/studio/studio_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "faderly/form.h"
#include "gui/context.h"
#include "gui/menu.h"
#include "gui/scroll_area.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/views/studio/studio_zoom.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_studio {
namespace {

// Float machine epsilon used as an absolute threshold: deltas and scroll changes no larger than
// this count as none.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kScrollLimit = 1'000'000;
constexpr float kFollowLead = 0.1f;  ///< the playhead lands a tenth of the width in from the left
constexpr float kRulerOverscan = 40;
// In pixels: a pan that moves the view by this much or less leaves playhead following on.
constexpr float kSuspendingPan = 0.5f;
constexpr std::size_t kGradientBands = 16;
constexpr std::uint8_t kFailureChipFillAlpha = 24;
constexpr std::uint8_t kFailureChipEdgeAlpha = 130;
constexpr gui::Vec2 kScreenshotMenuOffset{24, 48};
constexpr gui::Color kRulerTick = gui::Color::premultiplied(25, 30, 38, 92);

enum class WheelAxis : std::uint8_t { None, Horizontal, Vertical };
// Indexed by the numeric value of WheelAxis, so the order here must match the enum.
constexpr const char* kWheelAxisNames[] = {"None", "Horizontal", "Vertical"};

using quova_ui::fonts::mono_font;
gui::Color hex(std::uint32_t rgb) {
    return gui::Color::hex(rgb);
}

std::string tr(std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(quova_app_support::i18n::active_is_spanish(), text));
}

// The finite test comes first because std::clamp passes NaN through, and a stored NaN would defeat
// every later comparison with the scroll position.
float clamp_scroll(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, kScrollLimit) : 0.0f;
}

// All horizontal scroll writes here go through this function, which limits the value and raises
// the shell's changed flag just when the position really moves. Callers can therefore store the
// same position every frame without marking the state as changed.
void store_scroll_x(quova_app_shell::ShellState& shell, float value) {
    value = clamp_scroll(value);
    if (std::fabs(value - shell.studio_view.scroll_x) > kEpsilon) {
        shell.studio_view.scroll_x = value;
        shell.changed = true;
    }
}

// Paints the gradient as a stack of flat bands. Dividing by one less than the band count makes the
// first band exactly `top` and the last exactly `bottom`; a channel going from 0 to 30 gets 2 in
// the second band, as 30 * 1/15. Alpha is fixed at 255, so the inputs' own alpha is ignored.
void fill_gradient(gui::Painter& painter, const gui::Rect& r, gui::Color top, gui::Color bottom) {
    const float band = r.height() / float(kGradientBands);
    for (std::size_t i = 0; i < kGradientBands; ++i) {
        const float t = float(i) / float(kGradientBands - 1);
        // The bytes promote to int, so b - a may go negative when the channel darkens downwards.
        auto mix = [t](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::lround(a + (b - a) * t)); };
        const gui::Color c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
        painter.rect_filled(
            gui::Rect::ltrb(r.left(), r.top() + band * float(i), r.right(), r.top() + band * float(i + 1)),
            gui::CornerRadius{}, c);
    }
}

// Measurements of one frame, in pixels. max_scroll is content width less viewport width and goes
// negative when the score is narrower than the pane, so its users floor it at zero. Without lanes
// only rect is filled in.
struct Frame {
    gui::Rect rect;
    float max_scroll = 0;
    float content_width = 0;
    float total_height = 0;
    float body_height = 0;
};

// Moves the view against the sign of `d`: from 500, a delta of -30 goes to 530 and a delta of 30
// to 470. The result is held between 0 and the end of the content.
void pan_by(quova_app_shell::ShellState& shell, const LaneViewState& lanes, const Frame& f, float d) {
    auto& view = shell.studio_view;
    const float old = view.scroll_x;
    const float next = std::min(std::max(old - d, 0.0f), std::max(f.max_scroll, 0.0f));
    if (debug_scroll()) {
        std::fprintf(stderr, "[scroll] pan delta=%g %g -> %g (content=%g viewport=%g)\n", d, old, next, f.content_width,
                     view.viewport_width_px);
    }
    store_scroll_x(shell, next);
    // Anchors the time now at the left edge, offset 0, so that a later swap to another zoom bucket
    // keeps that edge in place.
    view.scroll_anchor = std::pair{lanes.grid.x_to_qstamp(next), 0.0f};
    // Measured on the movement achieved, not the delta asked for: pushing against either end of
    // the score moves nothing and so does not stop the view from following the playhead.
    if (std::fabs(next - old) > kSuspendingPan) {
        shell.studio_follow_suspended = true;
    }
}

// Handles one frame of wheel and pinch input while the pointer is over the pane. Zoom takes
// precedence over scrolling, and a scroll goes to a single axis, so a slightly slanted gesture
// does not drift both ways.
void handle_input(gui::Ui& ui, quova_app_shell::ShellState& shell, const LaneViewState& lanes, const Frame& f) {
    const auto& input = ui.input();
    const gui::Vec2 delta = input.raw_scroll_delta;
    const auto pointer = input.hover_pos();
    auto& view = shell.studio_view;
    // Logged ahead of the pointer test, so that deltas arriving while the pointer is elsewhere
    // show up in the trace too.
    if (debug_scroll() && (delta.x != 0 || delta.y != 0)) {
        std::fprintf(stderr, "[scroll] raw delta=(%g, %g) pointer=%s rect=(%g, %g)-(%g, %g) scroll_x=%g max=%g\n",
                     delta.x, delta.y, pointer ? fmt::format("({}, {})", pointer->x, pointer->y).c_str() : "None",
                     f.rect.left(), f.rect.top(), f.rect.right(), f.rect.bottom(), view.scroll_x, f.max_scroll);
    }
    if (!pointer || !f.rect.contains(*pointer)) {
        return;
    }
    const float factor = input.zoom_delta;
    if (factor != 1.0f) {
        const float product = factor * view.scale;
        // A product that is infinite or NaN falls back to a scale of 48 instead of reaching the
        // clamp.
        const float zoom = std::isfinite(product) ? std::clamp(product, kMinStudioZoom, kMaxStudioZoom) : 48.0f;
        if (zoom != view.scale) {
            view.scale = zoom;
            shell.changed = true;
            // Remembers the time under the pointer and the pointer's distance from the left edge.
            // With the pointer 300 px in and a scroll of 500, the anchor is the time at x = 800
            // with offset 300. scroll_x itself stays put here; apply_strip_swap moves it when
            // lanes of another bucket arrive.
            const float offset = pointer->x - f.rect.left();
            view.scroll_anchor = std::pair{lanes.grid.x_to_qstamp(offset + view.scroll_x), offset};
        }
        // Returns even when the zoom was already at its limit, so a zoom gesture never pans as
        // well.
        return;
    }
    const float dx = delta.x;
    const float dy = delta.y;
    WheelAxis route = WheelAxis::None;
    float used = 0;
    // With shift held the larger component drives time, whichever axis it came in on: (0, -30)
    // pans by -30. Without shift a tie between the axes goes to the vertical branch.
    if (std::fabs(dy) < std::fabs(dx) || input.modifiers.shift) {
        used = std::fabs(dx) <= std::fabs(dy) ? dy : dx;
        route = std::fabs(used) > kEpsilon ? WheelAxis::Horizontal : WheelAxis::None;
    } else {
        used = dy;
        route = std::fabs(dy) > kEpsilon ? WheelAxis::Vertical : WheelAxis::None;
    }
    if (debug_scroll()) {
        std::fprintf(stderr, "[scroll] route=%s shift=%d v_total=%g body_h=%g\n",
                     kWheelAxisNames[static_cast<int>(route)], input.modifiers.shift ? 1 : 0, f.total_height,
                     f.body_height);
    }
    if (route == WheelAxis::Horizontal) {
        pan_by(shell, lanes, f, used);
    } else if (route == WheelAxis::Vertical) {
        if (f.total_height - f.body_height <= 0) {
            pan_by(shell, lanes, f, used);  // the parts fit: the wheel pans in time instead
        } else {
            // The upper bound is the height that does not fit: 900 px of lanes in a 600 px body
            // scroll from 0 to 300.
            quova_app_shell::StudioViewMut(shell).set_vertical_scroll_px(std::min(
                std::max(view.vertical_scroll_px - used, 0.0f), std::max(f.total_height - f.body_height, 0.0f)));
        }
    }
}

/// The bank demonstration scene holds a part's route tooltip and a part's instrument menu open, both below their
/// row; a row out of view is scrolled to the top, as a musician would, to give them room, the menu's row last.
void reveal_scene_parts(quova_app_shell::ShellState& shell, const LaneViewState& lanes, const std::vector<float>& crops,
                        const Frame& f) {
    namespace scene = quova_app_views_banks::bank_review_scene;
    namespace menu_rows = quova_app_views::menu_rows;
    // Outside the demonstration scene the musician's vertical scroll is left alone.
    if (!scene::scene_on()) {
        return;
    }
    const auto rows = lane_row_layout(lanes, crops, 0);
    const float most = std::max(f.total_height - f.body_height, 0.0f);
    const auto reveal = [&](std::size_t part) {
        if (part >= rows.size()) {
            return;
        }
        const LaneRow& row = rows[part];
        const float scroll = shell.studio_view.vertical_scroll_px;
        // A row that is only partly visible counts as out of view. The target is the row's top,
        // limited so that the last rows do not leave empty space below them.
        if (row.top < scroll || row.top + row.height > scroll + f.body_height) {
            quova_app_shell::StudioViewMut(shell).set_vertical_scroll_px(std::clamp(row.top, 0.0f, most));
        }
    };
    if (const auto tooltip = scene::forced_tooltip_part()) {
        reveal(*tooltip);
    }
    const auto shot = menu_rows::screenshot_menu();
    if (shot == menu_rows::MenuShot::Instrument || shot == menu_rows::MenuShot::Banks ||
        shot == menu_rows::MenuShot::NewBank) {
        reveal(scene::menu_part());
    }
}

// Turns the view like a page rather than gliding: nothing moves while the playhead is in view, and
// once it leaves, the view jumps so that it sits near the left edge. It acts during playback or on
// a one-time reveal request, and in both cases yields to a suspended follow.
void follow_playhead(quova_app_shell::ShellState& shell, const LaneViewState& lanes, const Frame& f) {
    auto& view = shell.studio_view;
    const bool playing = shell.transport == quova_app_shell::Transport::Playing;
    if (shell.studio_follow_suspended || !(playing || shell.reveal_cursor_once)) {
        return;
    }
    const float x = static_cast<float>(lanes.grid.qstamp_to_x(shell.playhead_beats));
    // The right edge is exclusive, so a playhead exactly on it already triggers the jump.
    if (x >= view.scroll_x && x < view.scroll_x + view.viewport_width_px) {
        return;
    }
    // With a 1000 px viewport and the playhead at 1500 the target is 1400. Near the end of the
    // score the limit wins, and the playhead then lands further right than a tenth.
    const float target = std::clamp(x - kFollowLead * view.viewport_width_px, 0.0f, std::max(f.max_scroll, 0.0f));
    if (target != view.scroll_x) {
        if (debug_scroll()) {
            std::fprintf(stderr, "[scroll] follow flip %g -> %g (playhead_x=%g)\n", view.scroll_x, target, x);
        }
        store_scroll_x(shell, target);
        view.scroll_anchor = std::pair{lanes.grid.x_to_qstamp(target), 0.0f};
    }
}

// Registers the pane for clicks, attaches the context menu and seeks to the clicked time. Null
// `lanes` still gives the context menu, but there is no grid to turn a click into a time.
void seek_on_click(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                   const LaneViewState* lanes, const Frame& f) {
    const auto response =
        ui.interact(f.rect, ui.make_persistent_id(std::string_view("studio_canvas")), gui::Sense::click());
    namespace menu_rows = quova_app_views::menu_rows;
    std::optional<gui::Vec2> held;
    // The claim is attempted only when the studio menu is the one to be shown, as && stops at the
    // first false test. A successful claim holds the menu open at a fixed offset from the pane's
    // corner.
    if (menu_rows::screenshot_menu() == menu_rows::MenuShot::Studio &&
        menu_rows::claim(ui.ctx(), menu_rows::claim_id(), ui.ctx().frame_nr())) {
        held = f.rect.left_top() + kScreenshotMenuOffset;
    }
    gui::context_menu(
        response, [&](gui::Ui& menu) { zoom_context_menu(menu, shell, lanes, f.rect.height() - kRulerHeight); }, held);
    if (!lanes || !response.clicked()) {
        return;
    }
    const auto pointer = response.interact_pointer_pos();
    if (!pointer) {
        return;
    }
    // Limits the scroll to the same range as the view, then adds the pointer's offset: scroll 400
    // and a click 150 px in give the time at x = 550.
    const float scroll = std::min(shell.studio_view.scroll_x, std::max(f.max_scroll, 0.0f));
    const double q = lanes->grid.x_to_qstamp(scroll + pointer->x - f.rect.left());
    // Choosing a new position by hand ends the suspension that a pan or measure reveal caused.
    shell.studio_follow_suspended = false;
    // When seeking by beats is refused, the position is sent as a share of the score's length: 30
    // of 120 gives 0.25. An empty grid or an unusable end gives 0, which also avoids dividing by
    // zero.
    if (!audio.seek_beats(q)) {
        const auto& columns = lanes->grid.columns();
        const double end = columns.empty() ? 0.0 : columns.back().qstamp_end;
        const double fraction = end > 0 && std::isfinite(end) ? std::clamp(q / end, 0.0, 1.0) : 0.0;
        audio.seek_fraction(static_cast<float>(fraction));
    }
}

// Draws the bar marks, then a chip with the number of failed lanes in whatever room the labels
// leave at the right. Labels come first because their measured extents decide which chip text
// fits.
void draw_ruler(gui::Painter& painter, const gui::Rect& ruler, const quova_app_shell::ShellState& shell,
                const LaneViewState& lanes) {
    const auto& palette = quova_app_support::theme::active_palette();
    fill_gradient(painter, ruler, hex(palette.top_bar_top), hex(palette.top_bar_bottom));
    painter.hline(ruler.left(), ruler.right(), ruler.top() + 0.5f, gui::Stroke{1, gui::Color::white_alpha(10)});
    const float scroll = shell.studio_view.scroll_x;
    float last_label_right = -1;
    bool any_label = false;
    for (const RulerMark& mark :
         visible_ruler_marks(lanes.grid, scroll, shell.studio_view.viewport_width_px, kRulerOverscan)) {
        const float sx = ruler.left() + mark.x - scroll;
        // Marks just outside the ruler are kept, so a label whose tick has scrolled off the left
        // can still show its tail.
        if (sx < ruler.left() - kRulerOverscan || sx > ruler.right() + kRulerOverscan) {
            continue;
        }
        painter.vline(sx, ruler.top() + 8, ruler.bottom(), gui::Stroke{1, kRulerTick});
        const gui::Rect label = painter.text({sx + 6, ruler.center().y}, gui::Align2::LeftCenter, mark.label,
                                             mono_font(12), hex(palette.text));
        last_label_right = label.right();
        any_label = true;
    }
    const std::size_t failed = lanes.errors.size();
    if (failed == 0) {
        return;
    }
    const std::string long_text = failed == 1 ? std::string("1 lane failed") : fmt::format("{} lanes failed", failed);
    const std::string short_text = fmt::format("\u26a0 {}", failed);
    // Tries the long wording, then the short one, and draws the first that clears the last label.
    // With the ruler ending at 800 and text 90 px wide, the chip spans 684 to 790, so the last
    // label must end before 684. If neither fits, no chip is drawn.
    for (const std::string* text : {&long_text, &short_text}) {
        const gui::Vec2 size = painter.layout_no_wrap(*text, mono_font(11), hex(palette.danger))->size();
        const float right = ruler.right() - 10;
        const float width = size.x + 16;
        if (!any_label || right - width > last_label_right) {
            const gui::Rect chip = gui::Rect::ltrb(right - width, ruler.center().y - (size.y + 8) / 2, right,
                                                   ruler.center().y + (size.y + 8) / 2);
            painter.rect(chip, gui::CornerRadius::same(5),
                         quova_app_support::chrome::word_alpha(palette.danger, kFailureChipFillAlpha),
                         gui::Stroke{1, quova_app_support::chrome::word_alpha(palette.danger, kFailureChipEdgeAlpha)});
            painter.text({chip.left() + 8, chip.center().y}, gui::Align2::LeftCenter, *text, mono_font(11),
                         hex(palette.danger));
            return;
        }
    }
}

/// Every failed lane as "key: message", one a line, for the clipboard.
std::string failure_details(const LaneViewState& lanes) {
    std::string text;
    for (const auto& error : lanes.errors) {
        if (!text.empty()) {
            text += '\n';
        }
        text += fmt::format("{}: {}", error.lane_key, error.message);
    }
    return text;
}

// Fills the body with the failure list when no lane could be drawn, in a scroll area because the
// messages may be taller than the pane.
void draw_failures(gui::Ui& ui, const gui::Rect& body, const LaneViewState& lanes) {
    // The inset takes 12 px from each side, so anything under 24 would turn the rectangle inside
    // out.
    if (body.width() < 24 || body.height() < 24) {
        return;
    }
    const auto& palette = quova_app_support::theme::active_palette();
    const gui::Rect inset = body.shrink(12);
    ui.allocate_ui_at_rect(inset, [&](gui::Ui& region) {
        gui::ScrollArea::vertical()
            .id_salt(std::string_view("lane_failure_details"))
            .max_height(inset.height())
            .show(region, [&](gui::Ui& list) {
                list.set_max_width(inset.width());
                auto line = [&](const std::string& text, const gui::FontId& font, gui::Color colour) {
                    auto job = gui::LayoutJob::single_section(text, gui::TextFormat::simple(font, colour));
                    job.wrap = gui::TextWrapping::wrap_at(inset.width());
                    list.label_job(std::move(job));
                };
                line(fmt::format("{} lanes failed", lanes.errors.size()), mono_font(14), hex(palette.danger));
                line(tr("Try reducing score zoom or simplify the score, then apply again."), mono_font(13),
                     hex(palette.text));
                const std::string copy_label = tr("Copy details");
                faderly::form::ActionKey copy(copy_label);
                copy.theme = quova_ui::daw::daw_theme(quova_app_support::ui_theme::active());
                const auto copied = list.add(copy);
                // Gives the button's role and label to the widget info as well, from the same
                // translated text that is painted.
                copied.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, list.is_enabled(), copy_label));
                if (copied.clicked()) {
                    list.ctx().copy_text(failure_details(lanes));
                }
                for (const auto& error : lanes.errors) {
                    line(fmt::format("{}: {}", error.lane_key, error.message), mono_font(13),
                         hex(palette.text_secondary));
                }
            });
    });
}

/// A problem in the warning colour; work under way in the muted one.
enum class NoticeKind : std::uint8_t { Problem, Progress };

/// Why no lanes can be engraved, or that they are being engraved, written where the lanes would be.
void draw_notice(gui::Ui& ui, const gui::Rect& body, std::string_view notice, NoticeKind kind = NoticeKind::Problem) {
    if (body.width() < 24 || body.height() < 24) {
        return;
    }
    const auto& palette = quova_app_support::theme::active_palette();
    const gui::Rect inset = body.shrink(12);
    ui.allocate_ui_at_rect(inset, [&](gui::Ui& region) {
        // The notice is translated here, so callers pass the untranslated sentence.
        auto job = gui::LayoutJob::single_section(
            tr(notice), gui::TextFormat::simple(mono_font(13),
                                                hex(kind == NoticeKind::Progress ? palette.text_muted : palette.warn)));
        job.wrap = gui::TextWrapping::wrap_at(inset.width());
        region.label_job(std::move(job));
    });
}

// Brings a requested measure into view, a tenth of the width in from the left. It must run before
// follow_playhead, since the suspension it sets keeps that function from pulling the view back to
// the playhead in the same frame.
void reveal_measure(quova_app_shell::ShellState& shell, const LaneViewState& lanes, const Frame& f) {
    auto& view = shell.studio_view;
    // Taking the request clears it at once, so it is served a single time; a column beyond the
    // grid is dropped without scrolling, though following is still suspended.
    const auto column = std::exchange(view.pending_measure_reveal, std::nullopt);
    if (!column) {
        return;
    }
    const auto& columns = lanes.grid.columns();
    if (*column < columns.size()) {
        const float x = static_cast<float>(columns[*column].x);
        const float target = std::clamp(x - kFollowLead * view.viewport_width_px, 0.0f, std::max(f.max_scroll, 0.0f));
        if (target != view.scroll_x) {
            store_scroll_x(shell, target);
            view.scroll_anchor = std::pair{lanes.grid.x_to_qstamp(target), 0.0f};
        }
    }
    shell.studio_follow_suspended = true;
}

}  // namespace

bool debug_scroll() {
    // The environment is read on the first call and the answer kept for the life of the process; a
    // value of "0" means off, as does leaving the variable unset.
    static const bool on = [] {
        const char* value = std::getenv("QUOVA_DEBUG_SCROLL");
        return value != nullptr && std::string_view(value) != "0";
    }();
    return on;
}

namespace {

/// Why the file last asked for did not open, over the ruler, where the musician looks for the new score. The
/// sentence wraps within the pane, and the band grows below the ruler for it, so that it is read to its end.
void draw_refusal(gui::Ui& ui, const gui::Rect& pane, std::string_view refusal) {
    constexpr float kInset = 12.0f;
    const auto& palette = quova_app_support::theme::active_palette();
    auto& painter = ui.painter();
    // The width floor of one pixel keeps the wrap width positive in a pane narrower than its two
    // insets.
    auto text = painter.layout(std::string(refusal), mono_font(13), hex(palette.warn),
                               std::max(pane.width() - 2.0f * kInset, 1.0f));
    // Sized from the wrapped text plus 12 px, shared above and below by the centring: a 40 px text
    // asks for a 52 px band. The ruler's height is the minimum, so a short sentence still covers
    // the ruler fully.
    const float height = std::max(kRulerHeight, text->size().y + kInset);
    const gui::Rect band = gui::Rect::from_min_size(pane.min, {pane.width(), height});
    painter.rect_filled(band, gui::CornerRadius::same(0), hex(palette.extreme_bg));
    const gui::Vec2 at{band.left() + kInset, band.center().y - text->size().y / 2};
    painter.galley(at, std::move(text), hex(palette.warn));
}

// Runs one frame in a fixed order: measure, clamp, take input, reveal, follow, handle clicks,
// paint. Painting comes last so that ruler and lanes use the same final scroll.
void draw_canvas(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                 const LaneViewState* lanes, std::optional<std::string_view> notice, bool engraving) {
    const auto& palette = quova_app_support::theme::active_palette();
    Frame f;
    f.rect = ui.max_rect();
    auto& painter = ui.painter();
    fill_gradient(painter, f.rect, hex(palette.canvas_bg), hex(palette.extreme_bg));
    auto& view = shell.studio_view;
    // Refreshed before anything else uses it, because following, revealing and the ruler read the
    // viewport width from the shell state.
    view.viewport_width_px = f.rect.width();
    if (!lanes) {
        seek_on_click(ui, shell, audio, nullptr, f);
        if (notice) {
            draw_notice(ui, f.rect, *notice);
        } else if (engraving) {
            draw_notice(ui, f.rect, "Engraving score…", NoticeKind::Progress);
        }
        // Leaving here keeps a pending measure reveal and a one-time cursor reveal waiting until
        // there are lanes to serve them.
        return;
    }
    const auto crops = lane_crops(*lanes, view);
    f.content_width = static_cast<float>(lanes->grid.total_width());
    f.max_scroll = f.content_width - view.viewport_width_px;
    f.total_height = total_lanes_height_px(*lanes, crops);
    f.body_height = f.rect.height() - kRulerHeight;
    // A wider pane or a shorter score can leave the old position beyond the end. If the content is
    // narrower than the pane the limit is negative, and store_scroll_x raises it to 0.
    const float clamped = std::min(view.scroll_x, f.max_scroll);
    if (clamped != view.scroll_x) {
        if (debug_scroll()) {
            std::fprintf(stderr, "[scroll] pre-input clamp %g -> %g (max=%g)\n", view.scroll_x, clamped, f.max_scroll);
        }
        store_scroll_x(shell, clamped);
    }
    handle_input(ui, shell, *lanes, f);
    reveal_measure(shell, *lanes, f);
    follow_playhead(shell, *lanes, f);
    reveal_scene_parts(shell, *lanes, crops, f);
    // Cleared whether or not the view moved, so a reveal request lasts for one frame with lanes.
    shell.reveal_cursor_once = false;
    seek_on_click(ui, shell, audio, lanes, f);
    // Limits the vertical scroll again after input and reveals, since the lanes may have become
    // shorter or the pane taller without any wheel movement.
    quova_app_shell::StudioViewMut(shell).set_vertical_scroll_px(
        std::min(view.vertical_scroll_px, std::max(f.total_height - f.body_height, 0.0f)));
    const gui::Rect ruler = gui::Rect::ltrb(f.rect.left(), f.rect.top(), f.rect.right(), f.rect.top() + kRulerHeight);
    draw_ruler(painter, ruler, shell, *lanes);
    const gui::Rect body = gui::Rect::ltrb(f.rect.left(), ruler.bottom(), f.rect.right(), f.rect.bottom());
    // A notice replaces the lanes but leaves the ruler. If some lanes were engraved they are
    // painted, and the failed ones show just as the ruler's count; the full list appears when none
    // were.
    if (notice) {
        draw_notice(ui, body, *notice);
    } else if (!lanes->lanes.empty()) {
        paint_lanes(painter, body, *lanes, crops, view.scroll_x, view.vertical_scroll_px, shell.playhead_beats);
    } else if (!lanes->errors.empty()) {
        draw_failures(ui, body, *lanes);
    }
}

}  // namespace

void draw_studio_canvas(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                        const LaneViewState* lanes, std::optional<std::string_view> notice, bool engraving,
                        std::optional<std::string_view> refusal) {
    const gui::Rect pane = ui.max_rect();
    draw_canvas(ui, shell, audio, lanes, notice, engraving);
    // Painted after the canvas so that the band lies over the ruler.
    if (refusal) {
        draw_refusal(ui, pane, *refusal);
    }
}

// Installs a new lane set in `slot` and hands the previous one back to the caller, empty on the
// first swap. The scroll must be worked out before the exchange, while the old revision and bucket
// can still be compared with the new ones.
std::optional<LaneViewState> apply_strip_swap(quova_app_shell::ShellState& shell, std::optional<LaneViewState>& slot,
                                              LaneViewState next) {
    auto& view = shell.studio_view;
    if (slot && view.scroll_anchor) {
        // Another revision means the anchored time may no longer refer to the same music, so the
        // anchor is dropped and the scroll stays as it is.
        if (next.revision != slot->revision) {
            view.scroll_anchor.reset();
        } else if (next.bucket != slot->bucket) {
            // Same score at another zoom bucket: if the anchored time now lies at x = 1000 and
            // belongs 300 px from the left edge, the scroll becomes 700. The anchor is kept, so
            // further bucket changes aim at the same time and do not accumulate rounding.
            const auto [qstamp, offset] = *view.scroll_anchor;
            const float scroll = std::max(static_cast<float>(next.grid.qstamp_to_x(qstamp)) - offset, 0.0f);
            if (debug_scroll()) {
                std::fprintf(stderr, "[scroll] swap re-anchor %g -> %g (buckets %u -> %u)\n", view.scroll_x, scroll,
                             unsigned(slot->bucket), unsigned(next.bucket));
            }
            store_scroll_x(shell, scroll);
        }
    }
    auto previous = std::exchange(slot, std::move(next));
    return previous;
}

}  // namespace quova_app_views_studio
