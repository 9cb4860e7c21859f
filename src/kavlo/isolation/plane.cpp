/*
 * Sets up and runs the exchange of numbered messages over four mapped regions, two written by each
 * side. `PlaneAssembler` takes the peer's offers, binds this side's mappings and counts the peer's
 * ready records; all offers must be in before a ready record or an attach is accepted. When both
 * ready masks are full, `seal` moves the regions into a `DataPlane`, which publishes, reads and
 * acknowledges slots. The first fault sticks in both classes and stops further work. `close` and
 * `abort` give the regions back to the caller.
 */
#include "kavlo/isolation/plane.h"

#include <algorithm>

#include "base/invariant.h"
#include "kavlo/isolation/spin_hint.h"

namespace kavlo_isolation::plane {

namespace {

using CK = ComposeError::Kind;
using tunla_core::MappingError;
using tunla_core::SlotProtocolError;

// One bit for each role, role 1 in bit 0 up to role 4 in bit 3. The offer mask and both ready
// masks are complete when they equal this value.
constexpr std::uint8_t kAllRoles = 0b1111;

// Role 1 gives 0b0001 and role 4 gives 0b1000. The role must be at least 1, since 0 would wrap the
// shift count to a huge value, which is undefined; callers test the role or its direction first.
[[nodiscard]] std::uint8_t bit(RegionRole role) {
    return static_cast<std::uint8_t>(1u << (role.value - 1));
}

// Takes the bare number, so that a role from a peer's record can be tested before a `RegionRole`
// is made of it.
[[nodiscard]] bool valid_role(std::uint32_t role) {
    return role >= 1 && role <= layout::kRoleCount;
}

[[nodiscard]] ComposeError compose(CK kind, std::uint32_t role = 0) {
    ComposeError e;
    e.kind = kind;
    e.role = role;
    return e;
}

[[nodiscard]] ComposeError compose_record(records::RecordError record) {
    ComposeError e = compose(CK::Record);
    e.record = record;
    return e;
}

// The part of a region's layout that both sides state: it is what this side sends, and what
// `apply_offer` compares the peer's offer with.
[[nodiscard]] records::RegionOffer offer_of(const layout::RegionLayout& r) {
    return records::RegionOffer{r.role,          r.total_size, r.slot_count,  r.slot_stride, r.payload_capacity,
                                r.sample_format, r.max_frames, r.max_channels};
}

[[nodiscard]] SlotError slot_error(SlotError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0,
                                   std::uint64_t c = 0) {
    return SlotError{kind, a, b, c};
}

[[nodiscard]] PlaneAccessError access(PlaneAccessError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    PlaneAccessError e;
    e.kind = kind;
    e.first = a;
    e.second = b;
    return e;
}

// Leaves `first` and `second` as constructed, because a slot error carries its numbers inside
// `slot`.
[[nodiscard]] PlaneAccessError slot_access(SlotError slot) {
    PlaneAccessError e;
    e.kind = PlaneAccessError::Kind::Slot;
    e.slot = slot;
    return e;
}

// For the two stale-generation kinds the first number is the plane's own `generation`, and for a
// wrong slot it is the `sequence` of the failed call, followed by the library's two numbers. The
// other kinds pass on the library's numbers or carry none.
[[nodiscard]] PlaneAccessError map_slot_error(const SlotProtocolError& s, std::uint64_t generation,
                                              std::uint64_t sequence) {
    using S = SlotProtocolError::Kind;
    using P = SlotError::Kind;
    switch (s.kind) {
        case S::StaleGeneration:
            return slot_access(slot_error(P::StaleGeneration, generation, s.second));
        case S::UnpublishedSequence:
            return slot_access(slot_error(P::UnpublishedSequence));
        case S::SequenceWrap:
            return slot_access(slot_error(P::SequenceWrap));
        case S::WrongSlot:
            return slot_access(slot_error(P::WrongSlot, sequence, s.first, s.second));
        case S::UnexpectedFirstSequence:
            return slot_access(slot_error(P::UnexpectedFirstSequence, s.first, s.second));
        case S::UnexpectedPreviousSequence:
            return slot_access(slot_error(P::UnexpectedPreviousSequence, s.first, s.second));
        case S::MissingAcknowledgement:
            return slot_access(slot_error(P::MissingAcknowledgement, s.first));
        case S::StaleAcknowledgementGeneration:
            return slot_access(slot_error(P::StaleAcknowledgementGeneration, generation, s.second));
        case S::ReuseBeforeAcknowledged:
            return slot_access(slot_error(P::ReuseBeforeAcknowledged, s.first, s.second));
        case S::FutureAcknowledgement:
            return slot_access(slot_error(P::FutureAcknowledgement, s.first, s.second));
        case S::StaleSequence:
            return slot_access(slot_error(P::StaleSequence, s.first, s.second));
        case S::PayloadTooLarge:
            return slot_access(slot_error(P::PayloadTooLarge, s.first, s.second));
        // The one kind that does not become a slot error: a length that changed means that the
        // copy cannot be used, so it is reported as a torn snapshot.
        case S::LengthChanged:
            return access(PlaneAccessError::Kind::TornSnapshot, s.first, s.second);
        case S::WrongObservationRole:
            return slot_access(slot_error(P::WrongObservationRole, s.first, s.second));
        default:  // acknowledgement route problems
            return slot_access(slot_error(P::WrongAcknowledgementTarget, s.first, s.second));
    }
}

// Both wrong-target kinds become `InvalidTarget`, so the kind no longer tells whether the role or
// the slot was wrong; the library's two numbers are kept.
[[nodiscard]] PlaneAccessError map_acknowledgement_error(const tunla_core::AcknowledgementWriteError& a,
                                                         std::uint64_t generation) {
    using A = tunla_core::AcknowledgementWriteError::Kind;
    using P = AcknowledgementError::Kind;
    PlaneAccessError e;
    e.kind = PlaneAccessError::Kind::Acknowledgement;
    // There is no default case. A kind that is not listed would leave `acknowledgement` as
    // constructed, so a new kind in the library needs a case here.
    switch (a.kind) {
        case A::WrongTargetRole:
        case A::WrongTargetSlot:
            e.acknowledgement = {P::InvalidTarget, a.first, a.second};
            break;
        case A::StaleGeneration:
            e.acknowledgement = {P::StaleGeneration, generation, a.second};
            break;
        case A::UnpublishedSequence:
            e.acknowledgement = {P::UnpublishedSequence, 0, 0};
            break;
        case A::NonMonotonic:
            e.acknowledgement = {P::NonMonotonic, a.first, a.second};
            break;
    }
    return e;
}

/// Encodes the IPC library's own header of `role` into a zeroed scratch buffer and validates it: the layout a live
/// mapping of that role is bound with.
[[nodiscard]] base::Result<tunla_core::ValidatedRegionLayout, PlaneBindError> encode_and_validate(
    const tunla_core::RegionSetLayout& set, const tunla_core::RegionLayout& region) {
    const auto layout_error = [](auto&&) { return PlaneBindError{PlaneBindError::Kind::Layout}; };
    // Bounds the size before the allocation below, which takes the region's full `total_size`.
    if (region.total_size > layout::kRegionSetLimits.max_region_bytes) {
        return base::fail(PlaneBindError{PlaneBindError::Kind::Layout});
    }
    std::vector<std::uint8_t> scratch(region.total_size);
    if (auto encoded = region.encode_into(scratch); !encoded) {
        return base::fail(layout_error(encoded.error()));
    }
    // The expectation is taken from the very region that was encoded. A failure here therefore
    // speaks of the entry and its set, not of the live mapping, which this function does not look
    // at.
    const tunla_core::RegionExpectation expected{region.schema, region.generation, region.total_size, region.role,
                                                 region.writer_side};
    auto validated = tunla_core::ValidatedRegionLayout::validate(scratch, expected, set);
    if (!validated) {
        return base::fail(PlaneBindError{PlaneBindError::Kind::Layout});
    }
    return std::move(*validated);
}

// Size mismatches and stale generations keep their numbers; the remaining causes are reduced to
// `Misaligned` or `Layout` without any.
[[nodiscard]] PlaneBindError map_bind_error(const MappingError& e) {
    switch (e.kind) {
        case MappingError::Kind::LengthMismatch:
            return {PlaneBindError::Kind::SizeMismatch, e.first, e.second};
        case MappingError::Kind::Misaligned:
            return {PlaneBindError::Kind::Misaligned};
        case MappingError::Kind::Layout:
            if (e.layout.kind == tunla_core::LayoutError::Kind::StaleGeneration) {
                return {PlaneBindError::Kind::StaleGeneration, e.layout.first, e.layout.second};
            }
            return {PlaneBindError::Kind::Layout};
        default:
            return {PlaneBindError::Kind::Layout};
    }
}

/// The checks both kinds of live region pass before they are bound: the role is in the set, and the validated
/// record agrees with the live region and with the set's entry for its role.
template <class Active>
[[nodiscard]] base::Result<tunla_core::ValidatedRegionLayout, PlaneBindError> bind_layout(
    const NativeActive<Active>& live, const layout::ValidatedRegionLayout& validated) {
    // A role of zero is a programming error and breaks the invariant, whereas a role that the set
    // does not hold is an ordinary bind error.
    base::invariant(live.role.value != 0, "a region role is never zero");
    const tunla_core::RegionLayout* entry = live.set->region(tunla_core::RoleId{live.role.value});
    if (entry == nullptr) {
        return base::fail(PlaneBindError{PlaneBindError::Kind::Layout});
    }
    const layout::RegionLayout& record = validated.layout;
    // The record describes the role that `attach` was asked for, so a live region of another role
    // or generation is refused here at the latest. Slot count and payload capacity tie this
    // program's record to the IPC library's entry.
    if (record.role != live.role.value || record.generation != live.generation ||
        record.slot_count != entry->slot_count || record.payload_capacity != entry->payload_capacity) {
        return base::fail(PlaneBindError{PlaneBindError::Kind::Layout});
    }
    return encode_and_validate(*live.set, *entry);
}

/// The live mapping's own header, checked as the IPC library checks it, and then this side's record of the role.
[[nodiscard]] base::Result<layout::ValidatedRegionLayout, ComposeError> validated_reader_layout(
    const NativeActiveReader& live, const layout::LayoutExpectations& expected, const layout::RegionLayout& local) {
    // Uses the length that the mapping itself reports, which also becomes the expected size in the
    // header check. The limit is tested first because the whole region is then copied to the heap.
    const std::uint64_t length = live.region.usable_length();
    if (length > layout::kRegionSetLimits.max_region_bytes) {
        ComposeError e = compose(CK::Access, live.role.value);
        e.access = access(PlaneAccessError::Kind::OutOfBounds, 0, length);
        return base::fail(e);
    }
    // The header is checked in a private copy, so bytes that the peer may still write cannot
    // change between one check and the next.
    std::vector<std::uint8_t> copy(length);
    if (live.region.read_into(0, copy) != tunla::regions::ReadOutcome::Copied) {
        ComposeError e = compose(CK::Access, live.role.value);
        e.access = access(PlaneAccessError::Kind::OutOfBounds, 0, length);
        return base::fail(e);
    }
    const tunla_core::RegionLayout* entry = live.set->region(tunla_core::RoleId{live.role.value});
    if (entry == nullptr) {
        ComposeError e = compose(CK::GeometryMismatch, live.role.value);
        e.field = "core_topology";
        return base::fail(e);
    }
    const tunla_core::RegionExpectation ipc{entry->schema, live.generation, length, live.role.value,
                                            entry->writer_side};
    auto header = tunla_core::ValidatedRegionLayout::validate(copy, ipc, *live.set);
    if (!header) {
        using T = tunla_core::LayoutError::Kind;
        using L = layout::LayoutError::Kind;
        const tunla_core::LayoutError& t = header.error();
        // A header that disagrees with the set is reported like a role that the set lacks: both
        // are a geometry mismatch in `core_topology`.
        if (t.kind == T::TopologyMismatch) {
            ComposeError e = compose(CK::GeometryMismatch, live.role.value);
            e.field = "core_topology";
            return base::fail(e);
        }
        // Starts with the library's two numbers and a provisional kind that the listed cases
        // replace. A kind without a counterpart falls to the default, which drops the numbers as
        // well.
        layout::LayoutError mapped{L::Overflow, t.first, t.second, 0};
        switch (t.kind) {
            case T::MappingTooSmall:
                mapped.kind = L::MappingTooSmall;
                break;
            case T::BadMagic:
                mapped.kind = L::BadMagic;
                break;
            case T::BadVersion:
                mapped.kind = L::BadVersion;
                break;
            case T::SchemaMismatch:
                mapped.kind = L::IncompatibleBuild;
                break;
            case T::StaleGeneration:
                mapped.kind = L::StaleGeneration;
                break;
            case T::UnexpectedRole:
                mapped.kind = L::UnexpectedRole;
                break;
            case T::AcknowledgementNotZero:
                mapped.kind = L::AcknowledgementNotZero;
                break;
            case T::SlotMetadataNotInitialized:
                mapped.kind = L::SlotMetadataNotInitialized;
                break;
            case T::BadSlotStride:
                mapped.kind = L::BadSlotStride;
                break;
            case T::CapabilityPaddingNotZero:
                mapped.kind = L::PaddingNotZero;
                break;
            default:
                mapped = layout::LayoutError{L::Overflow};
                break;
        }
        ComposeError e = compose(CK::Layout, live.role.value);
        e.layout = mapped;
        return base::fail(e);
    }
    // The header has passed, and now the record computed on this side must match the build
    // identity and generation. The result comes from that local record, so nothing read from the
    // mapping is carried on to `bind_layout`.
    auto own = layout::self_check(local, expected.build_identity, expected.generation, live.role);
    if (!own) {
        ComposeError e = compose(CK::Layout, live.role.value);
        e.layout = own.error();
        return base::fail(e);
    }
    return *own;
}

}  // namespace

// The roles of the two sides alternate: the host writes 1 and 3, the worker 2 and 4. Adding one
// for the host brings both pairs to 2 and 4, so host role 1 becomes 2 and passes, while host role
// 2 becomes 3 and does not.
bool writes(Side side, RegionRole role) {
    const std::uint32_t shifted = role.value + (side == Side::Host ? 1 : 0);
    return valid_role(role.value) && (shifted == 2 || shifted == 4);
}

// The caller that moves the state from `kClear` to `kWriting` stores its fault. Any other caller
// gets that first fault back instead of its own, so calls that fail together report the same one.
FaultBody FaultLatch::raise(const FaultBody& fault) {
    std::uint32_t expected = kClear;
    if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel, std::memory_order_acquire)) {
        // Waits for one copy of a `FaultBody`, since the winner does nothing else between
        // `kWriting` and `kSet`. Reading `fault_` earlier would race with that copy.
        while (state_.load(std::memory_order_acquire) != kSet) {
            spin_hint();
        }
        return fault_;
    }
    fault_ = fault;
    // Must follow the write of `fault_`: a thread that sees `kSet` with an acquire load then sees
    // the whole fault, and `raise` does not change it again.
    state_.store(kSet, std::memory_order_seq_cst);
    return fault;
}

