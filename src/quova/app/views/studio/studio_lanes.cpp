#include "quova/app/views/studio/studio_lanes.h"

#include <algorithm>
#include <cmath>

#include "quova/app/support/background_cleanup.h"
#include "quova/app/views/studio/strip_budget.h"
#include "quova/app/views/studio/studio_canvas.h"
#include "quova/app/views/studio/studio_zoom.h"

namespace quova_app_views_studio {
namespace {

constexpr double kBucketRatio = 1.25;

/// A replaced lane state holds every texture of its window; it is released off the UI thread.
void retire(std::optional<LaneViewState> state) {
    if (!state) {
        return;
    }
    auto held = std::make_shared<std::optional<LaneViewState>>(std::move(state));
    quova_app_support::background_cleanup::detach("quova-lane-cache-retire", [held] { held->reset(); });
}

}  // namespace

void mark_lane_view_stale_if_outdated(StudioLanes& studio, std::uint64_t revision) {
    if (studio.installed) {
        studio.installed->stale = studio.installed->revision != revision;
    }
}

void maybe_request_lane_strips_for_zoom(StudioLanes& studio, const quova_app_shell::ShellState& shell,
                                        const LaneInputs& inputs, std::chrono::steady_clock::time_point now,
                                        std::function<void()> repaint) {
    if (!inputs.lanes || inputs.lanes->empty() || !inputs.musicxml || inputs.musicxml->empty()) {
        return;
    }
    if (!studio.service) {
        studio.service = StripService::spawn();
    }
    if (!supervise_strip_worker(*studio.service, studio.requests, now)) {
        return;
    }
    const auto& view = shell.studio_view;
    const std::uint8_t bucket = studio_zoom_bucket_of(view.scale);
    StripKey key{inputs.revision, 0, 0, bucket};
    const LaneViewState* installed = studio.installed ? &*studio.installed : nullptr;
    const bool comparable = installed && installed->revision == inputs.revision && !installed->grid.empty();
    if (comparable) {
        // Columns are the same measures at every bucket; only their widths scale. At another bucket the
        // anchored position says where the view will be once the new strips arrive.
        float scroll = view.scroll_x;
        float width = view.viewport_width_px;
        if (installed->bucket != bucket && view.scroll_anchor) {
            const auto ratio = static_cast<float>(std::pow(kBucketRatio, int(bucket) - int(installed->bucket)));
            scroll = static_cast<float>(installed->grid.qstamp_to_x(view.scroll_anchor->first)) -
                     view.scroll_anchor->second / ratio;
            width /= ratio;
        }
        const auto window = request_window(installed->grid, std::max(scroll, 0.0f), width);
        key.first_column = window.first;
        key.last_column = window.second;
    } else {
        // Nothing of this revision yet: the start of the score, with room for a wide view.
        key.first_column = 0;
        key.last_column = 2 * kMinRequestMargin;
    }
    if (studio.requests.requested) {
        const StripKey& asked = *studio.requests.requested;
        const bool same_source = asked.revision == key.revision && asked.bucket == key.bucket;
        if (same_source) {
            if (!comparable || installed->bucket != bucket) {
                return;  // the answer to this revision and bucket is on its way
            }
            const auto have = std::pair{asked.first_column, asked.last_column};
            if (!window_needs_request(have, installed->grid, view.scroll_x, view.viewport_width_px)) {
                return;
            }
            if (asked.first_column == key.first_column && asked.last_column == key.last_column) {
                return;
            }
        }
    }
    if (studio.service->request_shared(key, inputs.lanes, inputs.musicxml, std::move(repaint))) {
        studio.requests.requested = key;
        studio.requests.lane_error.reset();
    }
}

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
