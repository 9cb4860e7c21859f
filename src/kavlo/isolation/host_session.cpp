/*
 * Starts a worker process, agrees a session with it, builds the shared memory plane and later ends
 * the session by shutdown or abort. Setup runs in a strict order: the hello travels with the
 * spawn, the acknowledgement is checked, the regions are filled and transferred, and the plane is
 * sealed before a HostSession exists. An offline host then sends optional plug-in state and the
 * preparation, and receives the bus description. The abort routines tell the worker the cause
 * where there is one, release the memory and wrap the first error with the outcome of the abort.
 */
#include "kavlo/isolation/host_session.h"

#include <cstdlib>
#include <limits>
#include <string_view>

#include "base/invariant.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/hello.h"
#include "kavlo/isolation/identity.h"
#include "kavlo/isolation/plane_bootstrap.h"
#include "kavlo/isolation/prepare_ack.h"
#include "kavlo/isolation/protocol.h"

namespace kavlo_isolation::session {

namespace {

namespace ts = tunla::session;
namespace tr = tunla::regions;
using plane::ComposeError;
using records::FaultBody;
namespace fault_code = records::fault_code;
namespace fault_operation = records::fault_operation;
using CK = ComposeError::Kind;

// One absolute deadline covers a run of steps, so time spent in an early step is taken from the
// later ones. A timeout of zero, or one that cannot be represented, is a caller's mistake and
// trips the invariant instead of returning an error.
ts::AbsoluteDeadline bootstrap_deadline(std::chrono::nanoseconds timeout) {
    auto deadline = ts::AbsoluteDeadline::after(timeout);
    base::invariant(deadline.has_value(), "HostSessionConfig::timeout must be nonzero and representable");
    return *deadline;
}

// Every format other than 64-bit counts as 4 bytes wide, in the same way as host_hello offers
// 32-bit for whatever is not kSamples64.
std::uint32_t sample_width(std::uint32_t format) {
    return format == blockwire::kSampleFormatF64 ? sizeof(double) : sizeof(float);
}

/// Whether max_frames × max_channels, and that times the sample width, fit in 32 bits.
bool block_fits(std::uint32_t frames, std::uint32_t channels, std::uint32_t format) {
    const std::uint64_t samples = std::uint64_t{frames} * channels;
    return samples <= UINT32_MAX && samples * sample_width(format) <= UINT32_MAX;
}

// The hello goes out as the application payload of the spawn, so the worker can judge it before
// the host holds a session; a refusal comes back as a Rejection, not as a record.
ts::SessionOptions session_options(ts::AbsoluteDeadline deadline, const ChildProcessLimits& limits,
                                   std::vector<std::uint8_t> hello) {
    ts::SessionOptions options;
    options.deadline = deadline;
    options.limits = worker_session_limits();
    options.memory_bytes = limits.memory_bytes;
    options.open_descriptors = limits.open_descriptors;
    options.active_processes = limits.active_processes;
    options.user_cpu_time = limits.user_cpu_time;
    return std::move(options).with_application_payload(std::move(hello));
}

// Moves the strings out of `extras`, so afterwards the caller may read only its limits, which are
// untouched here.
ts::SessionCommand worker_command(const std::string& executable, SpawnExtras& extras) {
    ts::SessionCommand command(executable);
    for (auto& argument : extras.arguments) {
        command.arg(std::move(argument));
    }
    for (auto& [name, value] : extras.environment) {
        command.env(std::move(name), std::move(value));
    }
#if defined(__SANITIZE_ADDRESS__)
    // A worker inherits no environment. Under the address sanitizer it takes the application's sanitizer options,
    // so that a finding in a worker halts it and is written where the application's own findings go.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            command.env(name, value);
        }
    }
#endif
    if (extras.extra_variable) {
        command.env(std::move(extras.extra_variable->first), std::move(extras.extra_variable->second));
    }
    return command;
}

