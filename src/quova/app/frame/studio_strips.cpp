/*
 * Connects the studio's lanes to the open session: it describes the compiled score as a source,
 * asks for strips and passes on the inputs they replace. When the document changes,
 * `release_lane_views` and `request_lanes_for_document` collect those inputs in the caller's
 * batch, while the request made each frame hands them over through hooks. The generation kept in
 * the studio state tells whether the inputs belong to the current document. Two queries report
 * whether the lanes on screen are complete and whether they are still expected.
 */
#include "quova/app/frame/studio_strips.h"

#include <chrono>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/shell/panes.h"
#include "quova/app/views/studio/strip_requests.h"

namespace quova_app_frame {
namespace {

// Before anything has compiled, the revision and score keep their defaults and only the mode is
// filled in.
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

// Both hooks hold the retirement by reference, so they must not outlive the application's support
// block. Polling comes before the idle check so that the answer includes whatever that poll
// settles.
quova_app_views_studio::LaneRetirement retirement_hooks(NativeApp& app) {
    auto& retirement = *app.support->retirement;
    return {[&retirement] {
                retirement.poll();
                return retirement.is_idle();
            },
            [&retirement](std::vector<quova_app_views_studio::LaneStripRetirement> list) {
                retirement.retire_accounted(std::move(list), quova_app_views_studio::kRetiredLaneInputsBytes);
            }};
}

void add_retired_inputs(std::vector<quova_app_views_studio::LaneStripRetirement> retired,
                        std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
    if (!retired.empty()) {
        batch.emplace_back(std::move(retired), quova_app_views_studio::kRetiredLaneInputsBytes);
    }
}

}  // namespace

void release_lane_views(NativeApp& app, std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
    auto& studio = app.view->studio;
    studio.inputs->invalidate();
    // Recording the generation here keeps the next `request_lane_strips` from invalidating the
    // same inputs again.
    studio.document_generation = app.documents->document_generation;
    if (studio.service) {
        studio.service->invalidate_source();
    }
    quova_app_views_studio::forget_last_strip_request(studio);
    // Taken after the invalidation, so that any inputs it sets aside join this batch.
    add_retired_inputs(studio.inputs->take_retired(), batch);
    if (!studio.installed) {
        return;
    }
    if (!app.gpu) {
        studio.installed.reset();  // no window, so no textures
        return;
    }
    // Admission is asked first because splitting the view moves its contents out. The optional
    // must still be reset afterwards: a moved-from optional keeps its value.
    if (studio.cpu_retirement && studio.cpu_retirement->admit()) {
        auto parts = quova_app_views_studio::into_retirement(std::move(*studio.installed));
        studio.installed.reset();
        studio.cpu_retirement->retire(std::move(parts.cpu));
        studio.texture_retirement.enqueue(std::move(parts.textures), parts.texture_count);
        return;
    }
    studio.installed->stale = true;
}

void request_lanes_for_document(NativeApp& app, std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) {
    auto& studio = app.view->studio;
    std::function<void()> repaint = [] {};
    if (app.gpu) {
        // The callback captures a repaint handle rather than the application object, so it can be
        // called after this function has returned.
        repaint = [handle = app.gpu->ctx().repaint_handle()] { handle.request_repaint(); };
    }
    const quova_app_views_studio::StripRequestView frame{lane_source(app), &app.view->shell.studio_view,
                                                         std::chrono::steady_clock::now(), std::move(repaint)};
    add_retired_inputs(quova_app_views_studio::request_lane_strips_at_current_zoom_and_take_retired(
                           studio, frame, retirement_hooks(app)),
                       batch);
    if (studio.installed) {
        studio.installed->stale = true;
    }
}

void request_lane_strips(NativeApp& app, std::function<void()> repaint) {
    auto& studio = app.view->studio;
    // A different generation means that the inputs describe an earlier document, so they are
    // dropped before anything new is requested.
    if (studio.document_generation != app.documents->document_generation) {
        studio.inputs->invalidate();
        studio.document_generation = app.documents->document_generation;
    }
    const auto hooks = retirement_hooks(app);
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
    // The window's last column is inclusive while `end` is exclusive, hence the added one: a
    // window of 10 to 19 covers an `end` of 20 but not 21.
    return first >= lanes->window.first && end <= std::size_t(lanes->window.second) + 1;
}

bool studio_lanes_due(const NativeApp& app) {
    namespace panels = quova_app_shell::panels;
    if (panels::visible_center_view(app.view->tree) != panels::CenterView::Studio) {
        return false;
    }
    // After a lane error the lanes are no longer expected, so a waiting screenshot is not held up
    // by them.
    if (app.view->studio.requests.lane_error) {
        return false;
    }
    const auto* compiled = app.documents->session.current_compiled();
    return compiled && compiled->orvik_score;
}

}  // namespace quova_app_frame
