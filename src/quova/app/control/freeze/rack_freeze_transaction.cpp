/*
 * Puts a rendered rack into the store in an order that lets a refusal leave the store and the
 * parts' frozen flags as they were: checks first, then the caller's install step, then the changes
 * to both. Ownership of the audio comes back either way, as displaced sets on success and as the
 * refused render on failure, so that the caller decides where it is dropped.
 */
#include "quova/app/control/freeze/rack_freeze_transaction.h"

#include <algorithm>

#include "quova/app/racks/rack_outputs.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_control_freeze {

namespace frozen = quova_audio::frozen_rack;

namespace {

base::Result<ArtifactSets, RackFreezeTransactionFailure> refuse(std::string message, ArtifactSets retire) {
    return base::fail(RackFreezeTransactionFailure{std::move(message), std::move(retire)});
}

ArtifactSets just(frozen::FrozenRackArtifactSet set) {
    ArtifactSets sets;
    sets.push_back(std::move(set));
    return sets;
}

}  // namespace

base::Result<ArtifactSets, RackFreezeTransactionFailure> apply_rack_freeze_transaction(
    quova_app_freeze::FrozenRackStore& store, quova_app_shell::ShellState& shell, std::size_t other_bytes,
    quova_app_racks::RackId rack_id, frozen::FrozenRackArtifactSet artifacts,
    quova_app_freeze::FrozenRackStoreEntry entry, const RackInstallStep& install) {
    const auto& racks = *shell.racks;
    const auto found = std::find_if(racks.begin(), racks.end(), [&](const auto& rack) { return rack.id == rack_id; });
    if (found == racks.end()) {
        return refuse(std::string(kRackRemovedBeforeInstall), just(std::move(artifacts)));
    }
    const quova_app_racks::InstrumentRack& rack = *found;
    // Must come before the install step, so that the copy handed out and the set stored here carry
    // the same return mixes.
    const auto mixes = quova_app_racks::return_mixes(rack);
    if (!artifacts.rebind_return_mixes(mixes)) {
        return refuse(std::string(kReturnRoutingChanged), just(std::move(artifacts)));
    }
    entry.stamp.destinations.clear();
    for (const auto& route : quova_app_racks::rack_output_routes(rack)) {
        entry.stamp.destinations.push_back(route.destination);
    }
    entry.stamp.rack = rack;
    if (auto fits = store.check_install(rack_id, artifacts, other_bytes); !fits) {
        return refuse("Freeze failed: " + fits.error().message(), just(std::move(artifacts)));
    }
    // The last step that can refuse. It is given the set without a move because the store still
    // needs the original.
    auto installed = install(artifacts);
    if (!installed) {
        auto sets = std::move(installed).error();
        sets.insert(sets.begin(), std::move(artifacts));
        return refuse(std::string(kRealtimeSourceChanged), std::move(sets));
    }
    ArtifactSets displaced;
    if (*installed) {
        displaced.push_back(std::move(**installed));
    }
    // The old members are cleared before the new ones are set: if the rack held parts 1, 2 and now
    // holds 2, 3, part 2 ends up frozen. The reverse order would clear it.
    if (auto previous = store.remove(rack_id)) {
        for (std::size_t part : previous->artifacts.members()) {
            quova_app_shell::set_part_frozen(shell, part, false);
        }
        displaced.push_back(std::move(previous->artifacts));
    }
    // Copied out because the artifacts move into the entry, and the entry into the store, before
    // the flags are set.
    const std::vector<std::size_t> members(artifacts.members().begin(), artifacts.members().end());
    entry.artifacts = std::move(artifacts);
    store.install(rack_id, std::move(entry));
    for (std::size_t part : members) {
        quova_app_shell::set_part_frozen(shell, part, true);
    }
    return displaced;
}

}  // namespace quova_app_control_freeze
