// How an applied assistant score edit left the parts wired: the part maps just before and just after the edit,
// compared a few frames later, once the routing has given new General MIDI parts their channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "quova/app/assistant/wiring_outcome.h"
#include "quova/app/racks/part_map/part_map.h"

namespace quova_app_assistant {

struct PendingScoreEditDiff {
    quova_app_racks_part_map::PartMap before;
    quova_app_racks_part_map::PartMap after;
    std::chrono::steady_clock::time_point created;
    std::uint64_t conversation = 0;
    std::uint64_t revision = 0;  // the source revision the edit became
    /// The shell's routed-channel generation when the edit applied: the routing has settled once it moved on.
    std::uint64_t routed_channels_generation = 0;

    /// The record of an edit just applied. A General MIDI part that declares no score channel has no settled
    /// channel yet, so the after map leaves it out.
    [[nodiscard]] static PendingScoreEditDiff make(std::uint64_t conversation, quova_app_racks_part_map::PartMap before,
                                                   quova_app_racks_part_map::PartMap after, std::uint64_t revision,
                                                   std::chrono::steady_clock::time_point now);
    /// The effects of the edit, a General MIDI part without a channel taking the one the live map now gives it
    /// when it still plays General MIDI there.
    [[nodiscard]] std::vector<WiringEffect> effects(const quova_app_racks_part_map::PartMap& live) const;
};

}  // namespace quova_app_assistant