/// The regions of roles 1 to 4, allocated, initialised with their records and prepared for the worker.
base::Result<tr::TransferBatch, SessionBootstrapError> build_transfer_batch(CoordinatorSession& ipc,
                                                                            const tunla_core::RegionSetLayout& set) {
    auto batch = ipc.new_transfer_batch();
    if (!batch) {
        return base::fail(SessionBootstrapError(bootstrap::Batch{batch.error().batch}));
    }
    for (std::uint32_t role = 1; role <= layout::kRoleCount; ++role) {
        const tunla_core::RegionLayout* region = set.region(tunla_core::RoleId{role});
        if (region == nullptr) {
            return base::fail(SessionBootstrapError(
                bootstrap::Batch{tr::BatchError{tr::BatchError::Kind::UnknownRegion, tr::RegionId(role)}}));
        }
        auto memory = tr::PrivateRegion::allocate({region->total_size, region->total_size, tr::kGuardRequired});
        if (!memory) {
            return base::fail(SessionBootstrapError(bootstrap::Region{memory.error()}));
        }
        auto initialized =
            memory->initialize([&](std::span<std::uint8_t> bytes) { return region->encode_into(bytes); });
        if (!initialized) {
            return base::fail(SessionBootstrapError(bootstrap::Setup{layout::NativeSetupError{initialized.error()}}));
        }
        // Direction is fixed per role: the worker writes audio output and status, the host writes
        // audio input and commands. The flag must agree with the role lists in
        // assemble_host_plane, or a side would be attached as writer to a region prepared for the
        // other.
        const bool worker_writes = role == layout::kAudioOut.value || role == layout::kStatus.value;
        auto prepared = std::move(*memory).prepare(tr::RegionId(role), worker_writes);
        if (!prepared) {
            return base::fail(SessionBootstrapError(bootstrap::Region{prepared.error()}));
        }
        if (auto added = batch->add(std::move(*prepared)); !added) {
            return base::fail(SessionBootstrapError(bootstrap::Batch{added.error()}));
        }
    }
    return std::move(*batch);
}

/// Offers, attaches and seals the host's half of the plane; the assembler and the untaken regions stay with the
/// caller for the abort should a step fail.
base::Result<std::unique_ptr<plane::DataPlane>, SessionBootstrapError> assemble_host_plane(
    CoordinatorSession& ipc, SessionChannel& channel, plane::PlaneAssembler& assembler, tr::ActiveRegionSet& regions,
    const std::shared_ptr<const tunla_core::RegionSetLayout>& set, std::uint64_t generation,
    ts::AbsoluteDeadline deadline) {
    // The exchange has a fixed order: our offers go out, the worker's records are applied, our
    // ends of the regions are attached, further records are applied, and only then is the plane
    // sealed. TRY returns at the first failure, so no later step runs on a half-built plane.
    for (const auto& offer : assembler.local_offers()) {
        TRY(channel.send_frame(ipc, offer, deadline));
    }
    TRY(apply_received(ipc, channel, assembler, 4, deadline));
    // The first list holds the roles the host writes, the second those the worker writes, matching
    // worker_writes in build_transfer_batch.
    TRY(attach_local_regions(ipc, channel, assembler, regions, set, generation, {layout::kAudioIn, layout::kCommands},
                             {layout::kAudioOut, layout::kStatus}, deadline));
    TRY(apply_received(ipc, channel, assembler, 4, deadline));
    auto sealed = assembler.seal();
    if (!sealed) {
        return base::fail(compose_error(sealed.error()));
    }
    return std::move(*sealed);
}

SessionBootstrapError from_refusal(offband::Refusal refusal) {
    return SessionBootstrapError(bootstrap::OfflinePrepare{refusal});
}

SessionBootstrapError from_send_state(offband::SendStateError error) {
    if (auto* refusal = std::get_if<offband::Refusal>(&error)) {
        return from_refusal(*refusal);
    }
    return session_bootstrap_failure(std::get<ts::SessionFailure>(error));
}

