/*
 * Exchanges framed control messages with a peer process over one channel, and moves batches of
 * shared memory regions across that channel in a multi-step handshake. The sending side runs
 * transfer_batch and the receiving side runs receive_batch; their records must alternate in a
 * fixed order under one deadline. Framed send and receive are barred while such a transaction is
 * open, because its raw records share the same channel. Poisoning is the common end for failures
 * that leave the two sides out of step, and control_, closed_ and next_transaction_ carry that
 * state between calls.
 */
#include "tunla/session/dispatcher.h"

#include <algorithm>

#include "base/invariant.h"

namespace tunla::session {

namespace {

using process::MessageError;
using process::RecordKind;
using regions::ManifestBytes;
using regions::record_magic;
using regions::relabelled;
using regions::SharedBatchError;
using regions::TransferManifest;
using K = DispatchError::Kind;

// The sender opens with CPR1, CPJ1 or CPF1 and the receiver answers RPR1 or RPJ1. After RPR1 come
// CAP1 with the descriptors, IMP1 back, SEA1, RDY1 back and finally CMT1. Each record is the same
// manifest under a different magic, so one side can compute the exact bytes it expects from the
// other.
constexpr auto kCap1 = record_magic("TNLXCAP1");
constexpr auto kCpr1 = record_magic("TNLXCPR1");
constexpr auto kCpj1 = record_magic("TNLXCPJ1");
constexpr auto kCpf1 = record_magic("TNLXCPF1");
constexpr auto kRpr1 = record_magic("TNLXRPR1");
constexpr auto kRpj1 = record_magic("TNLXRPJ1");
constexpr auto kImp1 = record_magic("TNLXIMP1");
constexpr auto kSea1 = record_magic("TNLXSEA1");
constexpr auto kRdy1 = record_magic("TNLXRDY1");
constexpr auto kCmt1 = record_magic("TNLXCMT1");

// The helpers down to plain() set kind together with the one detail field that belongs to it;
// message() reads the field that kind selects, so the two must agree.
DispatchError control_error(ControlError e) {
    DispatchError error;
    error.kind = K::Control;
    error.control = e;
    return error;
}
DispatchError transport_error(MessageError e) {
    DispatchError error;
    error.kind = K::Transport;
    error.transport = e;
    return error;
}
DispatchError transport_error(MessageError::Kind kind) {
    return transport_error(MessageError{kind, 0});
}
DispatchError memory_error(SharedBatchError e) {
    DispatchError error;
    error.kind = K::Memory;
    error.memory = e;
    return error;
}
DispatchError memory_error(SharedBatchError::Kind kind) {
    return memory_error(SharedBatchError{kind, {}});
}
DispatchError plain(K kind) {
    DispatchError error;
    error.kind = kind;
    return error;
}

/// One lease per length, in order; all or none.
base::Result<std::vector<regions::LeaseReservation>, regions::ResourceError> reserve_all(
    const regions::ResourceOwner& owner, const std::vector<uint64_t>& lengths) {
    std::vector<regions::LeaseReservation> reservations;
    reservations.reserve(lengths.size());
    for (uint64_t length : lengths) {
        // TRY returns on the first refusal and the vector is destroyed with the leases gathered so
        // far, so a caller never sees a partial set.
        reservations.push_back(TRY(owner.reserve(length)));
    }
    return reservations;
}

/// Turns activated views into leased handles and the set the application takes them from.
template <class Owners>
base::Result<regions::ActiveRegionSet, DispatchError> activate(const std::vector<regions::ActiveRegionSpec>& specs,
                                                               Owners owners,
                                                               std::vector<regions::LeaseReservation> reservations) {
    using regions::LocalRegionAuthority;
    // The three lists are paired by index in the loop below, so unequal sizes must be refused
    // before anything is indexed.
    if (owners.size() != specs.size() || reservations.size() != specs.size()) {
        return base::fail(memory_error(SharedBatchError::Kind::WrongProvenance));
    }
    std::vector<LocalRegionAuthority> authorities;
    std::vector<std::pair<regions::RegionId, regions::CommittedRegion>> committed;
    for (size_t i = 0; i < specs.size(); ++i) {
        const regions::ActiveRegionSpec& spec = specs[i];
        // The owner and its lease must both cover the whole mapped length, while the handle built
        // below is given spec.length, the part the application uses.
        if (owners[i]->len() != spec.mapped_length || reservations[i].length() != spec.mapped_length) {
            return base::fail(memory_error(SharedBatchError::Kind::WrongProvenance));
        }
        if (spec.local_writes) {
            auto writer = regions::ActiveWriter::new_leased(std::move(owners[i]), spec.length,
                                                            std::move(reservations[i]), spec.guard_policy);
            if (!writer) {
                // The reason given by new_leased is dropped in favour of ActivationFailed. Handles
                // already built for earlier regions are destroyed with the local vectors.
                return base::fail(plain(K::ActivationFailed));
            }
            authorities.push_back({spec.id, LocalRegionAuthority::Direction::Writer});
            committed.emplace_back(spec.id, std::move(writer).value());
        } else {
            auto reader = regions::ActiveReader::new_leased(std::move(owners[i]), spec.length,
                                                            std::move(reservations[i]), spec.guard_policy);
            if (!reader) {
                return base::fail(plain(K::ActivationFailed));
            }
            authorities.push_back({spec.id, LocalRegionAuthority::Direction::Reader});
            committed.emplace_back(spec.id, std::move(reader).value());
        }
    }
    // Both lists were filled in step, so they hold the same region ids in the same order as specs.
    auto set = regions::ActiveRegionSet::from_local_committed(std::move(authorities), std::move(committed));
    if (!set) {
        DispatchError error;
        error.kind = K::Batch;
        error.batch = set.error();
        return base::fail(error);
    }
    return std::move(set).value();
}

}  // namespace

// Kinds with a nested error delegate to that error's own text; the other kinds have no detail and
// use a fixed sentence.
std::string DispatchError::message() const {
    switch (kind) {
        case K::Control:
            return session::message(control);
        case K::Transport:
            return transport.message();
        case K::Memory:
            return memory.message();
        case K::Batch:
            return batch.message();
        case K::ActiveLimit:
            return "The shared regions exceed what the session may keep mapped, or the peer refused them.";
        case K::PeerPreparationFailed:
            return "The other process could not prepare the shared regions.";
        case K::ActivationFailed:
            return "The transferred regions could not be activated.";
    }
    return "The session failed.";
}

// Returns nullopt when the parameters cannot support a session. The channel and lifecycle are
// taken by value, so a refusal destroys them rather than handing them back.
std::optional<ControlDispatcher> ControlDispatcher::create(process::Channel channel,
                                                           std::optional<process::ChildLifecycle> lifecycle,
                                                           const AcceptedSessionParameters& parameters,
                                                           SessionEndpoint side) {
    const SessionLimits& limits = parameters.facts.limits;
    const bool zero_nonce = std::all_of(parameters.facts.session_nonce.begin(), parameters.facts.session_nonce.end(),
                                        [](uint8_t b) { return b == 0; });
    auto resources = regions::ResourceOwner::create(limits);
    // The payload limit must lie between 1 and 2^24 bytes inclusive: 16777216 is accepted and
    // 16777217 is refused.
    if (!resources || parameters.memory_authority == 0 || zero_nonce || limits.max_control_payload_bytes == 0 ||
        limits.max_control_payload_bytes > (uint32_t{1} << 24)) {
        return std::nullopt;
    }
    return ControlDispatcher(std::move(channel), std::move(lifecycle), parameters, std::move(*resources), side);
}

ControlDispatcher::ControlDispatcher(process::Channel channel, std::optional<process::ChildLifecycle> lifecycle,
                                     const AcceptedSessionParameters& parameters, regions::ResourceOwner resources,
                                     SessionEndpoint side)
    : channel_(std::move(channel)),
      lifecycle_(std::move(lifecycle)),
      parameters_(parameters),
      control_(parameters.facts.session_nonce, parameters.facts.limits.max_control_payload_bytes),
      resources_(std::move(resources)),
      side_(side) {}

// Poisoning control_ makes later send, receive and open_transaction calls fail at their first
// test. With close_transport set, closed_ also stops raw records, which do not look at control_.
// The channel object itself is left as it is.
void ControlDispatcher::poison(bool close_transport) {
    control_.poison();
    if (close_transport) {
        closed_ = true;
        resources_.shared().poison();
    }
}

base::Result<void, DispatchError> ControlDispatcher::send(uint32_t kind, std::span<const uint8_t> payload,
                                                          AbsoluteDeadline deadline) {
    if (control_.poisoned()) {
        return base::fail(control_error(ControlError::Poisoned));
    }
    // A framed message in the middle of a transaction would land where the peer expects a raw
    // record, so the attempt ends the session instead of being merely refused.
    if (control_.transaction_open()) {
        poison();
        return base::fail(control_error(ControlError::TransactionConflict));
    }
    // A refusal here comes before any frame is encoded, so this function returns the error without
    // poisoning the session itself.
    if (auto allowed = control_.check_outgoing(kind, payload.size()); !allowed) {
        return base::fail(control_error(allowed.error()));
    }
    auto frame = control_.encode_next(kind, payload);
    if (!frame) {
        // An encoding error ends the session only if control_ has poisoned itself over it;
        // poison() then brings the dispatcher's own state into line.
        if (control_.poisoned()) {
            poison();
        }
        return base::fail(control_error(frame.error()));
    }
    // From here on a frame has been encoded, so failing to deliver it poisons the session.
    if (closed_) {
        poison();
        return base::fail(transport_error(MessageError::Kind::TransportClosed));
    }
    if (frame->size() > process::kLargestChannelPayload) {
        poison();
        return base::fail(transport_error(MessageError::Kind::Malformed));
    }
    auto sent = channel_.send(RecordKind::ZeroRights, *frame, {}, deadline);
    if (!sent) {
        poison();
        return base::fail(transport_error(sent.error()));
    }
    return {};
}

base::Result<ControlFrame, DispatchError> ControlDispatcher::receive(AbsoluteDeadline deadline) {
    if (control_.poisoned()) {
        return base::fail(control_error(ControlError::Poisoned));
    }
    if (control_.transaction_open()) {
        poison();
        return base::fail(control_error(ControlError::TransactionConflict));
    }
    if (closed_) {
        poison();
        return base::fail(transport_error(MessageError::Kind::TransportClosed));
    }
    // The bound is the smaller of the negotiated frame size, header included, and what one channel
    // record can hold.
    const size_t largest =
        std::min<size_t>(kControlHeaderBytes + control_.max_payload(), process::kLargestChannelPayload);
    // The read allows the channel's full size rather than the negotiated one, so a frame between
    // the two limits arrives whole and is then refused below as Malformed.
    auto bytes = channel_.receive_zero_rights(process::kLargestChannelPayload, deadline);
    if (!bytes) {
        poison();
        return base::fail(transport_error(bytes.error()));
    }
    if (bytes->size() > largest) {
        poison();
        return base::fail(transport_error(MessageError::Kind::Malformed));
    }
    auto frame = control_.decode_owned(std::move(bytes).value());
    if (!frame) {
        poison();
        return base::fail(control_error(frame.error()));
    }
    return std::move(frame).value();
}

// Sends a handshake record as it stands, without control framing and without testing the
// transaction flag, since it is used while a transaction is open.
base::Result<void, DispatchError> ControlDispatcher::send_record(std::span<const uint8_t> record,
                                                                 std::span<const int> descriptors,
                                                                 AbsoluteDeadline deadline) {
    if (closed_) {
        poison();
        return base::fail(transport_error(MessageError::Kind::TransportClosed));
    }
    // The record kind follows from the descriptors: an empty span goes out as ZeroRights, anything
    // else as Capability. In a transfer just the CAP1 record carries descriptors.
    const RecordKind kind = descriptors.empty() ? RecordKind::ZeroRights : RecordKind::Capability;
    auto sent = channel_.send(kind, record, descriptors, deadline);
    if (!sent) {
        poison();
        return base::fail(transport_error(sent.error()));
    }
    return {};
}

base::Result<std::vector<uint8_t>, DispatchError> ControlDispatcher::receive_record(AbsoluteDeadline deadline) {
    if (closed_) {
        poison();
        return base::fail(transport_error(MessageError::Kind::TransportClosed));
    }
    // The size argument is an upper bound, so callers compare the length as well as the content of
    // what comes back.
    auto bytes = channel_.receive_zero_rights(regions::kManifestBytes, deadline);
    if (!bytes) {
        poison();
        return base::fail(transport_error(bytes.error()));
    }
    return std::move(bytes).value();
}

base::Result<void, DispatchError> ControlDispatcher::expect_record(const ManifestBytes& expected,
                                                                   AbsoluteDeadline deadline) {
    std::vector<uint8_t> bytes = TRY(receive_record(deadline));
    // The four-iterator form of equal also compares lengths, so a short record is a mismatch and
    // not a read past its end.
    if (!std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end())) {
        poison();
        return base::fail(control_error(ControlError::NonCanonical));
    }
    return {};
}