// A fault that is still being stored counts as none and is not waited for, so a call that overlaps
// `raise` may still go ahead.
std::optional<FaultBody> FaultLatch::latched() const {
    if (state_.load(std::memory_order_acquire) == kSet) {
        return fault_;
    }
    return std::nullopt;
}

PlaneAccessError map_access_error(const MappingError& e, std::uint64_t generation, std::uint64_t sequence) {
    switch (e.kind) {
        case MappingError::Kind::Slot:
            return map_slot_error(e.slot, generation, sequence);
        case MappingError::Kind::Acknowledgement:
            return map_acknowledgement_error(e.acknowledgement, generation);
        case MappingError::Kind::BufferTooSmall:
            return access(PlaneAccessError::Kind::DestinationTooSmall, e.first, e.second);
        case MappingError::Kind::MissingAcknowledgementRoute:
            return slot_access(slot_error(SlotError::Kind::WrongAcknowledgementTarget, e.first, e.second));
        // A length that overflows and one that does not fit are the same to the caller, so both
        // become `PayloadTooLarge`.
        case MappingError::Kind::PayloadLengthOverflow:
            return slot_access(slot_error(SlotError::Kind::PayloadTooLarge, e.first, e.second));
        case MappingError::Kind::Layout:
            // Two layout errors concern a slot or its payload and are reported as slot errors; the
            // rest mean that the access left the region.
            if (e.layout.kind == tunla_core::LayoutError::Kind::SlotOutOfBounds) {
                return slot_access(slot_error(SlotError::Kind::SlotOutOfBounds, e.layout.first, e.layout.second));
            }
            if (e.layout.kind == tunla_core::LayoutError::Kind::PayloadOutOfBounds) {
                return slot_access(slot_error(SlotError::Kind::PayloadTooLarge, e.layout.first, e.layout.second));
            }
            return access(PlaneAccessError::Kind::OutOfBounds, e.layout.first, e.layout.second);
        default:
            return access(PlaneAccessError::Kind::OutOfBounds, e.first, e.second);
    }
}