/// The next control message, which must be of `kind`.
base::Result<std::vector<std::uint8_t>, SessionBootstrapError> receive_sideband(CoordinatorSession& ipc,
                                                                                std::uint32_t kind,
                                                                                const char* misplaced,
                                                                                ts::AbsoluteDeadline deadline) {
    auto frame = ipc.receive_control(deadline);
    if (!frame) {
        return base::fail(session_bootstrap_failure(frame.error()));
    }
    // Control messages are read in a fixed order, so another kind here means that the worker has
    // left that order. The caller's text says what was awaited, and the error keeps the kind that
    // came.
    if (frame->kind != kind) {
        return base::fail(SessionBootstrapError(bootstrap::OfflineProtocol{misplaced, frame->kind}));
    }
    return std::move(frame->payload);
}

// Sends the optional state and open policy before Prepare, then reads the acknowledgement, the bus
// layout and the metadata in that order. `host` is taken by reference and moved from only in the
// final return, so after a failure the caller still holds the session and can abort it.
base::Result<OfflineHost, SessionBootstrapError> prepare_offline(HostSession& host, std::uint32_t sample_format,
                                                                 std::uint32_t max_block_frames,
                                                                 const std::optional<std::vector<std::uint8_t>>& state,
                                                                 std::optional<std::uint32_t> open_policy,
                                                                 double sample_rate, ts::AbsoluteDeadline deadline) {
    if (state) {
        if (auto sent = offband::send_state(*state, host.ipc(), deadline); !sent) {
            return base::fail(from_send_state(sent.error()));
        }
    }
    if (open_policy) {
        const auto policy = protocol::encode_stream_open_policy({*open_policy});
        if (auto sent = host.ipc().send_control(protocol::kinds::kStreamOpenPolicy, policy, deadline); !sent) {
            return base::fail(session_bootstrap_failure(sent.error()));
        }
    }
    TRY(host.send(records::Prepare{sample_rate, max_block_frames, sample_format, 1}, deadline));
    const records::PrepareAck ack = TRY(receive_prepare_ack(host, deadline));
    auto outputs = TRY(receive_bus_layout(host.ipc(), deadline));
    auto metadata = TRY(receive_plugin_metadata(host.ipc(), outputs, deadline));
    return OfflineHost{std::move(host), std::move(outputs),  std::move(metadata),
                       sample_rate,     ack.latency_samples, ack.tail_samples};
}

}  // namespace

// Turns the two forms of a refused preparation into one PrepareRejected: a decoding error on the
// accepted field, and a decoded record whose field is not 1. Other receive errors pass through
// unchanged, and a record of another kind becomes RealtimeProtocol with that kind.
base::Result<records::PrepareAck, SessionBootstrapError> receive_prepare_ack(HostSession& host,
                                                                             ts::AbsoluteDeadline deadline) {
    auto answer = host.receive(deadline);
    if (!answer) {
        const auto* record = answer.error().as<bootstrap::Record>();
        // Both the error kind and the field name must match. Should the decoder's name for the
        // field change, a refusal would fall through as a Record error, which bootstrap_fault
        // reports to the worker as a malformed record.
        if (record != nullptr && record->error.kind == records::RecordError::Kind::NotAccepted &&
            std::string_view(record->error.field) == "prepare_ack.accepted") {
            return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
        }
        return base::fail(std::move(answer.error()));
    }
    const auto* ack = std::get_if<records::PrepareAck>(&answer->body);
    if (ack == nullptr) {
        return base::fail(SessionBootstrapError(bootstrap::RealtimeProtocol{answer->kind}));
    }
    if (ack->accepted != 1) {
        return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
    }
    return *ack;
}

// An abort may follow a deadline that has run out, so cleanup gets 10 seconds of its own. The old
// deadline serves only if the new one cannot be represented.
ts::AbsoluteDeadline abort_deadline(ts::AbsoluteDeadline fallback) {
    auto fresh = ts::AbsoluteDeadline::after(std::chrono::seconds(10));
    return fresh ? *fresh : fallback;
}

