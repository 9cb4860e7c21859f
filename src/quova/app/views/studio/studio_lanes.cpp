#include "quova/app/views/studio/studio_lanes.h"

#include "quova/app/support/background_cleanup.h"
#include "quova/app/views/studio/strip_budget.h"
#include "quova/app/views/studio/studio_canvas.h"

namespace quova_app_views_studio {
namespace {

/// A replaced lane state holds every texture of its window; it is released off the UI thread.
void retire(std::optional<LaneViewState> state) {
    if (!state) {
        return;
    }
    auto held = std::make_shared<std::optional<LaneViewState>>(std::move(state));
    quova_app_support::background_cleanup::detach("quova-lane-cache-retire", [held] { held->reset(); });
}

}  // namespace

bool receive_lane_strips(StudioLanes& studio, quova_app_shell::ShellState& shell, gui::Context& ctx) {
    if (studio.service) {
        if (auto response = studio.service->try_recv()) {
            // The upload checks the limits again: a set is never trusted to be as small as its worker said.
            studio.upload.begin(enforce_strip_delivery_budget(std::move(*response)));
        }
    }
    if (auto finished = studio.upload.step(ctx)) {
        retire(apply_strip_swap(shell, studio.installed, std::move(*finished)));
        shell.changed = true;
    }
    return studio.upload.in_progress();
}

}  // namespace quova_app_views_studio