// Returns what the latch holds, which is an earlier fault if another thread came first. Callers
// pass that value on instead of their own error, so one plane reports one fault.
FaultBody DataPlane::fail_access(std::uint32_t operation, const PlaneAccessError& error) {
    return latch_.raise(FaultBody{records::fault_code::kFailed, operation, error.fault_detail(), 0});
}

// Each role sits in just one of the four entries, so the order of the two searches does not
// matter. A role that is not found gives 0, which a caller must not divide by.
std::uint32_t DataPlane::slot_count(RegionRole role) const {
    for (const auto& w : writers_) {
        if (w.role == role) {
            return w.slot_count;
        }
    }
    for (const auto& r : readers_) {
        if (r.role == role) {
            return r.slot_count;
        }
    }
    return 0;
}

// Searches as `slot_count` does, and likewise gives 0 for a role that the plane does not hold.
std::uint32_t DataPlane::payload_capacity(RegionRole role) const {
    for (const auto& w : writers_) {
        if (w.role == role) {
            return w.payload_capacity;
        }
    }
    for (const auto& r : readers_) {
        if (r.role == role) {
            return r.payload_capacity;
        }
    }
    return 0;
}

// Looks up what the peer has acknowledged for the slot and passes that to the region's own
// `publish`, which decides whether the slot may be written. Any refusal, such as a slot reused
// before its acknowledgement, latches a fault, so the caller cannot simply try again as it can
// after `read`.
base::Result<void, FaultBody> DataPlane::publish(RegionRole role, std::uint64_t sequence,
                                                 std::span<const std::uint8_t> payload) {
    if (auto fault = latch_.latched()) {
        return base::fail(*fault);
    }
    base::invariant(writes(side_, role), "a side publishes only into a region it writes");
    // `seal` puts the audio region at index 0 and the control region at index 1, and the invariant
    // above rules out any other role.
    WriterEntry& entry = writers_[role == writers_[0].role ? 0 : 1];
    // Sequences count from 1 and go round the slots: with 4 slots, sequence 1 uses slot 0,
    // sequence 4 uses slot 3 and sequence 5 comes back to slot 0.
    const auto slot = static_cast<std::uint32_t>((sequence - 1) % entry.slot_count);
    // The peer acknowledges both of this side's regions in its control region, which is the second
    // reader here, so an audio slot is looked up there too.
    auto acknowledgement = readers_[1].region.acknowledgement(tunla_core::RoleId{role.value}, slot);
    if (!acknowledgement) {
        return base::fail(fail_access(records::fault_operation::kProcess,
                                      map_access_error(acknowledgement.error(), generation_, sequence)));
    }
    const tunla_core::AcknowledgementObservation observed = acknowledgement->observe();
    if (auto published = entry.region.publish(slot, sequence, observed, payload); !published) {
        return base::fail(fail_access(records::fault_operation::kProcess,
                                      map_access_error(published.error(), generation_, sequence)));
    }
    return {};
}

