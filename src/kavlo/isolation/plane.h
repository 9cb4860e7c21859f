// The data plane of a worker session: through it host and worker exchange laps. Each side writes two of the four
// slot regions (host: audio in and commands; worker: audio out and status) and reads the other two, and each
// acknowledges what it read by writing into its own control region (host: commands; worker: status).
//
// The plane is assembled while the session is established (`PlaneAssembler`: offers, ready records, the live
// regions, the ready barrier) and then sealed into a `DataPlane`, whose publish, read and acknowledge never
// allocate, block or wait, so that they may run on the audio thread. The first fault latches for good.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/plane_errors.h"
#include "kavlo/isolation/records.h"
#include "tunla/core/mapping.h"
#include "tunla/regions/active.h"

namespace kavlo_isolation::plane {

using layout::RegionRole;
using records::FaultBody;

enum class Side : std::uint8_t { Host, Worker };

/// Whether `role` is one this side writes.
[[nodiscard]] bool writes(Side side, RegionRole role);

/// A live region handed over by the IPC library's transfer, with its role, the session generation and the shared
/// region-set layout of the session.
template <class Active>
struct NativeActive {
    Active region;
    RegionRole role;
    std::uint64_t generation = 0;
    std::shared_ptr<const tunla_core::RegionSetLayout> set;
};
using NativeActiveWriter = NativeActive<tunla::regions::ActiveWriter>;
using NativeActiveReader = NativeActive<tunla::regions::ActiveReader>;

using NativeRegionWriter = tunla_core::WriterRegion<tunla::regions::BoundWriteMapping>;
using NativeRegionReader = tunla_core::ReaderRegion<tunla::regions::BoundReadMapping>;

/// The first fault of a plane: claimed by one compare-and-swap, stored, then published; never cleared.
class FaultLatch {
  public:
    /// The fault latched after the call: this one, or the one a raiser before it stored.
    FaultBody raise(const FaultBody& fault);
    [[nodiscard]] std::optional<FaultBody> latched() const;

  private:
    static constexpr std::uint32_t kClear = 0, kWriting = 1, kSet = 2;
    std::atomic<std::uint32_t> state_{kClear};
    FaultBody fault_;
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

/// What a successful read hands back for its acknowledgement.
struct ReadReceipt {
    std::uint32_t length = 0;
    RegionRole role;
    std::uint32_t slot = 0;
    std::uint64_t sequence = 0;
    std::uint64_t generation = 0;
    tunla_core::SlotObservation observation;
};

struct NotYetAvailable {};
using ReadOutcome = std::variant<ReadReceipt, NotYetAvailable, FaultBody>;

/// A region as the plane gives it back at the end, bound or not, so that its owner may release it.
using ReleasedWriter = std::variant<NativeActiveWriter, NativeRegionWriter>;
using ReleasedReader = std::variant<NativeActiveReader, NativeRegionReader>;

class DataPlane {
  public:
    DataPlane(DataPlane&&) = delete;  // the latch's address is shared with whoever drives the plane

    /// Publishes `payload` as sequence `sequence` of `role`, a role this side writes.
    [[nodiscard]] base::Result<void, FaultBody> publish(RegionRole role, std::uint64_t sequence,
                                                        std::span<const std::uint8_t> payload);
    /// Copies sequence `sequence` of `role`, a role the peer writes, when it is published.
    [[nodiscard]] ReadOutcome read(RegionRole role, std::uint64_t sequence, std::span<std::uint8_t> destination);
    /// Marks the read sequence consumed, so that the peer may reuse its slot.
    [[nodiscard]] base::Result<void, FaultBody> acknowledge(const ReadReceipt& receipt);

    struct Closed {
        std::optional<FaultBody> fault;
        std::vector<std::pair<RegionRole, NativeRegionWriter>> writers;
        std::vector<std::pair<RegionRole, NativeRegionReader>> readers;
    };
    [[nodiscard]] static Closed close(std::unique_ptr<DataPlane> plane);

    [[nodiscard]] FaultLatch& latch() { return latch_; }
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] Side side() const { return side_; }
    [[nodiscard]] std::uint32_t slot_count(RegionRole role) const;
    [[nodiscard]] std::uint32_t payload_capacity(RegionRole role) const;

