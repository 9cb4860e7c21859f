// The only reader and writer of an accepted session's channel: application control frames in both directions, and
// the all-or-nothing transactions that move one batch of shared regions. It also holds the session's lease
// accounting. Any error that leaves the channel in an unknown state poisons it for good.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "tunla/process/channel.h"
#include "tunla/process/lifecycle.h"
#include "tunla/regions/batch.h"
#include "tunla/regions/liveness.h"
#include "tunla/regions/shared_batch.h"
#include "tunla/session/control.h"
#include "tunla/session/negotiation.h"

namespace tunla::session {

/// What negotiation fixed, for both sides alike.
struct AcceptedSessionParameters {
    AcceptedFacts facts;
    uint32_t coordinator_pid = 0;
    uint32_t helper_pid = 0;
    uint32_t memory_authority = regions::kMemoryFileAuthority;
    bool operator==(const AcceptedSessionParameters&) const = default;
};

/// Why a dispatcher operation failed.
struct DispatchError {
    enum class Kind : uint8_t {
        Control,                // control
        Transport,              // transport
        Memory,                 // memory
        Batch,                  // batch
        ActiveLimit,            // reservations failed, or the peer refused capacity
        PeerPreparationFailed,  // the peer could not prepare its side
        ActivationFailed,
    };
    Kind kind = Kind::Control;
    ControlError control = ControlError::Poisoned;
    process::MessageError transport;
    regions::SharedBatchError memory;
    regions::BatchError batch;
    [[nodiscard]] std::string message() const;
};

class ControlDispatcher {
  public:
    /// Nothing when the parameters are not usable; the channel is then released (and with it the helper).
    [[nodiscard]] static std::optional<ControlDispatcher> create(process::Channel channel,
                                                                 std::optional<process::ChildLifecycle> lifecycle,
                                                                 const AcceptedSessionParameters& parameters,
                                                                 SessionEndpoint side);

    [[nodiscard]] base::Result<void, DispatchError> send(uint32_t kind, std::span<const uint8_t> payload,
                                                         AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<ControlFrame, DispatchError> receive(AbsoluteDeadline deadline);

    /// The coordinator's transfer of one batch.
    [[nodiscard]] base::Result<regions::ActiveRegionSet, DispatchError> transfer_batch(regions::TransferBatch batch,
                                                                                       AbsoluteDeadline deadline);
    /// The receiver's side of the coordinator's transfer.
    [[nodiscard]] base::Result<regions::ActiveRegionSet, DispatchError> receive_batch(
        const regions::ExpectedBatch& expected, AbsoluteDeadline deadline);

    [[nodiscard]] bool poisoned() const { return control_.poisoned(); }
    [[nodiscard]] bool transport_closed() const { return closed_; }
    /// Poisons the dispatcher and the lease state; with `close_transport` also closes the transport.
    void poison(bool close_transport = true);
    [[nodiscard]] const regions::ResourceOwner& resources() const { return resources_; }
    [[nodiscard]] const AcceptedSessionParameters& parameters() const { return parameters_; }
    [[nodiscard]] process::ChildLifecycle* lifecycle() { return lifecycle_ ? &*lifecycle_ : nullptr; }
    [[nodiscard]] const process::Channel& channel() const { return channel_; }

  private:
    ControlDispatcher(process::Channel channel, std::optional<process::ChildLifecycle> lifecycle,
                      const AcceptedSessionParameters& parameters, regions::ResourceOwner resources,
                      SessionEndpoint side);

    struct Records;
    [[nodiscard]] base::Result<void, DispatchError> send_record(std::span<const uint8_t> record,
                                                                std::span<const int> descriptors,
                                                                AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<std::vector<uint8_t>, DispatchError> receive_record(AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, DispatchError> expect_record(const regions::ManifestBytes& expected,
                                                                  AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<uint64_t, DispatchError> open_transaction(AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, DispatchError> close_transaction();
    [[nodiscard]] bool within_limits(const regions::TransferManifest& manifest) const;
    /// Poisons the dispatcher and gives back the error that did it.
    [[nodiscard]] DispatchError poisoned(DispatchError error);
    /// One batch's transaction once the receiver has granted it capacity.
    struct Transfer;
    [[nodiscard]] base::Result<Transfer, DispatchError> propose_transfer(regions::TransferBatch batch,
                                                                         AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, DispatchError> preflight_transfer(const Transfer& transfer,
                                                                       AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, DispatchError> hand_over_regions(const Transfer& transfer,
                                                                      AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<regions::ActiveRegionSet, DispatchError> activate_transfer(Transfer transfer);

    process::Channel channel_;
    std::optional<process::ChildLifecycle> lifecycle_;
    AcceptedSessionParameters parameters_;
    ControlState control_;
    regions::ResourceOwner resources_;
    SessionEndpoint side_;
    uint64_t next_transaction_ = 1;
    bool closed_ = false;
};

}  // namespace tunla::session
