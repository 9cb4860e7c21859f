/*
 * Converts between the timeline's continuous zoom value and its discrete buckets, and builds the
 * context menu that changes the bucket. The zoom rows and the fit row both go through set_bucket,
 * so scale, scroll anchor and the pause in following change together. fit_bucket predicts lane
 * heights from the lanes already installed instead of engraving them again. Those lanes can lag
 * behind the requested scale, so the menu reads the bucket of the scale and the bucket of the
 * lanes separately.
 */
#include "quova/app/views/studio/studio_zoom.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/studio/studio_canvas.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"
#include "quova/ui/icons.h"
#include "quova/ui/menu.h"

namespace quova_app_views_studio {
namespace {

constexpr float kActualSizeZoom = 48;
constexpr double kBucketRatio = 1.25;
constexpr double kBucketZeroScale = 120;  ///< engraving scale of bucket 0; each bucket is 1.25 times larger
// A scale difference up to this size counts as no change, so set_bucket does not raise the changed
// flag for it.
constexpr float kZoomEpsilon = 1.1920929e-7f;

std::string tr(std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(quova_app_support::i18n::active_is_spanish(), text));
}

// fit_bucket uses this only as a quotient of two buckets, so the base of 120 cancels out and the
// steps of 1.25 remain.
double engraving_scale(int bucket) {
    return kBucketZeroScale * std::pow(kBucketRatio, bucket);
}

}  // namespace

// Bucket 3 gives 60 and bucket 0 gives 30.72. A huge bucket overflows pow to infinity and falls
// back to 48, while a very negative one shrinks to 0 and is raised to the minimum.
float bucket_zoom(int bucket) {
    const double zoom = kActualSizeZoom * std::pow(kBucketRatio, bucket - kActualSizeBucket);
    return std::isfinite(zoom) ? std::clamp(static_cast<float>(zoom), kMinStudioZoom, kMaxStudioZoom) : kActualSizeZoom;
}

std::uint8_t studio_zoom_bucket_of(float zoom) {
    // NaN has to be caught first: it would pass the comparison below and survive the clamp,
    // leaving no valid value for the integer cast.
    if (std::isnan(zoom)) {
        return kActualSizeBucket;
    }
    if (zoom <= 0) {
        return 0;
    }
    // The inverse of bucket_zoom, rounded on the logarithmic scale. Zoom 60 gives log(1.25) /
    // log(1.25) + 2 = 3, and the border between buckets 2 and 3 lies near 53.7, the geometric mean
    // of 48 and 60. Infinity ends in the last bucket.
    const double bucket = std::log(double(zoom) / kActualSizeZoom) / std::log(kBucketRatio) + kActualSizeBucket;
    return static_cast<std::uint8_t>(std::clamp(std::round(bucket), 0.0, double(kStudioZoomBuckets - 1)));
}

double bucket_percent(int bucket) {
    return 100.0 * std::pow(kBucketRatio, bucket - kActualSizeBucket);
}

void set_bucket(quova_app_shell::ShellState& shell, const LaneViewState* lanes, int bucket) {
    auto& view = shell.studio_view;
    // Read before the scale is overwritten, since the anchor below depends on a real change of
    // bucket. A scale of 50 set to bucket 2 snaps to 48 without a new anchor.
    const int old_bucket = studio_zoom_bucket_of(view.scale);
    const float zoom = bucket_zoom(bucket);
    if (std::fabs(zoom - view.scale) > kZoomEpsilon) {
        view.scale = zoom;
        shell.changed = true;
    }
    if (lanes && bucket != old_bucket) {
        const float half = view.viewport_width_px / 2;
        const float content = static_cast<float>(lanes->grid.total_width());
        // The stored scroll may lie past the end of the content, so it is limited to the last
        // reachable position. With content 1000 wide, a viewport of 400 and a scroll of 900, the
        // centre is 200 + 600 = 800.
        const float centre = half + std::min(view.scroll_x, std::max(content - 2 * half, 0.0f));
        // Pairs the position under the centre, read from the grid still installed, with its
        // distance from the view's left edge. Pixel positions change with the bucket, so the
        // scroll offset alone could not restore it.
        view.scroll_anchor = std::pair{lanes->grid.x_to_qstamp(centre), half};
        shell.studio_follow_suspended = true;
    }
}

int fit_bucket(const quova_app_shell::StudioViewState& view, const LaneViewState& lanes, float body_height) {
    // Returning early also keeps the unsigned lane count minus one, used for the gaps below, from
    // wrapping around.
    if (lanes.lanes.empty()) {
        return body_height >= 0 ? kActualSizeBucket : 0;
    }
    const double current = engraving_scale(std::min<int>(lanes.bucket, kStudioZoomBuckets - 1));
    const auto crops = lane_crops(lanes, view);
    for (const int bucket : {kActualSizeBucket, kActualSizeBucket - 1}) {
        // With lanes installed at bucket 2, bucket 1 has the ratio 150 / 187.5 = 0.8, so a content
        // height of 201 becomes 160.8 and is rounded up to 161. The lane's crop factor is applied
        // after that, and the minimum row height last.
        const double ratio = engraving_scale(bucket) / current;
        double total = kLaneRowGap * static_cast<double>(lanes.lanes.size() - 1);
        for (std::size_t i = 0; i < lanes.lanes.size(); ++i) {
            total += std::max(crops[i] * std::ceil(lanes.lanes[i].content_height * ratio),
                              static_cast<double>(kMinLaneRowHeight));
        }
        if (total <= body_height) {
            return bucket;
        }
    }
    // Bucket 0 is returned without a height check, so the lanes may still be taller than the body.
    return 0;
}