// Hands out the next transaction number and marks the transaction open. Both processes count on
// their own, and the receiver checks the number in the manifest against its count, so the counters
// must advance together.
base::Result<uint64_t, DispatchError> ControlDispatcher::open_transaction(AbsoluteDeadline deadline) {
    if (control_.poisoned()) {
        return base::fail(control_error(ControlError::Poisoned));
    }
    // An expired deadline is reported before a number is used, so the session stays usable.
    if (deadline.is_expired()) {
        return base::fail(transport_error(MessageError::Kind::DeadlineExpired));
    }
    // The limit is itself a valid number: with max_transactions at 3, transaction 3 opens, and the
    // next attempt finds 4 and poisons the session.
    if (next_transaction_ > parameters_.facts.limits.max_transactions) {
        poison();
        return base::fail(control_error(ControlError::SequenceExhausted));
    }
    if (control_.transaction_open()) {
        // Passing false leaves closed_ and the shared resource state alone, so records of the
        // transaction already under way are not stopped by the closed_ test. That transaction
        // still cannot finish, because close_transaction fails once control_ is poisoned.
        poison(false);
        return base::fail(control_error(ControlError::TransactionConflict));
    }
    control_.set_transaction_open(true);
    return next_transaction_++;
}

base::Result<void, DispatchError> ControlDispatcher::close_transaction() {
    if (control_.poisoned()) {
        return base::fail(control_error(ControlError::Poisoned));
    }
    if (!control_.transaction_open()) {
        poison();
        return base::fail(control_error(ControlError::TransactionConflict));
    }
    control_.set_transaction_open(false);
    return {};
}