SessionBootstrapError session_bootstrap_failure(ts::SessionFailure failure) {
    return SessionBootstrapError(bootstrap::Session{failure});
}

records::HelloBody host_hello(const HostSessionConfig& c, const std::array<std::uint8_t, 32>& nonce) {
    records::HelloBody hello = build_hello_identity();
    hello.sample_formats = c.sample_format == records::kSamples64 ? records::kSamples64 : records::kSamples32;
    records::copy_capacities(c, hello);
    hello.required_atomics = 1;
    hello.nonce = nonce;
    return hello;
}

base::Result<HostSession, SessionBootstrapError> establish_host_with_spawn(const HostSessionConfig& config,
                                                                           SpawnExtras extras) {
    const ts::AbsoluteDeadline deadline = bootstrap_deadline(config.timeout);
    // Refused before anything is spawned, so there is no worker to clean up. The overflow is
    // reported in the form of a layout error from composing the plane.
    if (!block_fits(config.max_frames, config.max_channels, config.sample_format)) {
        ComposeError overflow;
        overflow.kind = CK::Layout;
        overflow.layout = layout::LayoutError{layout::LayoutError::Kind::Overflow};
        return base::fail(compose_error(overflow));
    }
    const records::HelloBody hello = host_hello(config, identity::fresh_nonce());
    std::array<std::uint8_t, records::kLargestFrame> buffer{};
    const std::size_t length =
        records::encode_frame({config.generation, 1, 0}, records::RecordBody(records::Hello{hello}), buffer);
    // evaluate_peer_hello refuses generation 0, so it is turned away here, before a process
    // exists.
    if (config.generation == 0) {
        return base::fail(SessionBootstrapError(
            bootstrap::Record{records::RecordError::of(records::RecordError::Kind::ZeroGeneration)}));
    }

    const ts::SessionCommand command = worker_command(config.worker_executable, extras);
    auto spawned = ts::Session<ts::Coordinator, ts::Negotiating>::spawn(
        command, session_options(deadline, extras.limits, {buffer.begin(), buffer.begin() + length}));
    if (!spawned) {
        return base::fail(session_bootstrap_failure(spawned.error()));
    }
    // The decision has three outcomes: a failure, a rejection or a session. The first two must be
    // handled before the std::get below, which would throw on them.
    auto decided = ts::Session<ts::Coordinator, ts::Negotiating>::decide(std::move(*spawned), 0);
    if (auto* failure = std::get_if<ts::SessionFailure>(&decided)) {
        return base::fail(session_bootstrap_failure(*failure));
    }
    // Bit 31 of the reason is cleared for the caller, so 0x80000004 is reported as 4.
    if (auto* rejection = std::get_if<ts::Rejection>(&decided)) {
        return base::fail(SessionBootstrapError(
            bootstrap::Rejected{rejection->rejected_by, rejection->reason & 0x7FFFFFFFu, rejection->cleanup}));
    }
    CoordinatorSession ipc = std::get<CoordinatorSession>(std::move(decided));

    SessionChannel channel = SessionChannel::for_host(config.generation);
    // Moves `ipc` out, so each call must be the last use of the session and its result must be
    // returned at once. Callers pass the assembler and the regions only if these exist by then,
    // and abort_bootstrap releases what it is given.
    auto fail_aborting = [&](SessionBootstrapError error, std::optional<plane::PlaneAssembler> assembler,
                             std::optional<tr::ActiveRegionSet> regions) {
        return base::fail(abort_bootstrap(std::move(ipc), channel, std::move(assembler), std::move(regions),
                                          std::move(error), deadline));
    };
    auto ack = channel.recv_frame(ipc, deadline);
    if (!ack) {
        return fail_aborting(std::move(ack.error()), std::nullopt, std::nullopt);
    }
    const auto* acknowledgement = std::get_if<records::HelloAck>(&ack->body);
    if (acknowledgement == nullptr) {
        return fail_aborting(unexpected_record(ack->kind), std::nullopt, std::nullopt);
    }
    if (auto verified = verify_hello_ack(hello, acknowledgement->body); !verified) {
        return fail_aborting(std::move(verified.error()), std::nullopt, std::nullopt);
    }

    // Computed from our own hello, not from the reply. The worker's capacities have just been
    // found equal, so both sides can derive the same layout.
    const layout::LayoutInputs inputs = layout_inputs_of(hello, config.generation);
    auto topology = layout::core_topology(inputs);
    if (!topology) {
        // Releasing the IPC session ends the worker.
        return base::fail(SessionBootstrapError(bootstrap::Setup{topology.error()}));
    }
    const auto set = std::make_shared<const tunla_core::RegionSetLayout>(std::move(*topology));
    auto batch = build_transfer_batch(ipc, *set);
    if (!batch) {
        return fail_aborting(std::move(batch.error()), std::nullopt, std::nullopt);
    }
    // The batch is given up here. On success the host gets the active regions in return, and the
    // failure paths below hand them on so that they are released before the abort.
    auto transferred = ipc.transfer_batch(std::move(*batch), deadline);
    if (!transferred) {
        return fail_aborting(session_bootstrap_failure(transferred.error()), std::nullopt, std::nullopt);
    }
    auto assembler = plane::PlaneAssembler::create(inputs, plane::Side::Host);
    if (!assembler) {
        return fail_aborting(compose_error(assembler.error()), std::nullopt, std::move(*transferred));
    }
    auto sealed = assemble_host_plane(ipc, channel, *assembler, *transferred, set, config.generation, deadline);
    if (!sealed) {
        return fail_aborting(std::move(sealed.error()), std::move(*assembler), std::move(*transferred));
    }
    return HostSession(channel, std::move(*sealed), std::move(ipc));
}