// Copies one message of a region that the peer writes into `destination`. The receipt it returns
// is what `acknowledge` needs to let the peer use the slot again.
ReadOutcome DataPlane::read(RegionRole role, std::uint64_t sequence, std::span<std::uint8_t> destination) {
    if (auto fault = latch_.latched()) {
        return *fault;
    }
    base::invariant(valid_role(role.value) && !writes(side_, role), "a side reads only a region the peer writes");
    ReaderEntry& entry = readers_[role == readers_[0].role ? 0 : 1];
    const auto slot = static_cast<std::uint32_t>((sequence - 1) % entry.slot_count);
    auto copied = entry.region.copy_payload_into(slot, sequence, destination);
    if (!copied) {
        const MappingError& e = copied.error();
        // The one error that is no fault: the slot still holds an older message, so the caller may
        // ask again. It has to be picked out before `fail_access`, which would latch it for good.
        if (e.kind == MappingError::Kind::Slot && e.slot.kind == SlotProtocolError::Kind::StaleSequence) {
            return NotYetAvailable{};
        }
        return fail_access(records::fault_operation::kProcess, map_access_error(e, generation_, sequence));
    }
    // Records the generation, sequence, slot and copied length of this read, so that the
    // acknowledgement speaks of exactly this message.
    const tunla_core::SlotObservation observation{generation_, sequence, tunla_core::RoleId{role.value}, slot, *copied};
    return ReadReceipt{*copied, role, slot, sequence, generation_, observation};
}

