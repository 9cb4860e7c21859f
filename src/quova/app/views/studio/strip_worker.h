// The engraving side of the lane strip service: on its own thread, with one painter for its life, it lays the
// score out for one endless system, shrinks the scale and the window until the set fits the delivery limits,
// and cuts every requested lane into one image per measure column. It keeps its last layout, so scrolling and
// zooming a score do not read and lay it out again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quova/app/views/studio/strip_cache.h"
#include "quova/app/views/studio/strip_service.h"

namespace quova_app_views_studio {

/// One request as the worker receives it.
struct StripJobRequest {
    SharedLanes lanes;
    SharedText musicxml;
    StripKey key;
    std::uint64_t source_generation = 0;
    std::uint64_t generation = 0;  ///< stamped when posted
    std::function<void()> repaint;
};

/// Answers whether the request being served is still wanted.
using StillCurrent = std::function<bool()>;

class StripEngraver {
  public:
    StripEngraver(std::uint64_t cache_budget, std::shared_ptr<std::atomic<std::uint64_t>> cached_bytes);
    ~StripEngraver();
    StripEngraver(StripEngraver&&) noexcept;

    /// False when the painter could not be built; such an engraver ends its worker.
    [[nodiscard]] bool ready() const;
    /// The set for a request, or none when the request stopped being current on the way.
    [[nodiscard]] std::optional<StripResponse> serve(const StripJobRequest& request, const StillCurrent& current);
    /// How many times a score was laid out, for tests of reuse.
    [[nodiscard]] std::uint64_t layouts_made() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// A response carrying `message` for every requested lane.
[[nodiscard]] StripResponse all_lanes_errors(const StripJobRequest& request, const std::string& message);

}  // namespace quova_app_views_studio