  private:
    friend class PlaneAssembler;
    struct WriterEntry {
        NativeRegionWriter region;
        std::uint32_t slot_count;
        std::uint32_t payload_capacity;
        RegionRole role;
    };
    struct ReaderEntry {
        NativeRegionReader region;
        std::uint32_t slot_count;
        std::uint32_t payload_capacity;
        RegionRole role;
    };
    DataPlane(std::array<WriterEntry, 2> writers, std::array<ReaderEntry, 2> readers, std::uint64_t generation,
              Side side)
        : writers_(std::move(writers)), readers_(std::move(readers)), generation_(generation), side_(side) {}
    [[nodiscard]] FaultBody fail_access(std::uint32_t operation, const PlaneAccessError& error);

    std::array<WriterEntry, 2> writers_;  // the audio region, then the control region
    std::array<ReaderEntry, 2> readers_;
    std::uint64_t generation_;
    FaultLatch latch_;
    Side side_;
};

/// Assembly progress.
struct OfferAccepted {
    RegionRole role;
    std::uint32_t missing = 0;
};
struct OffersComplete {};
struct PeerReady {
    bool barrier_complete = false;
    std::uint8_t local_ready_mask = 0;
    std::uint8_t peer_ready_mask = 0;
};
struct PeerFaulted {
    FaultBody fault;
};
using Progress = std::variant<OfferAccepted, OffersComplete, PeerReady, PeerFaulted>;

class PlaneAssembler {
  public:
    [[nodiscard]] static base::Result<PlaneAssembler, ComposeError> create(const layout::LayoutInputs& inputs,
                                                                           Side side);

    /// The four region offers, roles 1 to 4.
    [[nodiscard]] std::array<records::RegionOffer, 4> local_offers() const;
    /// Feeds one record received from the peer.
    [[nodiscard]] base::Result<Progress, ComposeError> apply(const records::RecordBody& record);
    [[nodiscard]] base::Result<RegionRole, ComposeError> attach_writer(RegionRole role, NativeActiveWriter region);
    [[nodiscard]] base::Result<RegionRole, ComposeError> attach_reader(RegionRole role, NativeActiveReader region);
    /// The sealed plane once both sides attached every region; on failure the assembler stays for `abort`.
    [[nodiscard]] base::Result<std::unique_ptr<DataPlane>, ComposeError> seal();

    struct Aborted {
        FaultBody fault;
        std::vector<std::pair<RegionRole, ReleasedWriter>> writers;  // writer slot order
        std::vector<std::pair<RegionRole, ReleasedReader>> readers;  // reader slot order
    };
    /// Gives up every live region the assembler holds, with the fault that tells the peer why.
    [[nodiscard]] static Aborted abort(PlaneAssembler assembler, const ComposeError& error);

    [[nodiscard]] bool faulted() const { return state_ == State::Faulted; }

  private:
    enum class State : std::uint8_t { CollectingOffers, OffersComplete, Faulted };
    using WriterState = std::variant<std::monostate, NativeActiveWriter, NativeRegionWriter>;
    using ReaderState = std::variant<std::monostate, NativeActiveReader, NativeRegionReader>;

    PlaneAssembler(layout::IsolationLayout layout, const layout::LayoutInputs& inputs, Side side)
        : layout_(layout), inputs_(inputs), side_(side) {}
    [[nodiscard]] base::Result<Progress, ComposeError> apply_offer(const records::RegionOffer& offer);
    [[nodiscard]] base::Result<Progress, ComposeError> apply_ready(const records::RegionReady& ready);
    [[nodiscard]] ComposeError fault(ComposeError error);
    /// The slot of a role among this side's writers or readers: audio first, then control.
    [[nodiscard]] std::size_t slot_of(RegionRole role) const;
    /// The attach path both kinds of live region share: `permitted` says whether this side may hold the role in
    /// `slots`, and `validate` checks the region's layout record before it is bound.
    template <class Live, class SlotState, class Validate>
    [[nodiscard]] base::Result<RegionRole, ComposeError> attach(RegionRole role, Live live, bool permitted,
                                                                std::array<SlotState, 2>& slots, Validate validate);

    layout::IsolationLayout layout_;
    std::array<WriterState, 2> writers_;
    std::array<ReaderState, 2> readers_;
    layout::LayoutInputs inputs_;
    std::uint8_t local_ready_ = 0;
    std::uint8_t peer_offers_ = 0;
    std::uint8_t peer_ready_ = 0;
    State state_ = State::CollectingOffers;
    Side side_;
};

/// The region-layer failure of a publish, read or acknowledgement, in the plane's terms.
[[nodiscard]] PlaneAccessError map_access_error(const tunla_core::MappingError& error, std::uint64_t generation,
                                                std::uint64_t sequence);

}  // namespace kavlo_isolation::plane