// Stores the receipt's observation in this side's control region, where the peer's `publish` looks
// for it; receipts for audio go the same way. Failures are marked `kAcknowledge`, while those of
// `publish` and `read` are marked `kProcess`.
base::Result<void, FaultBody> DataPlane::acknowledge(const ReadReceipt& receipt) {
    if (auto fault = latch_.latched()) {
        return base::fail(*fault);
    }
    auto writer = writers_[1].region.acknowledgement(tunla_core::RoleId{receipt.role.value}, receipt.slot);
    if (!writer) {
        return base::fail(fail_access(records::fault_operation::kAcknowledge,
                                      map_access_error(writer.error(), generation_, receipt.sequence)));
    }
    if (auto stored = writer->acknowledge(receipt.observation); !stored) {
        return base::fail(fail_access(records::fault_operation::kAcknowledge,
                                      map_access_error(MappingError(stored.error()), generation_, receipt.sequence)));
    }
    return {};
}

// Takes the plane apart. The latched fault is saved with the regions because the plane itself is
// destroyed on return, and the caller could not ask it afterwards.
DataPlane::Closed DataPlane::close(std::unique_ptr<DataPlane> plane) {
    Closed closed;
    closed.fault = plane->latch_.latched();
    for (auto& w : plane->writers_) {
        closed.writers.emplace_back(w.role, std::move(w.region));
    }
    for (auto& r : plane->readers_) {
        closed.readers.emplace_back(r.role, std::move(r.region));
    }
    return closed;
}

