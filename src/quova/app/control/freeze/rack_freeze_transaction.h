// Installing a frozen rack, for a finished rack freeze and for a restored one alike: the render is rebound to the
// rack's return mixes, checked against the budget, handed to the engine or parked for the next one, stored, and
// its parts flagged frozen. A failure leaves the store and the flags as they were and gives back what to retire.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/freeze/freeze_store.h"
#include "quova/app/shell/state.h"
#include "quova/audio/frozen_rack.h"

namespace quova_app_control_freeze {

inline constexpr std::string_view kRackRemovedBeforeInstall = "Freeze failed: the rack was removed before install.";
inline constexpr std::string_view kReturnRoutingChanged =
    "Freeze failed: the rack return routing changed before install.";
inline constexpr std::string_view kRealtimeSourceChanged =
    "Freeze failed: the realtime rack source changed before install.";

using ArtifactSets = std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet>;

/// Hands a copy of the set to the engine, or parks it for the next one. Success gives what the engine played
/// before (none when nothing); a refusal gives back every set it holds.
using RackInstallStep =
    std::function<base::Result<std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet>, ArtifactSets>(
        quova_audio::frozen_rack::FrozenRackArtifactSet copy)>;

struct RackFreezeTransactionFailure {
    std::string message;
    ArtifactSets retire;
};

/// Installs the rack's frozen render and gives the sets it displaced, or the failure with the sets to retire.
/// `other_bytes` are those the frozen parts hold.
[[nodiscard]] base::Result<ArtifactSets, RackFreezeTransactionFailure> apply_rack_freeze_transaction(
    quova_app_freeze::FrozenRackStore& store, quova_app_shell::ShellState& shell, std::size_t other_bytes,
    quova_app_racks::RackId rack_id, quova_audio::frozen_rack::FrozenRackArtifactSet artifacts,
    quova_app_freeze::FrozenRackStoreEntry entry, const RackInstallStep& install);

}  // namespace quova_app_control_freeze
