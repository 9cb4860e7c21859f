// The studio lanes across frames: the strip service with its supervision, the lane inputs of the open score,
// the last request, and the upload that turns a delivered set into the installed lane textures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_strip_inputs.h"
#include "quova/app/views/studio/lane_textures.h"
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
    std::optional<LaneViewUpload> upload;
    std::optional<LaneViewState> installed;
    /// Textures of replaced sets, freed over the next frames.
    LaneTextureRetirement texture_retirement;
    /// Drops what replaced sets held in main memory; started with the first delivery.
    std::unique_ptr<LaneCpuRetirement> cpu_retirement;
    std::unique_ptr<LaneStripRequestInputsCache> inputs = std::make_unique<LaneStripRequestInputsCache>();
    /// The document the inputs were prepared for.
    std::uint64_t document_generation = 0;
};

/// Once a frame: frees this frame's share of retired textures, and only once none is left takes the newest
/// delivered set, uploads its share and installs it once complete, retiring what it replaced. True while
/// uploading or freeing waits for the next frame, or a delivered set waits for the retirement thread to take the
/// set it replaced before.
bool receive_lane_strips(StudioLanes& studio, quova_app_shell::ShellState& shell, gui::Context& ctx);

}  // namespace quova_app_views_studio
