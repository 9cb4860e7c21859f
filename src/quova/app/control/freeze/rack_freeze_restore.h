// The shared racks of an opened session that come back frozen: which stored rack freezes still describe their
// rack and may enter the restore, and the install of a decoded rack once it is still current. Every rack that
// does not make it gives its freeze token back, so that the rack manager reopens the live rack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/control/freeze/freeze_restore.h"
#include "quova/app/control/freeze/rack_freeze_transaction.h"

namespace quova_app_control_freeze {

using RackManifests = std::vector<std::pair<quova_app_racks::RackId, quova_app_session_file::RackFreezeManifestRow>>;
using RackMemberSignatures =
    std::vector<std::pair<quova_app_racks::RackId, std::vector<std::pair<std::size_t, std::uint64_t>>>>;

/// What the rack side of the restore asks of the application around it.
struct RackRestoreHost {
    /// The output frozen racks are rendered for, with its callback size; none while unknown.
    std::optional<RackFreezeOutputAuthority> output;
    std::uint64_t output_generation = 0;
    /// Takes the rack's live worker out of play for the restore; none when the rack cannot be frozen now.
    std::function<std::optional<quova_app_freeze::RackFreezeToken>(quova_app_racks::RackId)> begin_freeze;
    std::function<bool(const quova_app_freeze::RackFreezeToken&, const quova_app_racks::InstrumentRack&)>
        token_is_current;
    RackTokenRelease release;
    /// Carries the render to the next engine under `authority`; false when the rack manager or the carried racks
    /// refuse it.
    std::function<bool(quova_audio::frozen_rack::FrozenRackArtifactSet, quova_app_freeze::FrozenRackAuthority)> park;
    /// Drops artifact sets off the UI thread.
    std::function<void(ArtifactSets)> retire;
};

/// Adds to the plan each stored rack freeze whose manifest still describes the rack as it is now and for which a
/// freeze token is granted.
void admit_rack_restores(FreezeRestorePlan& plan, const RackManifests& manifests,
                         const RackMemberSignatures& signatures, const std::filesystem::path& session,
                         const FreezeContext& context, const RackRestoreHost& host);

/// Installs the decoded racks that still fit the document, the output and their tokens as frozen racks carried to
/// the next engine; releases the token and retires the audio of every other.
void apply_restored_racks(std::vector<RestoredRackFreeze> racks, quova_app_freeze::FrozenRackStore& store,
                          const FreezeContext& context, const RackRestoreHost& host);

}  // namespace quova_app_control_freeze