bool ControlDispatcher::within_limits(const TransferManifest& manifest) const {
    const SessionLimits& limits = parameters_.facts.limits;
    // All bounds are inclusive, and mapped bytes count against the same cap as used bytes. Two
    // regions of 100 bytes, each mapped as 4096, total 200 and 8192, so a cap of 4096 refuses them
    // on the mapped total.
    return manifest.entries().size() <= limits.max_batch_regions && manifest.total_length() <= limits.max_batch_bytes &&
           manifest.total_mapped_length() <= limits.max_batch_bytes &&
           std::all_of(manifest.entries().begin(), manifest.entries().end(),
                       [&](const regions::ManifestEntry& e) { return e.length <= limits.max_region_bytes; });
}

// Poisons and passes the error through, so a failure can be returned in one expression.
DispatchError ControlDispatcher::poisoned(DispatchError error) {
    poison();
    return error;
}

// What one outgoing batch holds between the receiver's acceptance and activation. The steps in
// between read it by const reference; activate_transfer consumes it.
struct ControlDispatcher::Transfer {
    uint64_t transaction = 0;
    TransferManifest manifest;
    ManifestBytes cap1;  // the manifest as the capability record
    regions::MixedDirectionBatch prepared;
    std::vector<regions::LeaseReservation> reservations;
};

