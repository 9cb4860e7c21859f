#include "kavlo/isolation/realtime_handshake.h"

#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/realtime_worker.h"
#include "kavlo/isolation/rtworker_engine.h"
#include "kavlo/isolation/worker_session.h"

namespace kavlo_isolation::session {
namespace {

namespace ts = tunla::session;

SessionBootstrapError realtime_prepare(const char* reason) {
    return SessionBootstrapError(bootstrap::RealtimePrepare{reason});
}

template <class Buses>
std::uint64_t channel_total(const Buses& buses) {
    std::uint64_t total = 0;
    for (const auto& bus : buses) {
        total += bus.channel_count;
    }
    return total;
}

/// The output buses, their speaker arrangements and those of the inputs, then the plug-in metadata.
base::Result<void, SessionBootstrapError> describe_plugin(idleloop::ReceiverSession& session,
                                                          const rtworker::OpenedEngine& opened,
                                                          ts::AbsoluteDeadline deadline) {
    std::vector<std::optional<std::uint64_t>> inputs, outputs;
    for (const auto& bus : opened.output_buses) {
        outputs.push_back(bus.speaker_arrangement);
    }
    for (const auto& bus : opened.metadata.audio_inputs) {
        inputs.push_back(bus.speaker_arrangement);
    }
    TRY(offline::send_bus_layout(session, opened.output_buses, deadline));
    TRY(offline::send_speaker_arrangements(session, inputs, outputs, deadline));
    return offline::send_plugin_metadata(session, opened.metadata, deadline);
}

}  // namespace

base::Result<void, SessionBootstrapError> run_realtime_handshake(idleloop::ReceiverSession& session,
                                                                 SessionChannel& channel, plane::DataPlane& plane,
                                                                 const AcceptedHello& accepted,
                                                                 ts::AbsoluteDeadline deadline) {
    offline::PreparePrologue prologue = TRY(offline::receive_prepare_prologue(session, channel, deadline));
    const records::Prepare& prepare = prologue.prepare;
    if (prepare.sample_format != accepted.sample_format) {
        return base::fail(realtime_prepare("prepare sample format did not match the negotiated format"));
    }
    // The block ceiling sizes every lap buffer and the plug-in's own; the negotiated slots bound it.
    if (prepare.max_block_frames == 0 || prepare.max_block_frames > accepted.capacities.max_frames) {
        return base::fail(realtime_prepare("prepare block ceiling exceeds the negotiated block size"));
    }
    constexpr std::uint32_t kCaptureEvents = 1;
    auto opened = rtworker::open_plugin_engine({prepare.sample_rate, prepare.max_block_frames, prepare.sample_format},
                                               accepted.capacities.max_channels, std::move(prologue.state),
                                               prologue.realtime, (prologue.policy_flags & kCaptureEvents) != 0);
    if (!opened) {
        TRY(channel.send_frame(session, records::PrepareAck{0, 0, 0}, deadline));
        return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
    }
    rtworker::RtWorkerEngine& engine = opened->engine;
    TRY(channel.send_frame(session, records::PrepareAck{1, engine.latency(), engine.tail()}, deadline));
    TRY(describe_plugin(session, *opened, deadline));
    const auto mode = protocol::encode_realtime_input_mode(engine.input_mode());
    if (auto sent = session.send_control(protocol::kinds::kRealtimeInputMode, mode, deadline); !sent) {
        return base::fail(session_bootstrap_failure(std::move(sent.error())));
    }
    const records::DecodedFrame start = TRY(channel.recv_frame(session, deadline));
    if (!std::holds_alternative<records::RealtimeStart>(start.body)) {
        return base::fail(SessionBootstrapError(bootstrap::RealtimeProtocol{start.kind}));
    }
    const std::uint32_t events = TRY(status_event_capacity(accepted.capacities.status_payload));
    const auto output_channels = static_cast<std::uint32_t>(channel_total(opened->output_buses));
    TRY(realtimeworker::run_realtime_worker_with_event_capacity(
        plane, session, std::move(opened->engine), output_channels, prepare.max_block_frames,
        command_capacity(accepted.capacities.command_payload), events, deadline));
    const records::DecodedFrame stop = TRY(channel.recv_frame(session, deadline));
    return verify_realtime_stop(stop.kind);
}

}  // namespace kavlo_isolation::session