// The layout depends on the inputs alone and not on anything the peer sends, which is what makes
// the later comparison of offers meaningful. Inputs that give no layout yield an error and no
// assembler.
base::Result<PlaneAssembler, ComposeError> PlaneAssembler::create(const layout::LayoutInputs& inputs, Side side) {
    auto computed = layout::IsolationLayout::calculate(inputs);
    if (!computed) {
        ComposeError e = compose(CK::Layout);
        e.layout = computed.error();
        return base::fail(e);
    }
    return PlaneAssembler(*computed, inputs, side);
}

// Follows the order of the layout, but `apply_offer` accepts the roles in any order.
std::array<records::RegionOffer, 4> PlaneAssembler::local_offers() const {
    return {offer_of(layout_.regions[0]), offer_of(layout_.regions[1]), offer_of(layout_.regions[2]),
            offer_of(layout_.regions[3])};
}

// Marks the assembly as failed and gives the error back, so that a caller can do both in one
// expression. `Faulted` is final: no later step leaves it.
ComposeError PlaneAssembler::fault(ComposeError error) {
    state_ = State::Faulted;
    return error;
}

// Index within `writers_` or `readers_`: audio first, control second. The array gives the
// direction, so index 0 is `kAudioIn` among the host's writers and `kAudioOut` among its readers.
// Any other role also lands on 1, so the role must be checked before the index is used.
std::size_t PlaneAssembler::slot_of(RegionRole role) const {
    return (role == layout::kAudioIn || role == layout::kAudioOut) ? 0 : 1;
}

base::Result<Progress, ComposeError> PlaneAssembler::apply(const records::RecordBody& record) {
    if (state_ == State::Faulted) {
        return base::fail(compose(CK::Faulted));
    }
    if (const auto* offer = std::get_if<records::RegionOffer>(&record)) {
        return apply_offer(*offer);
    }
    if (const auto* ready = std::get_if<records::RegionReady>(&record)) {
        return apply_ready(*ready);
    }
    // A fault sent by the peer is returned as progress, not as an error. The caller sees it once,
    // and records after it fail with `Faulted`.
    if (const auto* peer = std::get_if<records::FaultBody>(&record)) {
        state_ = State::Faulted;
        return PeerFaulted{*peer};
    }
    ComposeError e = compose(CK::UnexpectedRecord);
    e.first = records::kind_of(record);
    return base::fail(fault(e));
}

// Accepts each role once, in any order, and only if the offer agrees with what this side computed.
// A repeated role or any difference faults the assembly.
base::Result<Progress, ComposeError> PlaneAssembler::apply_offer(const records::RegionOffer& offer) {
    using RK = records::RecordError::Kind;
    if (!valid_role(offer.role)) {
        return base::fail(fault(
            compose_record(records::RecordError::named(RK::InvalidDiscriminant, "region_offer.role", offer.role))));
    }
    const RegionRole role{offer.role};
    if (peer_offers_ & bit(role)) {
        return base::fail(fault(compose_record(records::RecordError::of(RK::DuplicateRegionOffer, offer.role))));
    }
    peer_offers_ |= bit(role);
    const records::RegionOffer local = offer_of(layout_.region(role));
    auto mismatch = [&](records::RecordError record) {
        ComposeError e = compose(CK::OfferMismatch, role.value);
        e.record = record;
        return base::fail(fault(e));
    };
    if (auto checked = records::check_offer(offer, local); !checked) {
        return mismatch(checked.error());
    }
    // The offer is also held against the inputs themselves, one field at a time, so that the error
    // names the field that differs.
    if (offer.sample_format != inputs_.sample_format) {
        return mismatch(records::RecordError::named(RK::CapacityMismatch, "sample_format"));
    }
    if (offer.max_frames != inputs_.max_frames) {
        return mismatch(records::RecordError::named(RK::CapacityMismatch, "max_frames"));
    }
    if (offer.max_channels != inputs_.max_channels) {
        return mismatch(records::RecordError::named(RK::CapacityMismatch, "max_channels"));
    }
    if (peer_offers_ == kAllRoles) {
        state_ = State::OffersComplete;
        return OffersComplete{};
    }
    // With roles 1 and 3 offered the mask is 0b0101, so 4 - 2 = 2 offers are still to come.
    return OfferAccepted{role, static_cast<std::uint32_t>(layout::kRoleCount - std::popcount(peer_offers_))};
}

base::Result<Progress, ComposeError> PlaneAssembler::apply_ready(const records::RegionReady& ready) {
    if (state_ == State::CollectingOffers) {
        return base::fail(fault(compose(CK::ReadyBeforeOffers, ready.role)));
    }
    if (!valid_role(ready.role)) {
        return base::fail(fault(compose_record(records::RecordError::named(
            records::RecordError::Kind::InvalidDiscriminant, "region_ready.role", ready.role))));
    }
    const RegionRole role{ready.role};
    if (peer_ready_ & bit(role)) {
        return base::fail(fault(compose(CK::DuplicatePeerReady, role.value)));
    }
    peer_ready_ |= bit(role);
    // The first value is true when both masks are full. If the peer's last ready record arrives
    // before this side's last attach, it is false here, and the barrier is completed by that
    // attach, which returns just the role.
    return PeerReady{peer_ready_ == kAllRoles && local_ready_ == kAllRoles, local_ready_, peer_ready_};
}