// The capability step: describe the batch and open the transaction, then reserve the leases, prepare the regions
// and ask the receiver for capacity. A refusal closes the transaction again.
base::Result<ControlDispatcher::Transfer, DispatchError> ControlDispatcher::propose_transfer(
    regions::TransferBatch batch, AbsoluteDeadline deadline) {
    // The entries are built before the transaction is opened, so an invalid batch costs neither a
    // number nor a message.
    auto entries = batch.manifest_entries();
    if (!entries) {
        return base::fail(memory_error(SharedBatchError::Kind::InvalidBatch));
    }
    const uint64_t transaction = TRY(open_transaction(deadline));
    auto manifest = TransferManifest::new_with_authority(parameters_.facts.session_nonce, parameters_.coordinator_pid,
                                                         parameters_.helper_pid, transaction,
                                                         parameters_.memory_authority, std::move(*entries));
    // A batch refused here never reached the receiver, so its transaction number stays unused: the receiver
    // expects that number with the next batch.
    auto withdraw = [&](ControlError e) -> base::Result<Transfer, DispatchError> {
        control_.set_transaction_open(false);
        next_transaction_ = transaction;
        return base::fail(control_error(e));
    };
    if (!manifest) {
        return withdraw(ControlError::NonCanonical);
    }
    if (!within_limits(*manifest)) {
        return withdraw(ControlError::PayloadTooLarge);
    }
    // This encoding is the base for the whole exchange: the records that follow are relabelled
    // copies of it.
    const ManifestBytes cap1 = manifest->encode(kCap1);

    std::optional<SharedBatchError> preparation_failure;
    std::optional<regions::MixedDirectionBatch> prepared;
    // The lengths are read here because the batch is moved into prepare() below. The request
    // starts as CPJ1, which stands if the leases are refused; it becomes CPR1 when preparation
    // succeeds and CPF1 when it fails.
    auto reservations = reserve_all(resources_, batch.reservation_lengths());
    auto request = kCpj1;
    if (reservations) {
        auto made = regions::MixedDirectionBatch::prepare(std::move(batch), parameters_.memory_authority, deadline);
        if (made) {
            prepared.emplace(std::move(made).value());
            request = kCpr1;
        } else {
            preparation_failure = made.error();
            request = kCpf1;
        }
    }
    // The request goes out even when this side has already failed. The receiver has opened the
    // same transaction and is waiting, and its answer lets both sides close it and keep their
    // counters equal.
    TRY(send_record(relabelled(cap1, request), {}, deadline));
    std::vector<uint8_t> answer = TRY(receive_record(deadline));
    const ManifestBytes accepted = relabelled(cap1, kRpr1);
    const ManifestBytes refused = relabelled(cap1, kRpj1);
    const bool is_accepted = std::equal(answer.begin(), answer.end(), accepted.begin(), accepted.end());
    const bool is_refused = std::equal(answer.begin(), answer.end(), refused.begin(), refused.end());
    if (is_refused) {
        TRY(close_transaction());
        // After CPF1 the local preparation error is the real cause and is returned. A refusal
        // after CPJ1 or CPR1 means a lease was not granted on one side or the other, hence
        // ActiveLimit.
        if (request == kCpf1) {
            return base::fail(memory_error(*preparation_failure));
        }
        return base::fail(plain(K::ActiveLimit));
    }
    // Acceptance is valid only in reply to CPR1; accepting a request that announced a failure is a
    // protocol error. Past this test, prepared and reservations are known to hold values.
    if (!is_accepted || request != kCpr1) {
        return base::fail(poisoned(control_error(ControlError::NonCanonical)));
    }
    return Transfer{transaction, std::move(*manifest), cap1, std::move(*prepared), std::move(reservations).value()};
}