base::Result<ShutdownResult, SessionBootstrapError> HostSession::shutdown(HostSession session,
                                                                          ts::AbsoluteDeadline deadline) {
    if (auto sent = session.send(records::Shutdown{}, deadline); !sent) {
        // Dropping the plane and the IPC session ends the worker.
        [[maybe_unused]] auto closed = plane::DataPlane::close(std::move(session.plane_));
        return base::fail(std::move(sent.error()));
    }
    [[maybe_unused]] auto closed = plane::DataPlane::close(std::move(session.plane_));
    // The writers and readers are destroyed before the leases are read, so the facts show what is
    // still held apart from them. Only then does the host wait for the worker and try to close the
    // session.
    closed.writers.clear();
    closed.readers.clear();
    const tr::ActiveLeaseFacts leases = session.ipc_.active_leases();
    const ts::ChildCleanupFacts exit = session.ipc_.wait_for_exit(deadline);
    // The exit facts and the result of the close are reported inside ShutdownResult; this function
    // returns an error only when the Shutdown record could not be sent.
    auto close = CoordinatorSession::try_close(std::move(session.ipc_), deadline);
    return ShutdownResult{std::move(close), exit, leases};
}

// Ends a session whose plane is already sealed. The result of sending the fault is ignored, so the
// cleanup goes on even if the worker cannot be reached. The plane is dropped in its own scope,
// ahead of the lease count, and the final abort gets a fresh deadline, since waiting for the exit
// may have used up this one.
AbortResult HostSession::abort_with(HostSession session, ts::AbsoluteDeadline deadline, const FaultBody& fault) {
    [[maybe_unused]] auto sent = session.send(fault, deadline);
    { auto closed = plane::DataPlane::close(std::move(session.plane_)); }
    const tr::ActiveLeaseFacts leases = session.ipc_.active_leases();
    [[maybe_unused]] auto exit = session.ipc_.wait_for_exit(deadline);
    auto outcome = CoordinatorSession::abort(std::move(session.ipc_), abort_deadline(deadline));
    return AbortResult{outcome, leases};
}

