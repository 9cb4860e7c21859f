// Live regions and data planes for tests: real shared regions made through the IPC library's own transfer within
// this process, so that a test can play both sides of a session's laps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/plane.h"
#include "tunla/regions/liveness.h"
#include "tunla/regions/region.h"
#include "tunla/regions/shared_batch.h"

namespace kavlo_isolation_test {

/// The four live regions of one session of a layout, as the host and as the worker hold them. Each writer and
/// reader takes its region's owner, so each is made once.
struct LiveRegions {
    std::shared_ptr<const tunla_core::RegionSetLayout> set;
    std::uint64_t generation = 0;
    std::vector<std::unique_ptr<tunla::regions::SharedRegionOwner>> host, worker;
    tunla::regions::ResourceOwner host_leases;
    tunla::regions::ResourceOwner worker_leases;

    explicit LiveRegions(const kavlo_isolation::layout::LayoutInputs& inputs);

    [[nodiscard]] std::uint64_t length(kavlo_isolation::layout::RegionRole role) const;
    [[nodiscard]] kavlo_isolation::plane::NativeActiveWriter writer(kavlo_isolation::plane::Side side,
                                                                    kavlo_isolation::layout::RegionRole role);
    [[nodiscard]] kavlo_isolation::plane::NativeActiveReader reader(kavlo_isolation::plane::Side side,
                                                                    kavlo_isolation::layout::RegionRole role);
};

struct LivePlanes {
    std::shared_ptr<LiveRegions> regions;  // keeps the regions' owners alive as long as the planes
    std::unique_ptr<kavlo_isolation::plane::DataPlane> host, worker;
};

/// Both sides of a sealed plane of the layout `inputs`.
[[nodiscard]] LivePlanes make_live_planes(const kavlo_isolation::layout::LayoutInputs& inputs);

}  // namespace kavlo_isolation_test