// The prepared batch is exactly the one the receiver accepted.
base::Result<void, DispatchError> ControlDispatcher::preflight_transfer(const Transfer& transfer,
                                                                        AbsoluteDeadline deadline) {
    // Rebuilds the manifest from the regions as prepared, to compare it with the one the receiver
    // agreed to before any descriptor leaves this process.
    auto rebuilt = TransferManifest::new_with_authority(
        parameters_.facts.session_nonce, parameters_.coordinator_pid, parameters_.helper_pid, transfer.transaction,
        parameters_.memory_authority, transfer.prepared.manifest_entries());
    auto decoded = TransferManifest::decode(kCap1, transfer.cap1);
    // The prepared batch must also carry the very deadline of this call, and cap1 must survive
    // decoding and encoding unchanged. Any mismatch poisons the session, because the receiver is
    // already waiting for the regions.
    if (parameters_.memory_authority != regions::kMemoryFileAuthority || !(transfer.prepared.deadline() == deadline) ||
        transfer.reservations.size() != transfer.prepared.reservation_lengths().size() ||
        !control_.transaction_open() || !decoded || decoded->encode(kCap1) != transfer.cap1 || !rebuilt ||
        !(*rebuilt == transfer.manifest) || !within_limits(*rebuilt)) {
        return base::fail(poisoned(memory_error(SharedBatchError::Kind::WrongProvenance)));
    }
    return {};
}

