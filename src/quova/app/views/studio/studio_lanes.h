// The studio lanes across frames: the strip service with its supervision, the lane inputs of the open score,
// the request that follows the view's window and zoom, and the upload that turns a delivered set into the
// installed lane textures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_view.h"
#include "quova/app/views/studio/strip_service.h"

namespace gui {
class Context;
}

namespace quova_app_views_studio {

/// What the strips of one score revision are engraved from.
struct LaneInputs {
    std::uint64_t revision = 0;
    SharedLanes lanes;
    SharedText musicxml;
};

struct StudioLanes {
    std::unique_ptr<StripService> service;
    StripRequestState requests;
    LaneUpload upload;
    std::optional<LaneViewState> installed;
    std::optional<LaneInputs> inputs;
};

/// Lanes of an older revision stay on screen, tinted, until the new ones arrive.
void mark_lane_view_stale_if_outdated(StudioLanes& studio, std::uint64_t revision);

/// Asks for the strips the view needs: at first sight of a revision, at another zoom bucket, or once the view
/// reaches the guard band of the window it has.
void maybe_request_lane_strips_for_zoom(StudioLanes& studio, const quova_app_shell::ShellState& shell,
                                        const LaneInputs& inputs, std::chrono::steady_clock::time_point now,
                                        std::function<void()> repaint);

/// Takes a delivered set, uploads its share for this frame and installs it once complete. True while more
/// uploading waits for the next frame.
bool receive_lane_strips(StudioLanes& studio, quova_app_shell::ShellState& shell, gui::Context& ctx);

}  // namespace quova_app_views_studio
