/*
 * Drives the host's side of preparing a realtime plug-in: it sends the optional settings and the
 * Prepare, reads back what the worker says of its plug-in, checks that the buses fit, and sends
 * the start. The host session then gives up its plane to a remote block engine, and both end up in
 * a realtime session with the facts learned on the way. The receives follow the worker's sending
 * order step by step. One deadline runs through the whole exchange, and a failure in it aborts the
 * session rather than handing back one that is half prepared.
 */
#include "kavlo/isolation/realtime_prepare.h"

#include "base/invariant.h"
#include "kavlo/isolation/prepare_ack.h"

namespace kavlo_isolation::session {
namespace {

namespace ts = tunla::session;

/// The next control message, which must be of `kind`.
base::Result<std::vector<std::uint8_t>, SessionBootstrapError> receive_payload(CoordinatorSession& ipc,
                                                                               std::uint32_t kind,
                                                                               ts::AbsoluteDeadline deadline) {
    // A message of another kind is not skipped or kept for later; it fails the exchange, with its
    // kind in the error.
    auto frame = ipc.receive_control(deadline);
    if (!frame) {
        return base::fail(session_bootstrap_failure(frame.error()));
    }
    if (frame->kind != kind) {
        return base::fail(SessionBootstrapError(bootstrap::UnexpectedControlKind{frame->kind}));
    }
    return std::move(frame->payload);
}

// Used on the realtime path too: refusals from the shared codecs for state, bus layout,
// arrangements and metadata are reported as OfflinePrepare.
SessionBootstrapError offline_prepare(offband::Refusal reason) {
    return SessionBootstrapError(bootstrap::OfflinePrepare{reason});
}

SessionBootstrapError realtime_prepare(const char* reason) {
    return SessionBootstrapError(bootstrap::RealtimePrepare{reason});
}

base::Result<std::vector<offband::BusLayout>, SessionBootstrapError> receive_output_buses(
    CoordinatorSession& ipc, ts::AbsoluteDeadline deadline) {
    auto bytes = TRY(receive_payload(ipc, offband::kBusLayoutKind, deadline));
    auto buses = offband::decode_bus_layout(bytes);
    if (!buses) {
        return base::fail(offline_prepare(buses.error()));
    }
    return std::move(*buses);
}

ts::AbsoluteDeadline preparation_deadline(std::chrono::nanoseconds timeout) {
    auto deadline = ts::AbsoluteDeadline::after(timeout);
    // A zero or unrepresentable timeout is treated as a caller's mistake, not as a bootstrap
    // error, and the check has to precede the dereference below.
    base::invariant(timeout > std::chrono::nanoseconds(0) && deadline.has_value(),
                    "HostSessionConfig::timeout must be nonzero and representable");
    return *deadline;
}

/// The worker's acknowledgement of a realtime `Prepare`.
base::Result<ProcessorFacts, SessionBootstrapError> receive_processor_facts(HostSession& host,
                                                                            ts::AbsoluteDeadline deadline) {
    const records::PrepareAck ack = TRY(receive_prepare_ack(host, deadline));
    return ProcessorFacts{ack.latency_samples, ack.tail_samples};
}

// Collects the worker's answers until the engine can be built from them. `editor` stays empty
// unless readiness was asked for.
struct Described {
    std::vector<offband::BusLayout> outputs;
    offband::PluginMetadata metadata;
    protocol::RealtimeInputMode mode = protocol::RealtimeInputMode::PlaneInput;
    ProcessorFacts facts;
    std::optional<offband::EditorReady> editor;
};

/// The exchange up to and including the start frame.
base::Result<Described, SessionBootstrapError> prepare_and_start(HostSession& host, const RealtimePrepareConfig& config,
                                                                 bool with_editor,
                                                                 std::optional<std::uint32_t> open_policy,
                                                                 ts::AbsoluteDeadline deadline) {
    // State, policy and capacities go ahead of the Prepare because the worker opens its plug-in
    // from the prologue that the Prepare completes; sent later, they would miss the opening.
    if (config.initial_state) {
        if (auto sent = offband::send_state(*config.initial_state, host.ipc(), deadline); !sent) {
            // The two kinds of failure are kept apart: a refusal concerns the state itself, the
            // other alternative the session that carries it.
            if (auto* refusal = std::get_if<offband::Refusal>(&sent.error())) {
                return base::fail(offline_prepare(*refusal));
            }
            return base::fail(session_bootstrap_failure(std::get<ts::SessionFailure>(sent.error())));
        }
    }
    // Without a policy no message is sent at all, which differs from sending one whose flags are
    // 0.
    if (open_policy) {
        const auto policy = protocol::encode_stream_open_policy({*open_policy});
        if (auto sent = host.ipc().send_control(protocol::kinds::kStreamOpenPolicy, policy, deadline); !sent) {
            return base::fail(session_bootstrap_failure(sent.error()));
        }
    }
    TRY(send_realtime_config(host.ipc(), config, deadline));
    constexpr std::uint32_t kRealtimeProcessing = 2;
    TRY(host.send(
        records::Prepare{config.sample_rate, config.max_block_frames, config.sample_format, kRealtimeProcessing},
        deadline));
    Described described;
    described.facts = TRY(receive_processor_facts(host, deadline));
    // The outputs must be in hand before the metadata is read, because that step merges speaker
    // arrangements into them.
    described.outputs = TRY(receive_output_buses(host.ipc(), deadline));
    described.metadata = TRY(receive_realtime_plugin_metadata(host.ipc(), described.outputs, deadline));
    described.mode = TRY(receive_realtime_input_mode(host.ipc(), deadline));
    // The check comes before the start, so a layout that does not fit is refused while the worker
    // is still waiting and no lap has run.
    if (!realtime_buses_fit(described.outputs, described.metadata.audio_inputs, described.mode,
                            config.channel_ceiling)) {
        return base::fail(realtime_prepare("the worker's realtime bus layout does not fit the negotiated ceiling"));
    }
    // `with_editor` must match the handshake the worker runs. A plain worker sends no readiness
    // and waits for the start, so asking it for one would leave both sides waiting until the
    // deadline.
    if (with_editor) {
        described.editor = TRY(receive_editor_ready(host.ipc(), deadline));
    }
    TRY(host.send(records::RealtimeStart{}, deadline));
    return described;
}

}  // namespace

base::Result<protocol::RealtimeInputMode, SessionBootstrapError> receive_realtime_input_mode(
    CoordinatorSession& ipc, ts::AbsoluteDeadline deadline) {
    auto bytes = TRY(receive_payload(ipc, protocol::kinds::kRealtimeInputMode, deadline));
    auto mode = protocol::decode_realtime_input_mode(bytes);
    if (!mode) {
        return base::fail(realtime_prepare(mode.error()));
    }
    return *mode;
}

base::Result<offband::EditorReady, SessionBootstrapError> receive_editor_ready(CoordinatorSession& ipc,
                                                                               ts::AbsoluteDeadline deadline) {
    auto bytes = TRY(receive_payload(ipc, offband::kEditorReadyKind, deadline));
    auto ready = offband::decode_editor_ready(bytes);
    if (!ready) {
        return base::fail(SessionBootstrapError(bootstrap::EditorOp{ready.error()}));
    }
    // A refusal inside a well-formed reply gives PrepareRejected, while a reply that cannot be
    // decoded gives EditorOp.
    if (!ready->accepted) {
        return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
    }
    return *ready;
}

base::Result<offband::PluginMetadata, SessionBootstrapError> receive_realtime_plugin_metadata(
    CoordinatorSession& ipc, std::vector<offband::BusLayout>& output_buses, ts::AbsoluteDeadline deadline) {
    // Two sequences are accepted: metadata alone, or speaker arrangements followed by metadata.
    // The first message's kind decides which, so it is received without a fixed expectation.
    auto first = ipc.receive_control(deadline);
    if (!first) {
        return base::fail(session_bootstrap_failure(first.error()));
    }
    if (first->kind == offband::kPluginMetadataKind) {
        auto metadata = offband::decode_plugin_metadata(first->payload);
        if (!metadata) {
            return base::fail(offline_prepare(metadata.error()));
        }
        // With metadata alone nothing is merged, and `output_buses` stays as the caller passed it.
        return std::move(*metadata);
    }
    if (first->kind != offband::kSpeakerArrangementsKind) {
        return base::fail(SessionBootstrapError(bootstrap::UnexpectedControlKind{first->kind}));
    }
    // The second message is received before the first is decoded, so a wrong kind here is reported
    // ahead of malformed arrangements.
    auto metadata_bytes = TRY(receive_payload(ipc, offband::kPluginMetadataKind, deadline));
    auto arrangements = offband::decode_speaker_arrangements(first->payload);
    if (!arrangements) {
        return base::fail(offline_prepare(arrangements.error()));
    }
    auto metadata = offband::decode_plugin_metadata(metadata_bytes);
    if (!metadata) {
        return base::fail(offline_prepare(metadata.error()));
    }
    // Both decodes have succeeded by now, so a malformed message never leaves the caller's buses
    // changed by a merge.
    TRY(merge_speaker_arrangements(metadata->audio_inputs, output_buses, std::move(*arrangements)));
    return std::move(*metadata);
}

base::Result<void, SessionBootstrapError> send_realtime_config(CoordinatorSession& ipc,
                                                               const RealtimePrepareConfig& config,
                                                               ts::AbsoluteDeadline deadline) {
    // Default capacities are not sent, and that counts as success. The worker hears nothing in
    // that case, so both sides have to hold the same defaults.
    if (config.capacities == kDefaultRealtimeCapacities) {
        return {};
    }
    auto encoded = offband::encode_realtime_config(config.capacities);
    if (!encoded) {
        return base::fail(realtime_prepare(encoded.error()));
    }
    if (auto sent = ipc.send_control(offband::kRealtimeConfigKind, *encoded, deadline); !sent) {
        return base::fail(session_bootstrap_failure(sent.error()));
    }
    return {};
}

bool realtime_buses_fit(std::span<const offband::BusLayout> outputs, std::span<const offband::BusLayout> inputs,
                        protocol::RealtimeInputMode mode, std::uint32_t ceiling) {
    // The 64-bit totals keep large counts from wrapping: 4294967295 + 2 would become 1 in 32 bits
    // and look as if it fitted.
    std::uint64_t output_total = 0;
    std::uint64_t input_total = 0;
    for (const auto& bus : outputs) {
        output_total += bus.channel_count;
    }
    for (const auto& bus : inputs) {
        input_total += bus.channel_count;
    }
    // Outputs and inputs are held to the ceiling separately, and inactive buses count as well.
    // With a ceiling of 8, outputs of 2 + 6 and inputs of 8 fit; no output channels at all, or 2
    // input channels under NoPlaneInput, do not. PlaneInput with no input channels is accepted.
    return output_total >= 1 && output_total <= ceiling && input_total <= ceiling &&
           (mode != protocol::RealtimeInputMode::NoPlaneInput || input_total == 0);
}

std::pair<remote::RemoteBlockEngine, kavlo::realtime::RealtimeHandle> build_remote_engine_typed_with_input_mode(
    std::unique_ptr<plane::DataPlane> plane, const RealtimePrepareConfig& config,
    std::span<const offband::BusLayout> outputs, std::span<const offband::BusLayout> inputs,
    protocol::RealtimeInputMode mode, std::uint64_t event_input_buses,
    std::span<const offband::BusLayout> event_outputs) {
    remote::RemoteEngineSetup setup;
    setup.capacities = config.capacities;
    setup.config = config.remote;
    // Channel counts and active flags are parallel lists, so an inactive bus keeps its place in
    // both and the bus indexes stay the same as in the worker's description.
    for (const auto& bus : outputs) {
        setup.output_channels.push_back(bus.channel_count);
        setup.output_active.push_back(bus.active);
    }
    for (const auto& bus : inputs) {
        setup.input_channels.push_back(bus.channel_count);
        setup.input_active.push_back(bus.active);
    }
    for (const auto& bus : event_outputs) {
        setup.event_output_channels.push_back(bus.channel_count);
    }
    setup.event_input_buses = event_input_buses;
    setup.frames = config.max_block_frames;
    setup.sample_rate = config.sample_rate;
    setup.input_mode =
        mode == protocol::RealtimeInputMode::NoPlaneInput ? remote::InputMode::None : remote::InputMode::Plane;
    auto made = remote::RemoteBlockEngine::new_typed_with_input_mode_events_and_active_buses(std::move(plane),
                                                                                             std::move(setup));
    // A failure here is a broken invariant, not an error to return: the caller must pass
    // capacities and buses that agree with the session the plane came from.
    base::invariant(made.has_value(), "the remote engine fits the capacities its session negotiated");
    return std::move(*made);
}

base::Result<PreparedRealtimeHost, SessionBootstrapError> realtime_prepare_over_inner(
    HostSession host, const RealtimePrepareConfig& config, bool with_editor, std::optional<std::uint32_t> open_policy) {
    // The clock starts here, so the timeout does not cover the spawning and hello that came
    // before.
    const ts::AbsoluteDeadline deadline = preparation_deadline(config.timeout);
    auto described = prepare_and_start(host, config, with_editor, open_policy, deadline);
    if (!described) {
        // The host still owns its plane at this point, so the whole session goes to the abort,
        // which also turns the original error into the one returned.
        return base::fail(abort_prepared_host(std::move(host), std::move(described.error()), deadline));
    }
    // The engine is built before the session below because it reads the outputs and metadata that
    // are moved there. The plane is released only now, after the last step that could need an
    // abort.
    auto engine = build_remote_engine_typed_with_input_mode(
        host.release_plane(), config, described->outputs, described->metadata.audio_inputs, described->mode,
        described->metadata.event_inputs.size(), described->metadata.event_outputs);
    RealtimeHostSession session{host.channel(), std::move(described->outputs), std::move(described->metadata),
                                std::move(engine.first), std::move(host.ipc())};
    return PreparedRealtimeHost{std::move(session), described->facts, described->editor};
}

base::Result<EditorRealtimeHost, SessionBootstrapError> establish_editor_realtime_host_with_spawn(
    const RealtimeSessionConfig& sizes, const RealtimePrepareConfig& prepare, SpawnExtras extras,
    EditorRealtimeOpenPolicy policy) {
    // Sizes that cannot be turned into a session config fail here, before a worker is spawned.
    auto config = realtime_host_session_config(sizes);
    if (!config) {
        return base::fail(SessionBootstrapError(bootstrap::BlockWire{config.error()}));
    }
    HostSession host = TRY(establish_host_with_spawn(*config, std::move(extras)));
    constexpr std::uint32_t kCaptureEventsFlag = 1;
    const std::optional<std::uint32_t> open_policy = policy == EditorRealtimeOpenPolicy::CaptureEvents
                                                         ? std::optional<std::uint32_t>(kCaptureEventsFlag)
                                                         : std::nullopt;
    // `prepare` has to agree with `sizes`: the worker refuses a Prepare whose sample format
    // differs from the negotiated one or whose block ceiling is above it.
    PreparedRealtimeHost prepared = TRY(realtime_prepare_over_inner(std::move(host), prepare, true, open_policy));
    // Asking for the editor makes the exchange either fill this field or fail, so an empty one
    // cannot come from the worker's answers.
    base::invariant(prepared.editor.has_value(), "combined negotiation always receives editor readiness");
    base::invariant(!std::holds_alternative<offband::NoTarget>(prepared.editor->target),
                    "accepted readiness carries a target");
    return EditorRealtimeHost{std::move(prepared.session), prepared.facts, prepared.editor->target,
                              prepared.editor->has_view};
}

}  // namespace kavlo_isolation::session