// The regions themselves, then the receiver's import and this side's revalidation before the seal.
base::Result<void, DispatchError> ControlDispatcher::hand_over_regions(const Transfer& transfer,
                                                                       AbsoluteDeadline deadline) {
    if (deadline.is_expired()) {
        return base::fail(poisoned(memory_error(SharedBatchError::Kind::DeadlineExpired)));
    }
    // The specs are discarded here and computed again in activate_transfer; asking now reveals an
    // error before the regions are handed over.
    if (auto specs = transfer.prepared.activation_specs(); !specs) {
        return base::fail(poisoned(memory_error(specs.error())));
    }
    const std::vector<int> descriptors = transfer.prepared.descriptors();
    // The receiver pairs descriptors with manifest entries and rejects a differing count, so the
    // same rule is applied before sending.
    if (descriptors.size() != transfer.manifest.entries().size() || descriptors.empty() ||
        descriptors.size() > regions::kLargestBatch) {
        return base::fail(poisoned(transport_error(MessageError::Kind::Malformed)));
    }
    TRY(send_record(transfer.cap1, descriptors, deadline));
    TRY(expect_record(relabelled(transfer.cap1, kImp1), deadline));
    // The check sits between the receiver's import and the seal. The receiver will not go on to
    // RDY1 without SEA1, so a failure here keeps it from activating the regions.
    if (auto revalidated = transfer.prepared.revalidate_before_send(); !revalidated) {
        return base::fail(poisoned(memory_error(revalidated.error())));
    }
    TRY(send_record(relabelled(transfer.cap1, kSea1), {}, deadline));
    return {};
}

base::Result<regions::ActiveRegionSet, DispatchError> ControlDispatcher::activate_transfer(Transfer transfer) {
    // The specs must be taken first, because into_active_region_owners consumes the prepared batch
    // in the call below.
    auto specs = transfer.prepared.activation_specs();
    if (!specs) {
        return base::fail(poisoned(memory_error(specs.error())));
    }
    auto set =
        activate(*specs, std::move(transfer.prepared).into_active_region_owners(), std::move(transfer.reservations));
    if (!set) {
        return base::fail(poisoned(set.error()));
    }
    return std::move(set).value();
}

// A failure after the capability step cannot be undone within the session: everything the transaction holds is
// released on the way out, and the session is poisoned.
base::Result<regions::ActiveRegionSet, DispatchError> ControlDispatcher::transfer_batch(regions::TransferBatch batch,
                                                                                        AbsoluteDeadline deadline) {
    if (deadline.is_expired()) {
        return base::fail(transport_error(MessageError::Kind::DeadlineExpired));
    }
    Transfer transfer = TRY(propose_transfer(std::move(batch), deadline));
    TRY(preflight_transfer(transfer, deadline));
    TRY(hand_over_regions(transfer, deadline));
    TRY(expect_record(relabelled(transfer.cap1, kRdy1), deadline));
    TRY(send_record(relabelled(transfer.cap1, kCmt1), {}, deadline));
    // CMT1 is the last record of the exchange, so the transaction closes before activation, which
    // is purely local. A failed activation still poisons the session.
    TRY(close_transaction());
    return activate_transfer(std::move(transfer));
}