SessionBootstrapError abort_prepared_host(HostSession session, SessionBootstrapError error,
                                          ts::AbsoluteDeadline deadline) {
    // An error without a fault of its own, such as a session failure, still sends a general
    // prepare fault here, whereas abort_bootstrap sends nothing in that case. The fault is derived
    // before `error` is moved into the result.
    const FaultBody fault =
        bootstrap_fault(error).value_or(FaultBody{fault_code::kFailed, fault_operation::kPrepare, 0, 0});
    AbortResult aborted = HostSession::abort_with(std::move(session), deadline, fault);
    return SessionBootstrapError(bootstrap::Aborted{std::make_shared<const SessionBootstrapError>(std::move(error)),
                                                    std::make_shared<const ts::CoordinatorAbortOutcome>(aborted.abort),
                                                    aborted.leases});
}

// Ends a session whose plane is not yet handed over, taking whatever parts exist. The assembler
// and the regions are released before the leases are counted, and the session itself is consumed
// last. The result keeps the original error as the cause, with the outcome of the abort beside it.
SessionBootstrapError abort_bootstrap(CoordinatorSession session, SessionChannel& channel,
                                      std::optional<plane::PlaneAssembler> assembler,
                                      std::optional<tr::ActiveRegionSet> regions, SessionBootstrapError error,
                                      ts::AbsoluteDeadline deadline) {
    // No fault is sent when the error maps to none, as with a failed IPC session, where the
    // channel itself may be what broke.
    if (auto fault = bootstrap_fault(error)) {
        [[maybe_unused]] auto sent = channel.send_frame(session, records::RecordBody(*fault), deadline);
    }
    if (assembler) {
        [[maybe_unused]] auto released =
            plane::PlaneAssembler::abort(std::move(*assembler), assembler_abort_cause(error));
    }
    regions.reset();
    const tr::ActiveLeaseFacts leases = session.active_leases();
    [[maybe_unused]] auto exit = session.wait_for_exit(deadline);
    auto outcome = CoordinatorSession::abort(std::move(session), abort_deadline(deadline));
    return SessionBootstrapError(bootstrap::Aborted{std::make_shared<const SessionBootstrapError>(std::move(error)),
                                                    std::make_shared<const ts::CoordinatorAbortOutcome>(outcome),
                                                    leases});
}

std::optional<FaultBody> bootstrap_fault(const SessionBootstrapError& error) {
    using namespace bootstrap;
    // Chooses what the worker is told. The third field carries a detail where there is one:
    // RealtimeProtocol with kind 7 gives {kFailed, kPrepare, 7, 0}. An alternative added to the
    // variant without a branch here still compiles and falls to the last one, which yields no
    // fault.
    return std::visit(
        [](const auto& e) -> std::optional<FaultBody> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Hello> || std::is_same_v<E, ZeroSourceRevision>) {
                return FaultBody{fault_code::kFailed, fault_operation::kHello, 0, 0};
            } else if constexpr (std::is_same_v<E, UnexpectedControlKind>) {
                return FaultBody{fault_code::kFailed, fault_operation::kAssembly, 0, 0};
            } else if constexpr (std::is_same_v<E, Record>) {
                return FaultBody{fault_code::kMalformedRecord, fault_operation::kAssembly, 2, 0};
            } else if constexpr (std::is_same_v<E, Compose>) {
                return e.error.abort_fault();
            } else if constexpr (std::is_same_v<E, PeerFault>) {
                return e.fault;
            } else if constexpr (std::is_same_v<E, PrepareRejected> || std::is_same_v<E, OfflinePrepare>) {
                return FaultBody{fault_code::kFailed, fault_operation::kPrepare, 0, 0};
            } else if constexpr (std::is_same_v<E, RealtimeProtocol>) {
                return FaultBody{fault_code::kFailed, fault_operation::kPrepare, e.kind, 0};
            } else if constexpr (std::is_same_v<E, OfflineProtocol>) {
                return FaultBody{fault_code::kFailed, fault_operation::kProcess, e.detail, 0};
            } else if constexpr (std::is_same_v<E, OfflineDeadlineExpired>) {
                return FaultBody{fault_code::kAbandoned, fault_operation::kProcess, 0, 0};
            } else if constexpr (std::is_same_v<E, OfflineRender>) {
                return FaultBody{fault_code::kPluginFailed, fault_operation::kProcess, e.fault_bits, 0};
            } else {
                return std::nullopt;
            }
        },
        error.value);
}

