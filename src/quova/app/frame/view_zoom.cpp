#include "quova/app/frame/view_zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quova/app/frame/view_state.h"
#include "quova/app/views/page/score_view_settings.h"
#include "quova/app/views/studio/studio_lanes.h"
#include "quova/app/views/studio/studio_zoom.h"

namespace quova_app_frame {

namespace {

constexpr float kPageZoomStep = 1.2f;
/// The 32-bit float nearest to 1 / 1.2.
constexpr float kPageZoomOutStep = 0.8333333f;
constexpr float kMinPageZoom = 0.25f;
constexpr float kMaxPageZoom = 4.0f;
/// Smaller changes of the page zoom are no change (2^-23).
constexpr float kPageZoomEpsilon = 1.1920929e-7f;

constexpr int kStudioBuckets = quova_app_views_studio::kStudioZoomBuckets;
constexpr int kActualSizeBucket = quova_app_views_studio::kActualSizeBucket;

void zoom_page(NativeApp& app, ZoomStep step) {
    auto& v = *app.view;
    v.score_view.fit = quova_app_views_page::PageFitMode::Manual;
    const float next = zoomed_page_factor(v.page_zoom, step);
    // The page's folded change mark is spent either way: a new factor raises the changed flag itself.
    const bool folded = std::exchange(v.shell.page_view_changed, false);
    if (std::fabs(next - v.page_zoom) > kPageZoomEpsilon) {
        v.page_zoom = next;
        v.shell.changed = true;
    } else if (folded) {
        v.shell.changed = true;
    }
    // A missing settings folder or a failed write leaves the zoom for this session only.
    if (const auto path = quova_app_views_page::score_view_settings_path()) {
        v.score_view.save_to(*path);
    }
}

// The time position at the centre of the lanes stays where it is once the new bucket's lanes arrive.
void zoom_studio(NativeApp& app, ZoomStep step) {
    auto& v = *app.view;
    const auto& lanes = v.studio.installed;
    quova_app_views_studio::set_bucket(v.shell, lanes ? &*lanes : nullptr,
                                       zoomed_studio_bucket(v.shell.studio_view.scale, step));
}

}  // namespace

float zoomed_page_factor(float current, ZoomStep step) {
    if (step == ZoomStep::Reset) {
        return 1.0f;
    }
    const float product = current * (step == ZoomStep::In ? kPageZoomStep : kPageZoomOutStep);
    if (!std::isfinite(product)) {
        return 1.0f;
    }
    return std::clamp(product, kMinPageZoom, kMaxPageZoom);
}

int studio_zoom_bucket(float scale) {
    return quova_app_views_studio::studio_zoom_bucket_of(scale);
}

int zoomed_studio_bucket(float scale, ZoomStep step) {
    const int bucket = studio_zoom_bucket(scale);
    switch (step) {
        case ZoomStep::Out:
            return std::max(bucket - 1, 0);
        case ZoomStep::In:
            return std::min(bucket + 1, kStudioBuckets - 1);
        case ZoomStep::Reset:
            break;
    }
    return kActualSizeBucket;
}

float studio_bucket_scale(int bucket) {
    return quova_app_views_studio::bucket_zoom(bucket);
}

void zoom_active_view(NativeApp& app, ZoomStep step) {
    if (app.view->shell.center_view == quova_app_shell::panels::CenterView::Page) {
        zoom_page(app, step);
    } else {
        zoom_studio(app, step);
    }
}

}  // namespace quova_app_frame