namespace {

constexpr gui::Vec2 kHeaderSize{228, 24};
constexpr float kMenuWidth = 260;
constexpr float kHintHeight = 20;
constexpr float kHintIcon = 14;
constexpr float kHintTextInset = 28;
constexpr float kHintSize = 11;
constexpr float kHintTone = 0.4f;  ///< of the way from the value colour to the label colour

using quova_ui::fonts::ui_font;

gui::FontId row_font() {
    return ui_font(12);
}

/// "Score view" with the percentage of the bucket the lanes show.
void draw_menu_header(gui::Ui& menu, double percent) {
    const auto theme = quova_app_support::ui_theme::active();
    gui::Rect r;
    (void)menu.allocate_exact_size(kHeaderSize, gui::Sense::hover(), &r);
    auto& painter = menu.painter();
    painter.text({r.left() + 6, r.center().y}, gui::Align2::LeftCenter, tr("Score view"), ui_font(11),
                 theme.text_muted);
    painter.text({r.right() - 8, r.center().y}, gui::Align2::RightCenter,
                 quova_app_support::i18n::tr_fmt("{}%", {fmt::format("{:.0f}", percent)}),
                 quova_ui::fonts::mono_font(11), theme.text);
}

/// What the pointer does on the timeline, as a reminder under the zoom rows.
void draw_pointer_hints(gui::Ui& menu) {
    const auto theme = quova_app_support::ui_theme::active();
    quova_ui::menu::separator(menu, theme);
    quova_ui::menu::heading(menu, theme, tr("Mouse and trackpad"));
    const gui::Color ink = quova_ui::chrome::mix(theme.text, theme.text_muted, kHintTone);
    struct Hint {
        std::string text;
        quova_ui::icons::IconKind icon;
    };
    const Hint hints[] = {
        {quova_app_support::i18n::tr_fmt("{} + wheel: zoom", {"\u2318"}), quova_ui::icons::IconKind::Capsule},
        {tr("Shift + wheel: horizontal"), quova_ui::icons::IconKind::Capsule},
        {tr("Wheel: vertical; horizontal when parts fit"), quova_ui::icons::IconKind::Capsule},
        {tr("Pinch: zoom · two fingers: pan"), quova_ui::icons::IconKind::TwoBarBox},
    };
    for (const auto& hint : hints) {
        auto& painter = menu.painter();
        // The extra 36 is the text inset of 28 on the left plus 8 on the right.
        const float width = painter.layout_no_wrap(hint.text, ui_font(kHintSize), ink)->size().x + 36;
        gui::Rect row;
        (void)menu.allocate_exact_size({width, kHintHeight}, gui::Sense::hover(), &row);
        quova_ui::icons::paint_icon(
            painter, gui::Rect::from_center_size({row.left() + 14, row.center().y}, {kHintIcon, kHintIcon}), hint.icon,
            ink);
        painter.text({row.left() + kHintTextInset, row.center().y}, gui::Align2::LeftCenter, hint.text,
                     ui_font(kHintSize), ink);
    }
    menu.add_space(4);
}

}  // namespace

void zoom_context_menu(gui::Ui& menu, quova_app_shell::ShellState& shell, const LaneViewState* lanes,
                       float body_height) {
    quova_ui::menu::tighten(menu);
    // Separators and headings take the width they are given; the rows set it.
    menu.set_max_width(kMenuWidth);
    const int bucket = studio_zoom_bucket_of(shell.studio_view.scale);
    // The header shows what is on screen, while the rows step from the requested scale. A second
    // Zoom In therefore advances even if the lanes of the first have not arrived.
    const int shown = lanes ? lanes->bucket : bucket;
    draw_menu_header(menu, bucket_percent(shown));
    quova_ui::menu::separator(menu, quova_app_support::ui_theme::active());
    struct ZoomRow {
        const char* label;
        const char* key;
        quova_ui::icons::IconKind icon;
        bool enabled;
        int target;
    };
    // The targets are limited as well as the enabled flags, so a row at either end of the range
    // still names a valid bucket.
    const ZoomRow rows[] = {
        {"Zoom In", "+", quova_ui::icons::IconKind::ZoomIn, bucket < kStudioZoomBuckets - 1,
         std::min(bucket + 1, kStudioZoomBuckets - 1)},
        {"Zoom Out", "\u2212", quova_ui::icons::IconKind::ZoomOut, bucket > 0, std::max(bucket - 1, 0)},
        {"Actual size (100%)", "0", quova_ui::icons::IconKind::Fit, true, kActualSizeBucket},
    };
    for (const ZoomRow& r : rows) {
        quova_ui::menu::MenuRow row(tr(r.label));
        row.label_font = row_font();
        row.keys = {"\u2318", r.key};
        row.icon = r.icon;
        row.enabled = r.enabled;
        if (row.ui(menu).clicked()) {
            set_bucket(shell, lanes, r.target);
            menu.close_menu();
        }
    }
    quova_ui::menu::MenuRow fit(tr("Fit height"));
    fit.label_font = row_font();
    fit.icon = quova_ui::icons::IconKind::FitHeight;
    fit.enabled = lanes != nullptr && !lanes->lanes.empty();
    auto response = fit.ui(menu).on_hover_text(tr("Fit parts vertically up to 100%; scroll if needed"));
    if (response.clicked() && lanes) {
        set_bucket(shell, lanes, fit_bucket(shell.studio_view, *lanes, std::max(body_height, 0.0f)));
        // The fitted view starts at the top; an old vertical offset could hide the first lanes.
        quova_app_shell::StudioViewMut(shell).set_vertical_scroll_px(0);
        menu.close_menu();
    }
    draw_pointer_hints(menu);
}

}  // namespace quova_app_views_studio
