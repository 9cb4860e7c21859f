// A host and a worker data plane over real shared regions, made through the IPC library's own transfer within
// this process, so that a test can play both sides of a session's laps.
#pragma once

#include <memory>

#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/plane.h"

namespace kavlo_isolation_test {

struct LivePlanes {
    struct Regions;
    std::shared_ptr<Regions> regions;  // keeps the regions' owners alive as long as the planes
    std::unique_ptr<kavlo_isolation::plane::DataPlane> host, worker;
};

/// Both sides of a sealed plane of the layout `inputs`.
[[nodiscard]] LivePlanes make_live_planes(const kavlo_isolation::layout::LayoutInputs& inputs);

}  // namespace kavlo_isolation_test
