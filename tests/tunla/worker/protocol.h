// What the session tests and their worker program agree on: control kinds, the four-region set and its laps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tunla/core/layout.h"
#include "tunla/regions/batch.h"

namespace tunla_test {

inline constexpr uint32_t kEcho = 0x80000001;
inline constexpr uint32_t kReceiveRegions = 0x80000002;   // then run the laps
inline constexpr uint32_t kForkAndSend = 0x80000003;      // a forked child of the worker sends a frame
inline constexpr uint32_t kStartGrandchild = 0x80000004;  // answers with the grandchild's pid
inline constexpr uint32_t kTryWritingReadOnly = 0x80000005;
inline constexpr uint32_t kExitWith = 0x80000006;
inline constexpr uint32_t kCloseAndExit = 0x80000007;
inline constexpr uint32_t kDescribeStart = 0x80000008;
inline constexpr uint32_t kReport = 0x800000FF;

inline const std::vector<uint8_t> kAcceptedHello = {'h', 'e', 'l', 'l', 'o'};

// Regions 1 (audio in) and 3 (commands) are written by the coordinator, 2 (audio out) and 4 (status) by the
// worker; each region's slots are acknowledged in a region of the other side.
inline constexpr uint32_t kAudioIn = 1;
inline constexpr uint32_t kAudioOut = 2;
inline constexpr uint32_t kCommands = 3;
inline constexpr uint32_t kStatus = 4;
inline constexpr uint32_t kAudioSlots = 4;
inline constexpr uint32_t kControlSlots = 2;
inline constexpr uint32_t kAudioPayload = 512;
inline constexpr uint32_t kControlPayload = 64;
inline constexpr uint64_t kLaps = 3000;
inline constexpr uint64_t kGeneration = 1;

inline std::shared_ptr<const tunla_core::RegionSetLayout> region_set() {
    using namespace tunla_core;
    std::vector<RegionRoleSpec> roles = {{1, kAudioIn, kAudioSlots, kAudioPayload, kAudioSlots},
                                         {2, kAudioOut, kAudioSlots, kAudioPayload, kAudioSlots},
                                         {1, kCommands, kControlSlots, kControlPayload, kControlSlots},
                                         {2, kStatus, kControlSlots, kControlPayload, kControlSlots}};
    std::vector<AcknowledgementRoute> routes;
    for (uint32_t k = 0; k < kAudioSlots; ++k) {
        routes.push_back({kAudioOut, kAudioIn, k, k});
        routes.push_back({kAudioIn, kAudioOut, k, k});
    }
    for (uint32_t k = 0; k < kControlSlots; ++k) {
        routes.push_back({kStatus, kCommands, k, k});
        routes.push_back({kCommands, kStatus, k, k});
    }
    SchemaId schema{'t', 'e', 's', 't'};
    return std::make_shared<const RegionSetLayout>(
        RegionSetLayout::calculate(schema, kGeneration, roles, routes, {1 << 20, 16, 16, 4096}).value());
}

inline tunla_core::RegionExpectation expectation_for(const tunla_core::RegionLayout& region, uint64_t length) {
    return {region.schema, kGeneration, length, region.role, region.writer_side};
}

}  // namespace tunla_test