// Puts the error into the assembler's terms. Peer faults, composition errors and record errors
// keep their detail; the others become a bare Faulted.
ComposeError assembler_abort_cause(const SessionBootstrapError& error) {
    ComposeError cause;
    if (const auto* peer = error.as<bootstrap::PeerFault>()) {
        cause.kind = CK::PeerFault;
        cause.fault = peer->fault;
    } else if (const auto* compose = error.as<bootstrap::Compose>()) {
        cause = compose->error;
    } else if (const auto* record = error.as<bootstrap::Record>()) {
        cause.kind = CK::Record;
        cause.record = record->error;
    } else {
        cause.kind = CK::Faulted;
    }
    return cause;
}

base::Result<void, SessionBootstrapError> merge_speaker_arrangements(std::vector<offband::BusLayout>& inputs,
                                                                     std::vector<offband::BusLayout>& outputs,
                                                                     offband::SpeakerArrangements received) {
    // Both counts are checked before the first write, so a mismatch leaves the two lists
    // unchanged. After that, arrangement i belongs to bus i of the same direction.
    if (received.inputs.size() != inputs.size() || received.outputs.size() != outputs.size()) {
        return base::fail(SessionBootstrapError(
            bootstrap::OfflinePrepare{"speaker arrangement counts do not match the bus topology"}));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].speaker_arrangement = received.inputs[i];
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i].speaker_arrangement = received.outputs[i];
    }
    return {};
}

base::Result<std::vector<offband::BusLayout>, SessionBootstrapError> receive_bus_layout(CoordinatorSession& ipc,
                                                                                        ts::AbsoluteDeadline deadline) {
    auto bytes =
        TRY(receive_sideband(ipc, offband::kBusLayoutKind, "the worker did not describe its output buses", deadline));
    auto buses = offband::decode_bus_layout(bytes);
    if (!buses) {
        return base::fail(from_refusal(buses.error()));
    }
    return std::move(*buses);
}

// The arrangements arrive before the metadata, yet the input buses they belong to are inside the
// metadata, so they wait until both messages have decoded. `output_buses` is the list from
// receive_bus_layout and is completed in place by the merge.
base::Result<offband::PluginMetadata, SessionBootstrapError> receive_plugin_metadata(
    CoordinatorSession& ipc, std::vector<offband::BusLayout>& output_buses, ts::AbsoluteDeadline deadline) {
    auto arrangement_bytes = TRY(receive_sideband(ipc, offband::kSpeakerArrangementsKind,
                                                  "the worker did not send its speaker arrangements", deadline));
    auto arrangements = offband::decode_speaker_arrangements(arrangement_bytes);
    if (!arrangements) {
        return base::fail(from_refusal(arrangements.error()));
    }
    auto metadata_bytes = TRY(
        receive_sideband(ipc, offband::kPluginMetadataKind, "the worker did not send its plug-in metadata", deadline));
    auto metadata = offband::decode_plugin_metadata(metadata_bytes);
    if (!metadata) {
        return base::fail(from_refusal(metadata.error()));
    }
    TRY(merge_speaker_arrangements(metadata->audio_inputs, output_buses, std::move(*arrangements)));
    return std::move(*metadata);
}

