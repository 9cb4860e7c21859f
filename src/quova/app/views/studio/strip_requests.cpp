/*
 * Compares what the studio shows and last asked for with the current session, zoom and scroll
 * position, and posts a new strip request when they no longer agree. Both request functions pass
 * preconditions_hold first, then read the view into a Frame, choose a window and go through
 * submit, the one place here that records a request. The state shared between calls is
 * studio.requests.requested; once it is cleared, the next call is free to send again. Replaced
 * lane inputs are collected after submit, because preparing the new inputs happens there.
 */
#include "quova/app/views/studio/strip_requests.h"

#include <algorithm>
#include <cmath>

#include "quova/app/views/studio/studio_zoom.h"

namespace quova_app_views_studio {
namespace {

using Window = std::pair<std::uint32_t, std::uint32_t>;

/// A negative or non-finite viewport edge or width counts as 0.
float viewport_value(float v) {
    return std::isfinite(v) && v > 0 ? v : 0.0f;
}

struct Frame {
    std::uint64_t key = 0;
    std::uint8_t bucket = 0;
    float left = 0;
    float width = 0;
};

Frame frame_of(const StripRequestView& f) {
    return {f.session.revision, studio_zoom_bucket_of(f.view->scale), viewport_value(f.view->scroll_x),
            viewport_value(f.view->viewport_width_px)};
}

// The idle check comes first, so while the retirement service is busy no strip service is spawned
// and no dead worker is polled. The callers read f.view only after this returned true, and it must
// not be null then.
bool preconditions_hold(StudioLanes& studio, const StripRequestView& f, const LaneRetirement& retirement) {
    if (!retirement.idle()) {
        return false;  // replaced inputs must not pile up on the UI thread
    }
    if (!studio.service) {
        studio.service = StripService::spawn();
    }
    return supervise_strip_worker(*studio.service, studio.requests, f.now);
}

Window step_window(const StudioLanes& studio, const Frame& fr) {
    if (studio.installed) {
        return request_window(studio.installed->grid, fr.left, fr.width);
    }
    return kFirstWindow;
}

/// Whether nothing needs requesting this frame although neither the document nor the bucket changed; may
/// move the window's start to the first visible column.
bool covered(const LaneViewState& lanes, const StripKey& last, const Frame& fr, Window& window) {
    const bool catching_up = lane_view_catching_up(lanes, last);
    const auto [first_visible, end_visible] = visible_column_range(lanes.grid, fr.left, fr.width);
    if (catching_up) {
        // The delivery was cut short. With 0 to 15 requested and 0 to 7 delivered, next_needed is
        // 8: visible columns 2 to 7 give end_visible 8 and need nothing, while 4 to 9 give 10 and
        // lead to a request starting at 4.
        const std::size_t next_needed = std::size_t(lanes.window.second) + 1;
        if (last.first_column <= first_visible && next_needed >= end_visible) {
            return true;
        }
    } else {
        const bool shows_last = lanes.revision == last.revision && lanes.bucket == last.bucket &&
                                lanes.window == Window{last.first_column, last.last_column};
        const bool inside = first_visible >= last.first_column && end_visible <= std::size_t(last.last_column) + 1;
        // While the answer to the last request is still out, visible columns inside its window are
        // worth waiting for; asking again would replace a request not yet started.
        if (!(shows_last && window.first >= last.first_column) && inside) {
            return true;
        }
        if (!window_needs_request({last.first_column, last.last_column}, lanes.grid, fr.left, fr.width)) {
            return true;
        }
    }
    if (catching_up || window.first < last.first_column) {
        // Starting at the first visible column matters because the worker shortens a window from
        // its end.
        const auto first = std::uint32_t(first_visible);
        window = {first, std::max(first, window.second)};
    }
    return false;
}

// NoInputs leaves the request state untouched, so a later frame tries again; Refused clears the
// last request and sets the error; Accepted records the key and clears the error.
enum class Submission : std::uint8_t { NoInputs, Refused, Accepted };

Submission submit(StudioLanes& studio, const StripRequestView& f, const Frame& fr, Window window) {
    const auto inputs = studio.inputs->for_session(f.session, f.now, f.repaint);
    if (!inputs) {
        return Submission::NoInputs;
    }
    const StripKey key{inputs->revision, window.first, window.second, fr.bucket};
    if (!studio.service->request_shared(key, inputs->lanes, inputs->musicxml, f.repaint)) {
        studio.requests.requested.reset();
        studio.requests.lane_error = std::string(kLaneWorkerStopped);
        return Submission::Refused;
    }
    studio.requests.requested = key;
    studio.requests.lane_error.reset();
    return Submission::Accepted;
}

}  // namespace

void forget_last_strip_request(StudioLanes& studio) {
    studio.requests.requested.reset();
}

bool lane_view_catching_up(const LaneViewState& lanes, const StripKey& last) {
    const std::size_t columns = lanes.grid.columns().size();
    if (columns == 0 || lanes.revision != last.revision || lanes.bucket != last.bucket ||
        lanes.window.first != last.first_column) {
        return false;
    }
    // With 0 to 15 requested, 40 columns and 0 to 7 delivered, 7 < 15 holds. A score of 10 columns
    // caps the target at 9, so 0 to 9 counts as complete. Empty grids returned above, since
    // columns - 1 would wrap.
    return std::size_t(lanes.window.second) < std::min<std::size_t>(last.last_column, columns - 1);
}

void mark_lane_view_stale_if_outdated(StudioLanes& studio) {
    auto& lanes = studio.installed;
    if (!lanes || lanes->stale) {
        return;
    }
    const auto& last = studio.requests.requested;
    if (!last || lanes->revision != last->revision || lanes->bucket != last->bucket) {
        lanes->stale = true;
    }
}

std::vector<LaneStripRetirement> request_lane_strips_at_current_zoom_and_take_retired(
    StudioLanes& studio, const StripRequestView& f, const LaneRetirement& retirement) {
    if (!preconditions_hold(studio, f, retirement)) {
        return {};
    }
    const Frame fr = frame_of(f);
    (void)submit(studio, f, fr, step_window(studio, fr));
    // Collected whatever submit answered, because preparing the inputs may already have replaced
    // older ones.
    return studio.inputs->take_retired();
}

void maybe_request_lane_strips_for_zoom(StudioLanes& studio, const StripRequestView& f,
                                        const LaneRetirement& retirement) {
    if (!preconditions_hold(studio, f, retirement)) {
        return;
    }
    const Frame fr = frame_of(f);
    const auto& last = studio.requests.requested;
    const bool changed = !last || last->revision != fr.key || last->bucket != fr.bucket;
    Window window = step_window(studio, fr);
    if (!studio.installed) {
        if (!changed) {
            return;
        }
    } else if (last && !changed && covered(*studio.installed, *last, fr, window)) {
        return;
    }
    if (last && last->revision == fr.key && last->bucket == fr.bucket && last->first_column == window.first &&
        last->last_column == window.second) {
        return;
    }
    const auto outcome = submit(studio, f, fr, window);
    if (auto retired = studio.inputs->take_retired(); !retired.empty()) {
        retirement.retire(std::move(retired));
    }
    // Strips of another document or zoom are marked here only once a request for their replacement
    // was taken.
    if (outcome == Submission::Accepted && studio.installed &&
        (studio.installed->revision != fr.key || studio.installed->bucket != fr.bucket)) {
        studio.installed->stale = true;
    }
}

}  // namespace quova_app_views_studio
