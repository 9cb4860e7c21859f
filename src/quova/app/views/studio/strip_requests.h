// Once a frame, whether the studio needs a new set of lane strips: another document, another zoom bucket, or
// visible columns that left the requested window (or that a narrower delivery has not reached yet). The lane
// view shows stale until the answer to the newest request replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "quova/app/shell/studio_view.h"
#include "quova/app/views/studio/lane_strip_inputs.h"
#include "quova/app/views/studio/studio_lanes.h"

namespace quova_app_views_studio {

/// Replaced lane inputs are accounted to the retirement service as this many bytes, whatever their size.
inline constexpr std::uint64_t kRetiredLaneInputsBytes = std::uint64_t{1} << 31;
/// The first request of a document without a lane view.
inline constexpr std::pair<std::uint32_t, std::uint32_t> kFirstWindow{0, 15};

/// The large-data retirement service as a request needs it.
struct LaneRetirement {
    /// Polls the service and answers whether it is idle with a worker running.
    std::function<bool()> idle;
    /// Hands a non-empty list over, accounted as `kRetiredLaneInputsBytes`.
    std::function<void(std::vector<LaneStripRetirement>)> retire;
};

/// What decides a request this frame.
struct StripRequestView {
    SessionLaneSource session;
    const quova_app_shell::StudioViewState* view = nullptr;
    std::chrono::steady_clock::time_point now;
    std::function<void()> repaint;
};

/// A lane view that is not stale goes stale without a last request, or when it shows another document or
/// zoom bucket than the last request.
void mark_lane_view_stale_if_outdated(StudioLanes& studio);

/// Requests strips when the document, the bucket or the window needs it, once the retirement service is idle
/// and the strip worker usable; retires the lane inputs a request replaced.
void maybe_request_lane_strips_for_zoom(StudioLanes& studio, const StripRequestView& frame,
                                        const LaneRetirement& retirement);

/// Requests strips for the current zoom and window whatever was requested before (once the same preconditions
/// hold) and gives the replaced lane inputs to the caller instead of retiring them.
[[nodiscard]] std::vector<LaneStripRetirement> request_lane_strips_at_current_zoom_and_take_retired(
    StudioLanes& studio, const StripRequestView& frame, const LaneRetirement& retirement);

/// Forgets the last request when another document takes the view: its strips share nothing with the old ones,
/// though a new document's revisions count from the same start, so a request of the old one at the same revision,
/// bucket and window would otherwise stand for the new one's and none would be sent.
void forget_last_strip_request(StudioLanes& studio);

/// Whether the installed strips stop short of what was requested, so that the next column is still to come.
[[nodiscard]] bool lane_view_catching_up(const LaneViewState& lanes, const StripKey& last);

}  // namespace quova_app_views_studio