base::Result<OfflineHost, SessionBootstrapError> establish_offline_host(
    const HostSessionConfig& config, SpawnExtras extras, std::uint32_t max_block_frames,
    const std::optional<std::vector<std::uint8_t>>& component_state, std::optional<std::uint32_t> open_policy,
    double sample_rate) {
    const ts::AbsoluteDeadline deadline = bootstrap_deadline(config.timeout);
    HostSession host = TRY(establish_host_with_spawn(config, std::move(extras)));
    auto prepared = prepare_offline(host, config.sample_format, max_block_frames, component_state, open_policy,
                                    sample_rate, deadline);
    // Only an established session needs abort_prepared_host; errors from establish_host_with_spawn
    // have already been returned as they are. On success the session has moved into the offline
    // host, so `host` must not be used again.
    if (!prepared) {
        return base::fail(abort_prepared_host(std::move(host), std::move(prepared.error()), deadline));
    }
    return std::move(*prepared);
}

base::Result<HostSessionConfig, blockwire::BlockWireError> realtime_host_session_config(
    const RealtimeSessionConfig& c) {
    const auto too_large = blockwire::BlockWireError::overflow();
    const std::uint64_t events = c.event_command_capacity;
    const std::uint64_t points = c.point_command_capacity;
    // Each command takes 32 bytes after a 24-byte start, so the sum must stay below 2^27: at 2^27
    // - 1 the payload is 4,294,967,288 bytes and fits in 32 bits, while one command more would
    // not. Testing each count first keeps their sum from wrapping.
    if (events > UINT32_MAX || points > UINT32_MAX || events + points >= (std::uint64_t{1} << 27)) {
        return base::fail(too_large);
    }
    const std::uint64_t width = sample_width(c.sample_format);
    const std::uint64_t samples = std::uint64_t{c.block_frames} * c.channel_ceiling;
    if (samples > UINT32_MAX || samples * width > UINT32_MAX || samples * width + 16 > UINT32_MAX) {
        return base::fail(too_large);
    }
    const std::uint64_t audio_bytes = samples * width + 16;
    // Dividing first keeps the product from wrapping for a huge count. The largest capacity
    // accepted is 3,947,580, which gives a payload of 4,294,967,168 bytes.
    if (c.status_event_capacity > (UINT32_MAX - 128) / 1088 || 128 + 1088 * c.status_event_capacity > UINT32_MAX) {
        return base::fail(too_large);
    }
    const std::uint64_t frame_bytes = std::uint64_t{c.channel_ceiling} * width;
    if (frame_bytes > UINT32_MAX) {
        return base::fail(too_large);
    }
    // A channel ceiling of zero would make the rounding below divide by zero.
    base::invariant(frame_bytes != 0, "the realtime channel ceiling is at least 1");
    HostSessionConfig config;
    config.worker_executable = c.worker_executable;
    config.timeout = c.timeout;
    config.generation = c.generation;
    config.sample_format = c.sample_format;
    // Slot size follows from frames times channels, so room for the 16-byte header is bought with
    // extra frames, rounded up. For 512 frames of 2 channels at 4 bytes, the block takes 4,096 +
    // 16 = 4,112 bytes, a frame takes 8, and max_frames becomes 514.
    config.max_frames = static_cast<std::uint32_t>((audio_bytes + frame_bytes - 1) / frame_bytes);
    config.max_channels = c.channel_ceiling;
    config.max_buses = c.max_buses;
    config.max_events = c.max_events;
    config.max_param_points = c.max_param_points;
    config.audio_in_slots = config.audio_out_slots = config.command_slots = config.status_slots = 2;
    // 100 events and 28 points, for example, give 24 + 32 * 128 = 4,120 bytes.
    config.command_payload = static_cast<std::uint32_t>(24 + 32 * (events + points));
    config.status_payload = static_cast<std::uint32_t>(128 + 1088 * c.status_event_capacity);
    return config;
}

}  // namespace kavlo_isolation::session
