#include "quova/app/frame/studio_strips.h"

#include <chrono>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/views/studio/strip_requests.h"

namespace quova_app_frame {
namespace {

quova_app_views_studio::SessionLaneSource lane_source(const NativeApp& app) {
    const auto& session = app.documents->session;
    quova_app_views_studio::SessionLaneSource source;
    source.native_mode = session.native_mode;
    if (const auto* compiled = session.current_compiled()) {
        source.revision = compiled->revision;
        source.score = compiled->orvik_score;
    }
    return source;
}

}  // namespace

void request_lane_strips(NativeApp& app, std::function<void()> repaint) {
    auto& studio = app.view->studio;
    if (studio.document_generation != app.documents->document_generation) {
        studio.inputs->invalidate();
        studio.document_generation = app.documents->document_generation;
    }
    auto& retirement = *app.support->retirement;
    const quova_app_views_studio::LaneRetirement hooks{
        [&retirement] {
            retirement.poll();
            return retirement.is_idle();
        },
        [&retirement](std::vector<quova_app_views_studio::LaneStripRetirement> list) {
            retirement.retire_accounted(std::move(list), quova_app_views_studio::kRetiredLaneInputsBytes);
        }};
    const quova_app_views_studio::StripRequestView frame{lane_source(app), &app.view->shell.studio_view,
                                                         std::chrono::steady_clock::now(), std::move(repaint)};
    quova_app_views_studio::maybe_request_lane_strips_for_zoom(studio, frame, hooks);
}

bool lanes_show_the_view(const NativeApp& app) {
    const auto& studio = app.view->studio;
    const auto& lanes = studio.installed;
    const auto& last = studio.requests.requested;
    if (!lanes || lanes->stale || studio.upload.has_value() || !last || last->revision != lanes->revision ||
        last->bucket != lanes->bucket) {
        return false;
    }
    if (lanes->grid.empty()) {
        return true;  // nothing to show but the failures
    }
    const auto& view = app.view->shell.studio_view;
    const auto [first, end] =
        quova_app_views_studio::visible_column_range(lanes->grid, view.scroll_x, view.viewport_width_px);
    return first >= lanes->window.first && end <= std::size_t(lanes->window.second) + 1;
}

}  // namespace quova_app_frame
