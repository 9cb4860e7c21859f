// What the rack manager reaches outside itself: the audio side that plays racks, and the coordinator that
// retires their workers. The manager runs on the UI thread and never waits on either.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/manager/freeze_token.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/racks/rack_reroute.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/rack_worker.h"
#include "quova/audio/realtime_stems.h"

namespace quova_app_racks_manager {

using quova_app_racks::InstrumentRack;
using quova_app_racks::RackId;
using RackWorkerPtr = std::unique_ptr<quova_audio::rack_worker::RackWorker>;
using quova_audio::frozen_rack::FrozenRackArtifactSet;

/// Set once by the coordinator when a retired worker is completely gone; read with acquire loads.
using RetirementFence = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] inline bool fence_is_set(const RetirementFence& fence) {
    return fence->load(std::memory_order_acquire);
}

/// The coordinator's way of retiring rack workers.
class RackRetirementSink {
  public:
    virtual ~RackRetirementSink() = default;
    /// Takes the worker for retirement and gives the fence it will set, or gives the worker back when the
    /// coordinator no longer takes work.
    virtual std::variant<RetirementFence, RackWorkerPtr> retire(RackWorkerPtr worker) = 0;
    /// A fence the coordinator sets once every job handed to it before is handled.
    virtual RetirementFence fence() = 0;
};

/// The audio side as the rack manager uses it.
class RackHost {
  public:
    virtual ~RackHost() = default;
    /// True while a real-time engine runs.
    [[nodiscard]] virtual bool has_realtime_engine() const = 0;
    /// Installs a prepared rack into the real-time engine; a refusal (also without an engine) gives the worker back.
    virtual RackWorkerPtr install_rack(quova_audio::realtime_stems::PreparedRackInstall install) = 0;
    /// Takes the rack's live worker out of the engine; none when it has none there.
    virtual RackWorkerPtr remove_realtime_rack(RackId rack) = 0;
    /// Takes the rack's frozen render out of the engine, lowering the count of installed frozen racks.
    virtual std::optional<FrozenRackArtifactSet> remove_frozen_rack(RackId rack) = 0;
    /// The engine's parameters a rack's worker is prepared against for this output; an error text without one.
    [[nodiscard]] virtual base::Result<quova_audio::realtime_stems::RackPreparationContext, std::string>
    rack_preparation_context(const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output) const = 0;
    /// The engine's parameters a frozen render is checked against; an error text without an engine.
    [[nodiscard]] virtual base::Result<quova_audio::frozen_rack::FrozenRackPreparationContext, std::string>
    frozen_rack_preparation_context() const = 0;
    /// Plays the prepared render in place of the rack's earlier one, which comes back.
    virtual FrozenReplacement replace_frozen_rack(quova_audio::frozen_rack::PreparedFrozenRackInstall install) = 0;
    /// Drops frozen renders on a thread of their own, never on the UI thread.
    virtual void retire_frozen_racks_off_ui(std::vector<FrozenRackArtifactSet> sets) = 0;
    /// The listed parts stop being played by the rack and get their own sources back.
    virtual void release_realtime_rack_members(RackId rack, std::span<const std::size_t> parts) = 0;
    /// Silences every note the worker holds, and resets the masked channels, before its routing changes in place.
    virtual void release_for_reroute(quova_audio::rack_worker::RackWorker& worker,
                                     quova_app_racks::ChannelMask channels) {
        (void)worker.release_for_reroute(channels);
    }
    [[nodiscard]] virtual quova_app_racks::PartStatusBoard& part_status_board() = 0;
};

/// The part index of every member, in member order.
[[nodiscard]] std::vector<std::size_t> rack_member_parts(const InstrumentRack& rack);
/// Gives the engine back the parts that the previous members played and no member of the new version plays.
void release_departing_members(RackHost& host, RackId rack, std::span<const quova_app_racks::RackMemberRoute> previous,
                               const InstrumentRack& next);

/// The output layout of a worker's plug-in: channels of each output bus, as its session reports them.
[[nodiscard]] std::vector<std::size_t> worker_output_layout(quova_audio::rack_worker::RackWorker& worker);
/// The identity of the worker as its voice reports it.
[[nodiscard]] std::uint64_t worker_token(const quova_audio::rack_worker::RackWorker& worker);

}  // namespace quova_app_racks_manager