// The common path of both directions: checks, `validate`, `bind_layout`, the library's bind and
// finally the ready bit. After the direction and duplicate tests, a failure up to and including
// the bind parks the handle in its slot, so that `abort` can give it back to the caller.
template <class Live, class SlotState, class Validate>
base::Result<RegionRole, ComposeError> PlaneAssembler::attach(RegionRole role, Live live, bool permitted,
                                                              std::array<SlotState, 2>& slots, Validate validate) {
    if (state_ == State::Faulted) {
        // The assembly has already failed, but the caller has given the handle away; it is parked
        // if its slot is free, so that `abort` returns it too.
        if (permitted && std::holds_alternative<std::monostate>(slots[slot_of(role)])) {
            slots[slot_of(role)] = std::move(live);
        }
        return base::fail(compose(CK::Faulted));
    }
    // Such a handle is not parked, because a slot stands for one of this side's own roles and
    // `abort` would label it with the wrong one.
    if (!permitted) {
        return base::fail(fault(compose(CK::WrongDirection, role.value)));
    }
    SlotState& slot = slots[slot_of(role)];
    if (!std::holds_alternative<std::monostate>(slot)) {
        return base::fail(fault(compose(CK::DuplicateAttach, role.value)));
    }
    if (state_ == State::CollectingOffers) {
        slot = std::move(live);
        ComposeError e = compose(CK::OffersIncomplete);
        // The mask of roles not yet offered: with role 2 alone offered it is 0b1111 & ~0b0010 =
        // 0b1101.
        e.first = kAllRoles & ~peer_offers_;
        return base::fail(fault(e));
    }
    // Tested before `validate`, which for a reader already copies from the mapping, so a region
    // without this guard is refused unread.
    if (!live.region.guard_capability().first) {
        slot = std::move(live);
        return base::fail(fault(compose(CK::GuardMissing, role.value)));
    }
    base::Result<layout::ValidatedRegionLayout, ComposeError> validated = validate(live, layout_.region(role));
    if (!validated) {
        slot = std::move(live);
        return base::fail(fault(validated.error()));
    }
    auto bind_with = bind_layout(live, *validated);
    if (!bind_with) {
        slot = std::move(live);
        ComposeError e = compose(CK::Bind, role.value);
        e.bind = bind_with.error();
        return base::fail(fault(e));
    }
    // Kept aside because it is needed twice: for the bind, and to rebuild the parked handle if the
    // bind is refused.
    auto set = live.set;
    auto bound = std::move(live.region).bind(std::move(*bind_with), set);
    if (!bound) {
        ComposeError e = compose(CK::Bind, role.value);
        e.bind = map_bind_error(bound.error().error);
        // A refused bind returns the handle inside its error; unless it is moved into the slot
        // here, it goes away with `bound`.
        slot = Live{std::move(bound.error().handle), role, live.generation, set};
        return base::fail(fault(e));
    }
    // `seal` empties the slots but leaves the ready bits set. After sealing, the slot looks free,
    // and this bit is what still refuses another attach.
    if (local_ready_ & bit(role)) {
        return base::fail(fault(compose(CK::DuplicateAttach, role.value)));
    }
    // The bit and the bound region are set together after the last check, so `seal` may take a
    // full mask as proof that all four slots hold bound regions.
    local_ready_ |= bit(role);
    slot = std::move(*bound);
    return role;
}

// A region that this side writes is validated from the local layout alone, so the lambda ignores
// the live mapping; its role and generation are compared in `bind_layout`.
base::Result<RegionRole, ComposeError> PlaneAssembler::attach_writer(RegionRole role, NativeActiveWriter live) {
    auto validate =
        [&](const NativeActiveWriter&,
            const layout::RegionLayout& local) -> base::Result<layout::ValidatedRegionLayout, ComposeError> {
        auto validated = layout::self_check(local, inputs_.build.record_identity(), inputs_.generation, role);
        if (!validated) {
            ComposeError e = compose(CK::Layout, role.value);
            e.layout = validated.error();
            return base::fail(e);
        }
        return *validated;
    };
    return attach(role, std::move(live), writes(side_, role), writers_, validate);
}

