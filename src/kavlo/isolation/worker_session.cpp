/*
 * Carries a worker process from its bootstrap to its exit code. Each entry point calls
 * run_worker_process with its scenario, and run_helper_inner then negotiates the hello, receives
 * the shared regions, assembles the data plane and runs the scenario's work. One absolute deadline
 * spans all of these steps. The session is lent by reference until the end, where it is either
 * closed or consumed by helper_teardown, so nothing may use it once a failure has been handed
 * over. The offline scenario's preparation is written out here, while the work of the other
 * scenarios is called from here.
 */
#include "kavlo/isolation/worker_session.h"

#include <cstdlib>
#include <numeric>

#include "kavlo/isolation/editor_worker.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/orphan.h"
#include "kavlo/isolation/plane_bootstrap.h"
#include "kavlo/isolation/realtime_handshake.h"
#include "kavlo/isolation/worker_protection.h"

namespace kavlo_isolation::session {

namespace {

namespace ts = tunla::session;
namespace tr = tunla::regions;

constexpr std::chrono::seconds kShortestSession{30};
constexpr std::uint64_t kLongestOfflineSeconds = 3600;
// As nanoseconds this is about 3.15e18, still below the 9.22e18 that a signed 64-bit count can
// hold.
constexpr std::uint64_t kLongestLiveSeconds = 3'153'600'000;  // a hundred years of 365 days

// Starts from the worker's own identity and narrows it to what was agreed: a single sample format,
// 32-bit unless 64-bit was accepted, and the accepted capacities. The accepted nonce goes back
// unchanged.
records::HelloBody hello_ack_of(const AcceptedHello& accepted) {
    records::HelloBody ack = build_hello_identity();
    ack.sample_formats = accepted.sample_format == records::kSamples64 ? records::kSamples64 : records::kSamples32;
    records::copy_capacities(accepted.capacities, ack);
    ack.required_atomics = 1;
    ack.nonce = accepted.nonce;
    return ack;
}

// Must name the same roles that assemble_worker_plane attaches as the worker's own, audio out and
// status; expected_regions uses it to say which regions the worker writes.
bool worker_writes(std::uint32_t role) {
    return role == layout::kAudioOut.value || role == layout::kStatus.value;
}

// Builds what the host's batch is held against from the layout that the worker computed itself.
// Roles count from 1, and the role number doubles as the region id; a role without a region ends
// the bootstrap.
base::Result<tr::ExpectedBatch, SessionBootstrapError> expected_regions(const tunla_core::RegionSetLayout& set) {
    std::vector<tr::ExpectedRegion> expected;
    for (std::uint32_t role = 1; role <= layout::kRoleCount; ++role) {
        const tunla_core::RegionLayout* region = set.region(tunla_core::RoleId{role});
        if (region == nullptr) {
            return base::fail(SessionBootstrapError(
                bootstrap::Batch{tr::BatchError{tr::BatchError::Kind::UnknownRegion, tr::RegionId(role)}}));
        }
        expected.push_back({tr::RegionId(role), region->total_size, worker_writes(role)});
    }
    auto batch = tr::ExpectedBatch::try_from_regions(std::move(expected));
    if (!batch) {
        return base::fail(SessionBootstrapError(bootstrap::Batch{batch.error()}));
    }
    return std::move(*batch);
}

/// The worker's three phases: the host's offers, our offers and the host's ready records, our regions attached.
base::Result<std::unique_ptr<plane::DataPlane>, SessionBootstrapError> assemble_worker_plane(
    ReceiverSession& session, SessionChannel& channel, plane::PlaneAssembler& assembler, tr::ActiveRegionSet& regions,
    const std::shared_ptr<const tunla_core::RegionSetLayout>& set, std::uint64_t generation,
    ts::AbsoluteDeadline deadline) {
    // A failure anywhere in this function leaves the assembler and the regions with the caller,
    // which passes them on to helper_teardown.
    TRY(apply_received(session, channel, assembler, 4, deadline));
    for (const auto& offer : assembler.local_offers()) {
        TRY(channel.send_frame(session, offer, deadline));
    }
    TRY(apply_received(session, channel, assembler, 4, deadline));
    TRY(attach_local_regions(session, channel, assembler, regions, set, generation,
                             {layout::kAudioOut, layout::kStatus}, {layout::kAudioIn, layout::kCommands}, deadline));
    auto sealed = assembler.seal();
    if (!sealed) {
        return base::fail(compose_error(sealed.error()));
    }
    return std::move(*sealed);
}

/// The scenario's work. The combined worker lends the plane to its realtime thread and gets it back at the end.
base::Result<void, SessionBootstrapError> run_scenario(Scenario scenario, ReceiverSession& session,
                                                       SessionChannel& channel,
                                                       std::unique_ptr<plane::DataPlane>& plane,
                                                       const AcceptedHello& accepted, ts::AbsoluteDeadline deadline) {
    switch (scenario) {
        case Scenario::OffPlugin:
            return run_offline_handshake(session, channel, *plane, accepted, deadline);
        case Scenario::EdRtPlugin:
            return run_editor_realtime_handshake(session, channel, plane, accepted, deadline);
        case Scenario::RtPlugin: {
            // The end of the handshake does not end the session: the host still owes a Shutdown,
            // and another record in its place is an error that carries its kind.
            TRY(run_realtime_handshake(session, channel, *plane, accepted, deadline));
            const records::DecodedFrame last = TRY(channel.recv_frame(session, deadline));
            if (!std::holds_alternative<records::Shutdown>(last.body)) {
                return base::fail(unexpected_record(last.kind));
            }
            return {};
        }
        case Scenario::EdPlugin: {
            // The editor's work is given no plane; the one assembled before it stays with
            // run_helper_inner, which closes it afterwards.
            return idleloop::with_serviced_control(session, idleloop::main_thread_pump(true), idleloop::kServiceCadence,
                                                   [&](idleloop::ServicedControl& control) {
                                                       return edworker::run_editor_worker(control, channel, deadline);
                                                   });
        }
    }
    return {};
}

// The bootstrap is taken before anything else, but its result is judged only in run_helper_inner,
// after the protection is applied and the parent watch begun. If the protection cannot be applied,
// the process ends before a session is formed. The error itself is reduced to the exit code here.
int run_worker_process(Scenario scenario) {
    auto bootstrap = ts::take_receiver_bootstrap();
    if (!workerprotection::apply_from_environment()) {
        return kWorkerFailed;
    }
    orphan::watch_parent();
    return run_helper_inner(std::move(bootstrap), scenario) ? kWorkerSucceeded : kWorkerFailed;
}

std::optional<std::string_view> environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

SessionBootstrapError offline_prepare(const char* reason) {
    return SessionBootstrapError(bootstrap::OfflinePrepare{reason});
}

// Inactive buses count as well: a stereo bus and an inactive mono one give 3. The typed zero makes
// the sum a size_t.
std::size_t total_channels(const std::vector<kavlo::routing::AudioBusInfo>& buses) {
    return std::accumulate(buses.begin(), buses.end(), std::size_t{0},
                           [](std::size_t sum, const auto& bus) { return sum + bus.channel_count; });
}

// Never succeeds: an acknowledgement whose first field is 0, where an accepted preparation sends
// 1, tells the host, and then the error ends the worker's session. If the send itself fails, that
// error is returned instead.
base::Result<void, SessionBootstrapError> refuse_prepare(ReceiverSession& session, SessionChannel& channel,
                                                         ts::AbsoluteDeadline deadline) {
    TRY(channel.send_frame(session, records::PrepareAck{0, 0, 0}, deadline));
    return base::fail(SessionBootstrapError(bootstrap::PrepareRejected{}));
}

}  // namespace

const char* debug_text_of(Scenario scenario) {
    switch (scenario) {
        case Scenario::OffPlugin:
            return "OffPlugin";
        case Scenario::RtPlugin:
            return "RtPlugin";
        case Scenario::EdPlugin:
            return "EdPlugin";
        case Scenario::EdRtPlugin:
            return "EdRtPlugin";
    }
    return "";
}

std::chrono::nanoseconds worker_session_timeout(std::optional<std::string_view> text, Scenario scenario) {
    switch (scenario) {
        case Scenario::OffPlugin:
            return offline::clamp_stream_timeout(text, kShortestSession, kLongestOfflineSeconds);
        case Scenario::RtPlugin:
        case Scenario::EdPlugin:
        case Scenario::EdRtPlugin:
            return offline::clamp_stream_timeout(text, kShortestSession, kLongestLiveSeconds);
    }
    return kShortestSession;
}

int worker_stream_runner_process() {
    return run_worker_process(Scenario::OffPlugin);
}

int worker_realtime_runner_process() {
    return run_worker_process(Scenario::RtPlugin);
}

int worker_editor_runner_process() {
    return run_worker_process(Scenario::EdPlugin);
}

int worker_editor_realtime_runner_process() {
    return run_worker_process(Scenario::EdRtPlugin);
}

// Up to the point where the session is taken out of the negotiation, a failure simply returns;
// after it, every failure goes through helper_teardown, which needs the session and whatever has
// been built so far.
base::Result<void, SessionBootstrapError> run_helper_inner(base::Result<void, ts::SessionFailure> bootstrap,
                                                           Scenario scenario) {
    if (!bootstrap) {
        return base::fail(session_bootstrap_failure(bootstrap.error()));
    }
    const auto timeout = worker_session_timeout(environment_text("KAVLO_STREAM_TIMEOUT_MS"), scenario);
    auto formed = ts::AbsoluteDeadline::after(timeout);
    // If no deadline can be formed from the timeout, the latest time the clock can express stands
    // in, which amounts to none.
    const ts::AbsoluteDeadline deadline =
        formed ? *formed : ts::AbsoluteDeadline::at(ts::AbsoluteDeadline::Clock::time_point::max());

    ts::SessionOptions options;
    options.deadline = deadline;
    options.limits = worker_session_limits();
    auto negotiating = ts::Session<ts::Receiver, ts::Negotiating>::from_bootstrap(options);
    if (!negotiating) {
        return base::fail(session_bootstrap_failure(negotiating.error()));
    }
    auto decided = ts::Session<ts::Receiver, ts::Negotiating>::decide_after_coordinator(
        std::move(*negotiating),
        [](std::span<const std::uint8_t> payload) -> base::Result<AcceptedHello, std::uint32_t> {
            auto judged = evaluate_peer_hello(payload, HelloCeiling{});
            if (!judged) {
                return base::fail(ts::kRejectionReasonBase + static_cast<std::uint32_t>(judged.error()));
            }
            return *judged;
        });
    if (auto* failure = std::get_if<ts::SessionFailure>(&decided)) {
        return base::fail(session_bootstrap_failure(*failure));
    }
    if (auto* rejection = std::get_if<ts::Rejection>(&decided)) {
        // The mask drops the top bit of the reason, so 0x80000003 is reported as 3.
        return base::fail(SessionBootstrapError(
            bootstrap::Rejected{rejection->rejected_by, rejection->reason & 0x7FFFFFFFu, rejection->cleanup}));
    }
    auto& ready = std::get<ts::ReceiverReady<AcceptedHello>>(decided);
    ReceiverSession session = std::move(ready.session);
    const AcceptedHello accepted = ready.accepted;

    // No channel exists yet, since it is made from the generation; the null pointer makes the
    // teardown skip the fault record.
    if (accepted.generation == 0) {
        return base::fail(helper_teardown(std::move(session), nullptr, std::nullopt, std::nullopt, nullptr,
                                          SessionBootstrapError(bootstrap::Record{
                                              records::RecordError::of(records::RecordError::Kind::ZeroGeneration)}),
                                          deadline));
    }
    SessionChannel channel = SessionChannel::for_worker(accepted.generation);
    // Moves the session away, so a call must be the last use of it and its result is returned at
    // once. The defaulted arguments stand for stages not reached: a call passes only what exists
    // at that point, and the regions are no longer passed once the plane is sealed.
    auto fail = [&](SessionBootstrapError error, std::optional<plane::PlaneAssembler> assembler = std::nullopt,
                    std::optional<tr::ActiveRegionSet> regions = std::nullopt,
                    std::unique_ptr<plane::DataPlane> sealed = nullptr) {
        return base::fail(helper_teardown(std::move(session), &channel, std::move(assembler), std::move(regions),
                                          std::move(sealed), std::move(error), deadline));
    };
    if (auto sent = channel.send_frame(session, records::HelloAck{hello_ack_of(accepted)}, deadline); !sent) {
        return fail(std::move(sent.error()));
    }

    auto topology = layout::core_topology(accepted.layout);
    if (!topology) {
        return fail(SessionBootstrapError(bootstrap::Setup{topology.error()}));
    }
    // The same layout later serves to attach the regions, so the sizes expected here and the
    // regions attached there come from one source.
    const auto set = std::make_shared<const tunla_core::RegionSetLayout>(std::move(*topology));
    auto expected = expected_regions(*set);
    if (!expected) {
        return fail(std::move(expected.error()));
    }
    auto received = session.receive_batch(*expected, deadline);
    if (!received) {
        return fail(session_bootstrap_failure(received.error()));
    }
    auto assembler = plane::PlaneAssembler::create(accepted.layout, plane::Side::Worker);
    if (!assembler) {
        return fail(compose_error(assembler.error()), std::nullopt, std::move(*received));
    }
    auto sealed = assemble_worker_plane(session, channel, *assembler, *received, set, accepted.generation, deadline);
    if (!sealed) {
        return fail(std::move(sealed.error()), std::move(*assembler), std::move(*received));
    }
    std::unique_ptr<plane::DataPlane> data_plane = std::move(*sealed);
    // From here on only the sealed plane is handed to a teardown; assigning an empty set lets go
    // of what the received one still held before the scenario runs.
    received.value() = tr::ActiveRegionSet{};

    if (auto worked = run_scenario(scenario, session, channel, data_plane, accepted, deadline); !worked) {
        // The combined worker can move the plane out through its reference; should it fail with
        // the pointer empty, the teardown finds no plane to close.
        return fail(std::move(worked.error()), std::nullopt, std::nullopt, std::move(data_plane));
    }
    { [[maybe_unused]] auto closed = plane::DataPlane::close(std::move(data_plane)); }
    // The plane is closed before the session. Neither result changes the outcome, as the
    // scenario's work has already succeeded.
    [[maybe_unused]] auto closed = ReceiverSession::try_close(std::move(session));
    return {};
}

// Takes the stages down and hands the error back, so that the caller can return it. The fault
// record goes first, while the session can still carry it; then the plane or the unsealed
// assembler, then the regions, and the session last. A failed send or close is ignored, so the
// error that began the teardown is the one reported.
SessionBootstrapError helper_teardown(ReceiverSession session, SessionChannel* channel,
                                      std::optional<plane::PlaneAssembler> assembler,
                                      std::optional<tr::ActiveRegionSet> regions,
                                      std::unique_ptr<plane::DataPlane> sealed, SessionBootstrapError error,
                                      ts::AbsoluteDeadline deadline) {
    if (channel != nullptr) {
        if (auto fault = bootstrap_fault(error)) {
            [[maybe_unused]] auto sent = channel->send_frame(session, records::RecordBody(*fault), deadline);
        }
    }
    if (sealed) {
        [[maybe_unused]] auto closed = plane::DataPlane::close(std::move(sealed));
    } else if (assembler) {
        [[maybe_unused]] auto released =
            plane::PlaneAssembler::abort(std::move(*assembler), assembler_abort_cause(error));
    }
    regions.reset();
    ReceiverSession::abort(std::move(session));
    return error;
}

// Inverts the sum checked in session_config_for_format: 128 bytes of header and 1088 for each
// event. So 128 gives 0, 1216 gives 1 and 2304 gives 2, while 1300 is refused with 84 bytes left
// over. The first check also keeps the unsigned subtraction from wrapping.
base::Result<std::uint32_t, SessionBootstrapError> status_event_capacity(std::uint32_t status_payload) {
    if (status_payload < 128) {
        return base::fail(offline_prepare("the negotiated status payload is smaller than its event header"));
    }
    if ((status_payload - 128) % 1088 != 0) {
        return base::fail(offline_prepare("the negotiated status payload is not an exact event-record capacity"));
    }
    return (status_payload - 128) / 1088;
}

// Rounds down where status_event_capacity refuses: 24 bytes of header and 32 for each command, so
// 344 and 350 both give 10, and less than 24 gives 0 instead of wrapping.
std::uint32_t command_capacity(std::uint32_t command_payload) {
    return command_payload < 24 ? 0 : (command_payload - 24) / 32;
}

// Prepares the plug-in and then runs the offline work to its end. A prepare that contradicts the
// negotiated session returns an error without an acknowledgement, whereas an engine that does not
// open or has too many channels is answered with a refusing one. What is sent after the accepting
// acknowledgement describes the open engine.
base::Result<void, SessionBootstrapError> run_offline_handshake(ReceiverSession& session, SessionChannel& channel,
                                                                plane::DataPlane& plane, const AcceptedHello& accepted,
                                                                ts::AbsoluteDeadline deadline) {
    const offline::PreparePrologue prologue = TRY(offline::receive_prepare_prologue(session, channel, deadline));
    const records::Prepare& prepare = prologue.prepare;
    if (prepare.process_mode != records::kOfflineProcessMode) {
        return base::fail(offline_prepare("prepare did not request the offline process mode"));
    }
    if (prepare.sample_format != accepted.sample_format) {
        return base::fail(offline_prepare("prepare sample format did not match the negotiated format"));
    }
    // The block ceiling sizes the worker's buffers and the plug-in's; the negotiated slots bound it.
    if (prepare.max_block_frames == 0 || prepare.max_block_frames > accepted.capacities.max_frames) {
        return base::fail(offline_prepare("prepare block ceiling exceeds the negotiated block size"));
    }
    auto engine = offline::open_offline_engine({prepare.sample_rate, prepare.max_block_frames, prepare.sample_format},
                                               prologue.state, (prologue.policy_flags & 1) != 0);
    if (!engine) {
        return refuse_prepare(session, channel, deadline);
    }
    const auto inputs = engine->input_buses();
    const auto outputs = engine->output_buses();
    const std::size_t input_channels = total_channels(inputs);
    const std::size_t output_channels = total_channels(outputs);
    // The buses are known only once the engine is open, so this limit comes late and the engine
    // has to be finished before the refusal. Each direction is held against the limit alone: with
    // a limit of 2, two in and two out pass.
    if (input_channels > accepted.capacities.max_channels || output_channels > accepted.capacities.max_channels) {
        std::move(*engine).finish();
        return refuse_prepare(session, channel, deadline);
    }
    const std::uint32_t latency = engine->latency_samples();
    TRY(channel.send_frame(session, records::PrepareAck{1, latency, engine->tail_samples()}, deadline));

    std::vector<offband::BusLayout> output_layouts;
    std::vector<std::optional<std::uint64_t>> input_arrangements, output_arrangements;
    for (const auto& bus : outputs) {
        output_layouts.push_back(offband::bus_layout_of(bus, bus.active));
        output_arrangements.push_back(bus.speaker_arrangement);
    }
    for (const auto& bus : inputs) {
        input_arrangements.push_back(bus.speaker_arrangement);
    }
    TRY(offline::send_bus_layout(session, output_layouts, deadline));
    TRY(offline::send_speaker_arrangements(session, input_arrangements, output_arrangements, deadline));
    TRY(offline::send_plugin_metadata(session, engine->metadata(), deadline));
    const std::uint32_t events = TRY(status_event_capacity(accepted.capacities.status_payload));

    // Channels per bus, beside the totals in the counts: a stereo and a mono input give {2, 1}
    // here and 3 there.
    std::vector<std::size_t> input_layout;
    input_layout.reserve(inputs.size());
    for (const auto& bus : inputs) {
        input_layout.push_back(bus.channel_count);
    }
    const offline::OfflineCounts counts{static_cast<std::uint32_t>(input_channels),
                                        static_cast<std::uint32_t>(output_channels),
                                        prepare.max_block_frames,
                                        command_capacity(accepted.capacities.command_payload),
                                        latency,
                                        events};
    // The lambda borrows the locals and moves the engine out, so it must run once only and before
    // this function returns.
    return idleloop::with_serviced_control(
        session, idleloop::main_thread_pump(), idleloop::kServiceCadence, [&](idleloop::ServicedControl& control) {
            return offline::run_offline_worker(channel, control, plane, std::move(*engine), counts, input_layout,
                                               offline::OfflineHooks{}, deadline);
        });
}

// The expected kind is taken from an empty RealtimeStop rather than written as a number, so it
// follows the record's definition. Another kind is carried in the error.
base::Result<void, SessionBootstrapError> verify_realtime_stop(std::uint16_t kind) {
    if (kind == records::kind_of(records::RecordBody(records::RealtimeStop{}))) {
        return {};
    }
    return base::fail(SessionBootstrapError(bootstrap::RealtimeProtocol{kind}));
}

}  // namespace kavlo_isolation::session
