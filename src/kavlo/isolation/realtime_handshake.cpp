/*
 * Runs the worker's side of a realtime session in lockstep with the host: read and check the
 * prologue, open the plug-in, acknowledge, describe it, wait for the start, then process. The
 * order of the messages is the contract, because the host reads them in exactly this sequence and
 * refuses a kind it did not expect. Both handshakes share the helpers for the prologue, the
 * description and the start. They part after the start: one runs the laps on the calling thread
 * and then reads the stop, the other moves plane and processing to a lap thread and serves the
 * editor here.
 */
#include "kavlo/isolation/realtime_handshake.h"

#include "base/overloaded.h"

#include "kavlo/isolation/bus_channels.h"
#include "kavlo/isolation/combined_worker.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/owned_realtime_worker.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/realtime_worker.h"
#include "kavlo/isolation/rtworker_engine.h"
#include "kavlo/isolation/worker_session.h"

namespace kavlo_isolation::session {
namespace {

namespace rt = kavlo::realtime;
namespace ts = tunla::session;

SessionBootstrapError realtime_prepare(const char* reason) {
    return SessionBootstrapError(bootstrap::RealtimePrepare{reason});
}

/// The output buses, their speaker arrangements and those of the inputs, then the plug-in metadata.
base::Result<void, SessionBootstrapError> describe_plugin(idleloop::ReceiverSession& session,
                                                          std::span<const offband::BusLayout> outputs,
                                                          const offband::PluginMetadata& metadata,
                                                          ts::AbsoluteDeadline deadline) {
    // One entry is kept per bus, in bus order, even where a bus has no arrangement. Skipping the
    // empty ones would shift later arrangements onto the wrong bus.
    std::vector<std::optional<std::uint64_t>> input_arrangements, output_arrangements;
    for (const auto& bus : outputs) {
        output_arrangements.push_back(bus.speaker_arrangement);
    }
    for (const auto& bus : metadata.audio_inputs) {
        input_arrangements.push_back(bus.speaker_arrangement);
    }
    // The host reads the bus layout first because it merges the arrangements into those buses when
    // they arrive, and it accepts arrangements only ahead of the metadata.
    TRY(offline::send_bus_layout(session, outputs, deadline));
    TRY(offline::send_speaker_arrangements(session, input_arrangements, output_arrangements, deadline));
    return offline::send_plugin_metadata(session, metadata, deadline);
}

base::Result<void, SessionBootstrapError> send_input_mode(idleloop::ReceiverSession& session,
                                                          protocol::RealtimeInputMode mode,
                                                          ts::AbsoluteDeadline deadline) {
    // No reply is awaited; the host checks the mode against the input buses it was just told of
    // and withholds its start if they disagree.
    const auto bytes = protocol::encode_realtime_input_mode(mode);
    if (auto sent = session.send_control(protocol::kinds::kRealtimeInputMode, bytes, deadline); !sent) {
        return base::fail(session_bootstrap_failure(sent.error()));
    }
    return {};
}

/// The host's word that the laps begin.
base::Result<void, SessionBootstrapError> receive_start(idleloop::ReceiverSession& session, SessionChannel& channel,
                                                        ts::AbsoluteDeadline deadline) {
    const records::DecodedFrame start = TRY(channel.recv_frame(session, deadline));
    // Any other frame at this point ends the handshake, and the error carries the kind that came
    // instead.
    if (!std::holds_alternative<records::RealtimeStart>(start.body)) {
        return base::fail(SessionBootstrapError(bootstrap::RealtimeProtocol{start.kind}));
    }
    return {};
}

/// The prologue checked against what the hello negotiated.
base::Result<offline::PreparePrologue, SessionBootstrapError> receive_checked_prologue(
    idleloop::ReceiverSession& session, SessionChannel& channel, const AcceptedHello& accepted,
    ts::AbsoluteDeadline deadline) {
    auto prologue = offline::receive_prepare_prologue(session, channel, deadline);
    if (!prologue) {
        return base::fail(std::move(prologue.error()));
    }
    const records::Prepare& prepare = prologue->prepare;
    // The format was settled in the hello, so a Prepare may only repeat it. A different one is
    // refused before a plug-in is opened.
    if (prepare.sample_format != accepted.sample_format) {
        return base::fail(realtime_prepare("prepare sample format did not match the negotiated format"));
    }
    // The block ceiling sizes every lap buffer and the plug-in's own; the negotiated slots bound it.
    if (prepare.max_block_frames == 0 || prepare.max_block_frames > accepted.capacities.max_frames) {
        // With 512 negotiated frames, 1 to 512 pass while 0 and 513 are refused.
        return base::fail(realtime_prepare("prepare block ceiling exceeds the negotiated block size"));
    }
    return std::move(*prologue);
}

// Tells the host of the refusal with an acknowledgement whose first field is 0, where success
// sends 1, and then fails the handshake here too. If sending the acknowledgement fails, that
// failure is returned instead of PrepareRejected.
base::Result<void, SessionBootstrapError> refuse_prepare(idleloop::ReceiverSession& session, SessionChannel& channel,
                                                         ts::AbsoluteDeadline deadline) {
    TRY(channel.send_frame(session, records::PrepareAck{0, 0, 0}, deadline));
    return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
}

// Bit 0 of the stream open policy: flags of 1 turn event capture on, flags of 0 leave it off.
constexpr std::uint32_t kCaptureEvents = 1;

/// The processing half as the realtime thread runs it, in the negotiated sample width.
ownedrealtime::OwnedRealtimeWorker owned_worker(std::unique_ptr<plane::DataPlane> plane,
                                                edworker::EditorRealtimeProcessing processing,
                                                ownedrealtime::OwnedRealtimeWorker::Capacities capacities,
                                                std::uint32_t latency) {
    using ownedrealtime::OwnedRealtimeWorker;
    // The handle is moved out before the visit, since whichever branch runs has to pass it on
    // together with the engine.
    rt::RealtimeHandle handle = std::move(processing.engine.handle);
    // The engine alternative decides the sample width: a float token builds the 32-bit worker, a
    // double token the 64-bit one. Just one branch runs, so plane, handle and state gate, captured
    // by reference, are each moved at most once.
    return std::visit(base::overloaded{
                          [&](std::unique_ptr<rt::RealtimeToken<float>>& token) {
                              return OwnedRealtimeWorker::new_with_event_capacity(
                                  std::move(plane), std::move(token), std::move(handle), capacities, latency,
                                  std::move(processing.state_gate));
                          },
                          [&](std::unique_ptr<rt::RealtimeToken<double>>& token) {
                              return OwnedRealtimeWorker::new64_with_event_capacity(
                                  std::move(plane), std::move(token), std::move(handle), capacities, latency,
                                  std::move(processing.state_gate));
                          },
                          [&](std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine>& engine) {
                              // The Audio Unit engine takes neither the latency nor the state
                              // gate, so both are left unused on this branch.
                              return OwnedRealtimeWorker::new_audio_unit_with_event_capacity(
                                  std::move(plane), std::move(engine), std::move(handle), capacities);
                          },
                      },
                      processing.engine.engine);
}

}  // namespace

base::Result<void, SessionBootstrapError> run_realtime_handshake(idleloop::ReceiverSession& session,
                                                                 SessionChannel& channel, plane::DataPlane& plane,
                                                                 const AcceptedHello& accepted,
                                                                 ts::AbsoluteDeadline deadline) {
    offline::PreparePrologue prologue = TRY(receive_checked_prologue(session, channel, accepted, deadline));
    const records::Prepare& prepare = prologue.prepare;
    // Moving the state out leaves the rest of the prologue intact, so `prepare`, a reference into
    // it, stays valid for the lap setup below.
    auto opened = rtworker::open_plugin_engine({prepare.sample_rate, prepare.max_block_frames, prepare.sample_format},
                                               accepted.capacities.max_channels, std::move(prologue.state),
                                               prologue.realtime, (prologue.policy_flags & kCaptureEvents) != 0);
    if (!opened) {
        // A plug-in that fails to open is answered with a refusal, so the host learns of it from
        // the acknowledgement it is waiting for.
        return refuse_prepare(session, channel, deadline);
    }
    rtworker::RtWorkerEngine& engine = opened->engine;
    // Latency and tail are read from the opened engine, so the acknowledgement cannot go out
    // before the plug-in is open.
    TRY(channel.send_frame(session, records::PrepareAck{1, engine.latency(), engine.tail()}, deadline));
    TRY(describe_plugin(session, opened->output_buses, opened->metadata, deadline));
    TRY(send_input_mode(session, engine.input_mode(), deadline));
    TRY(receive_start(session, channel, deadline));
    const std::uint32_t events = TRY(status_event_capacity(accepted.capacities.status_payload));
    // The total is taken after the start on purpose of order only: the host starts a worker once
    // its outputs total between 1 and a 32-bit channel ceiling, so the cast keeps the value.
    const auto output_channels = static_cast<std::uint32_t>(channel_total(opened->output_buses));
    // The engine is moved away here, which leaves the `engine` reference above pointing at a
    // moved-from object; nothing may use it from this line on.
    TRY(realtimeworker::run_realtime_worker_with_event_capacity(
        plane, session, std::move(opened->engine), output_channels, prepare.max_block_frames,
        command_capacity(accepted.capacities.command_payload), events, deadline));
    // The call above returns when the laps are over, and the next frame on the channel must then
    // be the stop.
    const records::DecodedFrame stop = TRY(channel.recv_frame(session, deadline));
    return verify_realtime_stop(stop.kind);
}

base::Result<void, SessionBootstrapError> run_editor_realtime_handshake(idleloop::ReceiverSession& session,
                                                                        SessionChannel& channel,
                                                                        std::unique_ptr<plane::DataPlane>& plane,
                                                                        const AcceptedHello& accepted,
                                                                        ts::AbsoluteDeadline deadline) {
    offline::PreparePrologue prologue = TRY(receive_checked_prologue(session, channel, accepted, deadline));
    const records::Prepare& prepare = prologue.prepare;
    // Unlike the plain handshake, this one also passes on the process mode from the Prepare.
    auto opened = edworker::open_editor_realtime_controller(
        {prepare.sample_rate, prepare.max_block_frames, prepare.sample_format, prepare.process_mode},
        accepted.capacities.max_channels, std::move(prologue.state), prologue.realtime,
        (prologue.policy_flags & kCaptureEvents) != 0);
    if (!opened) {
        return refuse_prepare(session, channel, deadline);
    }
    TRY(channel.send_frame(session, records::PrepareAck{1, opened->latency_frames, opened->tail_frames}, deadline));
    TRY(describe_plugin(session, opened->output_buses, opened->metadata, deadline));
    // The mode follows from the channels, not the number of buses: one stereo input totals 2 and
    // gives PlaneInput, while no buses, or buses without channels, total 0 and give NoPlaneInput.
    const std::uint64_t input_channels = channel_total(opened->metadata.audio_inputs);
    TRY(send_input_mode(
        session,
        input_channels == 0 ? protocol::RealtimeInputMode::NoPlaneInput : protocol::RealtimeInputMode::PlaneInput,
        deadline));
    // Readiness goes out between the input mode and the start, where the host waits for it. It
    // always says accepted, because a failed opening has already left through refuse_prepare.
    const auto ready = offband::encode_editor_ready({true, opened->has_view, opened->target});
    if (auto sent = session.send_control(offband::kEditorReadyKind, ready, deadline); !sent) {
        return base::fail(session_bootstrap_failure(sent.error()));
    }
    TRY(receive_start(session, channel, deadline));
    const std::uint32_t events = TRY(status_event_capacity(accepted.capacities.status_payload));
    const ownedrealtime::OwnedRealtimeWorker::Capacities capacities{
        static_cast<std::uint32_t>(channel_total(opened->output_buses)), prepare.max_block_frames,
        command_capacity(accepted.capacities.command_payload), events};
    // From here the caller's `plane` is null, since the lap thread's worker owns the data plane.
    ownedrealtime::RealtimeLoopThread laps = ownedrealtime::start_realtime_loop_thread(
        owned_worker(std::move(plane), std::move(opened->processing), capacities, opened->latency_frames), deadline);

    // The editor service stays on this thread and is borrowed from `opened`, which must outlive
    // the loop. The callback gives `laps` away, so it can do its work only once.
    auto served = idleloop::with_serviced_control(
        session, idleloop::main_thread_pump(true), idleloop::kServiceCadence, [&](idleloop::ServicedControl& control) {
            return edworker::run_editor_realtime_control_loop(control, channel, *opened->service, std::move(laps),
                                                              deadline);
        });
    if (!served) {
        return base::fail(std::move(served.error()));
    }
    // Only an orderly end hands the plane back; after the failure return above the caller's
    // pointer is still null and must not be dereferenced.
    plane = std::move(*served);
    return {};
}

}  // namespace kavlo_isolation::session