// A region that the peer writes has its header read and checked as well. `!writes` alone would
// also let a nonexistent role through, hence the `valid_role` test.
base::Result<RegionRole, ComposeError> PlaneAssembler::attach_reader(RegionRole role, NativeActiveReader live) {
    auto validate = [&](const NativeActiveReader& reader, const layout::RegionLayout& local) {
        const layout::LayoutExpectations expected{inputs_.build.record_identity(), inputs_.generation, local.total_size,
                                                  role};
        return validated_reader_layout(reader, expected, local);
    };
    return attach(role, std::move(live), valid_role(role.value) && !writes(side_, role), readers_, validate);
}

// After a success it must not be called again: the masks stay full while the slots are empty, and
// `std::get` throws on an empty slot.
base::Result<std::unique_ptr<DataPlane>, ComposeError> PlaneAssembler::seal() {
    if (state_ == State::Faulted) {
        return base::fail(compose(CK::Faulted));
    }
    // An incomplete barrier does not fault the assembly, so the caller may go on and try again.
    // With a local mask of 0b1111 and a peer mask of 0b0111, `first` is 0 and `second` is 0b1000:
    // the peer's role 4 is missing.
    if (local_ready_ != kAllRoles || peer_ready_ != kAllRoles) {
        ComposeError e = compose(CK::BarrierIncomplete);
        e.first = kAllRoles & ~local_ready_;
        e.second = kAllRoles & ~peer_ready_;
        return base::fail(e);
    }
    const RegionRole audio_writer = side_ == Side::Host ? layout::kAudioIn : layout::kAudioOut;
    const RegionRole control_writer = side_ == Side::Host ? layout::kCommands : layout::kStatus;
    const RegionRole audio_reader = side_ == Side::Host ? layout::kAudioOut : layout::kAudioIn;
    const RegionRole control_reader = side_ == Side::Host ? layout::kStatus : layout::kCommands;
    auto writer = [&](std::size_t i, RegionRole role) {
        const auto& r = layout_.region(role);
        return DataPlane::WriterEntry{std::get<NativeRegionWriter>(std::move(writers_[i])), r.slot_count,
                                      r.payload_capacity, role};
    };
    auto reader = [&](std::size_t i, RegionRole role) {
        const auto& r = layout_.region(role);
        return DataPlane::ReaderEntry{std::get<NativeRegionReader>(std::move(readers_[i])), r.slot_count,
                                      r.payload_capacity, role};
    };
    // Audio goes to index 0 and control to index 1, in step with `slot_of`. `publish` and
    // `acknowledge` rely on this to find the acknowledgements in the control regions.
    std::array<DataPlane::WriterEntry, 2> writers = {writer(0, audio_writer), writer(1, control_writer)};
    std::array<DataPlane::ReaderEntry, 2> readers = {reader(0, audio_reader), reader(1, control_reader)};
    // A variant that was moved from still holds its alternative, so without this reset a later
    // `abort` would hand out emptied regions as if they were real.
    writers_ = {};
    readers_ = {};
    return std::unique_ptr<DataPlane>(new DataPlane(std::move(writers), std::move(readers), inputs_.generation, side_));
}

// Consumes the assembler and returns its regions with their roles. Handles parked by a failure and
// regions bound before it both come back, and an empty slot adds nothing.
PlaneAssembler::Aborted PlaneAssembler::abort(PlaneAssembler assembler, const ComposeError& error) {
    Aborted aborted;
    aborted.fault = error.abort_fault();
    // The role follows from the side and the index, the same pairing that `seal` uses, so the two
    // must be changed together.
    const RegionRole writer_roles[] = {assembler.side_ == Side::Host ? layout::kAudioIn : layout::kAudioOut,
                                       assembler.side_ == Side::Host ? layout::kCommands : layout::kStatus};
    const RegionRole reader_roles[] = {assembler.side_ == Side::Host ? layout::kAudioOut : layout::kAudioIn,
                                       assembler.side_ == Side::Host ? layout::kStatus : layout::kCommands};
    for (std::size_t i = 0; i < 2; ++i) {
        if (auto* parked = std::get_if<NativeActiveWriter>(&assembler.writers_[i])) {
            aborted.writers.emplace_back(writer_roles[i], std::move(*parked));
        } else if (auto* bound = std::get_if<NativeRegionWriter>(&assembler.writers_[i])) {
            aborted.writers.emplace_back(writer_roles[i], std::move(*bound));
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (auto* parked = std::get_if<NativeActiveReader>(&assembler.readers_[i])) {
            aborted.readers.emplace_back(reader_roles[i], std::move(*parked));
        } else if (auto* bound = std::get_if<NativeRegionReader>(&assembler.readers_[i])) {
            aborted.readers.emplace_back(reader_roles[i], std::move(*bound));
        }
    }
    return aborted;
}

}  // namespace kavlo_isolation::plane