base::Result<regions::ActiveRegionSet, DispatchError> ControlDispatcher::receive_batch(
    const regions::ExpectedBatch& expected_batch, AbsoluteDeadline deadline) {
    if (deadline.is_expired()) {
        return base::fail(transport_error(MessageError::Kind::DeadlineExpired));
    }
    // Capability step: answer the coordinator's request.
    if (parameters_.memory_authority != regions::kMemoryFileAuthority) {
        // This refusal and the one below happen before a transaction is opened, so they leave the
        // session unpoisoned and the transaction number unused.
        return base::fail(memory_error(SharedBatchError::Kind::WrongProvenance));
    }
    auto expected = regions::ExpectedMixedDirectionBatch::create(expected_batch, parameters_.facts.limits, deadline);
    if (!expected) {
        return base::fail(memory_error(expected.error()));
    }
    const uint64_t transaction = TRY(open_transaction(deadline));
    std::vector<uint8_t> request = TRY(receive_record(deadline));
    std::optional<TransferManifest> manifest;
    auto kind = kCpr1;
    // The magic that decodes tells which of the three requests arrived. If none does, manifest
    // stays empty and the check below rejects the record whatever kind holds.
    for (const auto& magic : {kCpr1, kCpj1, kCpf1}) {
        manifest = TransferManifest::decode(magic, request);
        if (manifest) {
            kind = magic;
            break;
        }
    }
    auto poisoned_with = [&](DispatchError e) -> base::Result<regions::ActiveRegionSet, DispatchError> {
        poison();
        return base::fail(e);
    };
    // The nonce, both process ids, the transaction number and the authority must equal this side's
    // own values, and the regions must match what the caller expects. Any difference poisons the
    // session before an answer is sent.
    if (!manifest || manifest->session_nonce() != parameters_.facts.session_nonce ||
        manifest->coordinator_pid() != parameters_.coordinator_pid ||
        manifest->receiver_pid() != parameters_.helper_pid || manifest->transaction() != transaction ||
        manifest->authority() != parameters_.memory_authority || !within_limits(*manifest) ||
        !expected->matches_manifest(*manifest)) {
        return poisoned_with(control_error(ControlError::NonCanonical));
    }
    const ManifestBytes cap1 = manifest->encode(kCap1);
    std::optional<std::vector<regions::LeaseReservation>> reservations;
    // Leases are taken just for CPR1. For CPJ1 and CPF1 the optional stays empty, which selects
    // the RPJ1 answer below, as does a refused lease.
    if (kind == kCpr1) {
        if (auto reserved = reserve_all(resources_, expected->reservation_lengths())) {
            reservations = std::move(reserved).value();
        }
    }
    TRY(send_record(relabelled(cap1, reservations ? kRpr1 : kRpj1), {}, deadline));
    if (!reservations) {
        // A refusal is an orderly end: both sides close the transaction, its number stays used on
        // both, and the next batch can follow.
        TRY(close_transaction());
        return base::fail(plain(kind == kCpf1 ? K::PeerPreparationFailed : K::ActiveLimit));
    }

    // Prepare: receive the regions, prove and map them, and wait for the coordinator's seal.
    if (closed_) {
        return poisoned_with(transport_error(MessageError::Kind::TransportClosed));
    }
    auto regions_record = channel_.receive_capabilities(regions::kManifestBytes, deadline);
    if (!regions_record) {
        return poisoned_with(transport_error(regions_record.error()));
    }
    // One descriptor is required for each manifest entry, and this is settled before the
    // descriptors are moved into the import.
    if (regions_record->descriptors.size() != manifest->entries().size()) {
        return poisoned_with(transport_error(MessageError::Kind::Malformed));
    }
    auto carried = TransferManifest::decode(kCap1, regions_record->payload);
    // The record that brings the descriptors must equal, byte for byte, the manifest accepted
    // earlier, so the terms cannot change between the two steps.
    if (!carried ||
        !std::equal(cap1.begin(), cap1.end(), regions_record->payload.begin(), regions_record->payload.end())) {
        return poisoned_with(control_error(ControlError::NonCanonical));
    }
    auto imported = expected->import(*manifest, std::move(regions_record->descriptors));
    if (!imported) {
        return poisoned_with(memory_error(imported.error()));
    }
    TRY(send_record(relabelled(cap1, kImp1), {}, deadline));
    TRY(expect_record(relabelled(cap1, kSea1), deadline));
    // The specs are taken after the seal and before RDY1, so readiness is reported only once this
    // side has what activation needs.
    auto specs = imported->activation_specs(deadline);
    if (!specs) {
        return poisoned_with(memory_error(specs.error()));
    }

    // Commit.
    TRY(send_record(relabelled(cap1, kRdy1), {}, deadline));
    // Activation waits for CMT1. If it does not arrive, the imported regions and the leases are
    // destroyed on return and no handles are built.
    TRY(expect_record(relabelled(cap1, kCmt1), deadline));
    TRY(close_transaction());

    // Activate.
    auto set = activate(*specs, std::move(*imported).into_active_region_owners(), std::move(*reservations));
    // The sender may already have activated its side by now, so a failure here cannot be withdrawn
    // and poisons the session.
    if (!set) {
        return poisoned_with(set.error());
    }
    return std::move(set).value();
}

}  // namespace tunla::session
