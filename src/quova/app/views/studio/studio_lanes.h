// The studio lanes across frames: the strip service with its supervision, the lane inputs of the open score,
// the last request, and the upload that turns a delivered set into the installed lane textures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_strip_inputs.h"
#include "quova/app/views/studio/lane_view.h"
#include "quova/app/views/studio/strip_service.h"

namespace gui {
class Context;
}

namespace quova_app_views_studio {

struct StudioLanes {
    std::unique_ptr<StripService> service;
    /// The last request the service took and the notice shown while lane engraving is unavailable.
    StripRequestState requests;
    LaneUpload upload;
    std::optional<LaneViewState> installed;
    std::unique_ptr<LaneStripRequestInputsCache> inputs = std::make_unique<LaneStripRequestInputsCache>();
    /// The document the inputs were prepared for.
    std::uint64_t document_generation = 0;
};

/// Takes a delivered set, uploads its share for this frame and installs it once complete. True while more
/// uploading waits for the next frame.
bool receive_lane_strips(StudioLanes& studio, quova_app_shell::ShellState& shell, gui::Context& ctx);

}  // namespace quova_app_views_studio
