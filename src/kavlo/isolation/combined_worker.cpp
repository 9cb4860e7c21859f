/*
 * Opens the plug-in chosen by the worker's environment, splits it into an editor service for the
 * main thread and an engine for a processing thread, and later joins the two again. A VST 3 and an
 * Audio Unit path fill the same result, and both give an empty optional when opening fails. The
 * control loop then serves editor requests and session records from one control stream. A realtime
 * stop joins the thread, puts its engine or token back with the service's owner and keeps the data
 * plane. Only after that does a shutdown finish the plug-in and hand the plane to the caller.
 */
#include "kavlo/isolation/combined_worker.h"

#include <cstdlib>
#include <numeric>
#include <string_view>

#include "kavlo/isolation/editor_worker.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/vst3/module.h"

namespace kavlo_isolation::edworker {

namespace {

namespace ts = tunla::session;
using kavlo::controller::RealtimePluginController;
using session::SessionBootstrapError;

using records::kRealtimeProcessMode;
using records::kSamples64;

SessionBootstrapError editor_op(const char* reason) {
    return SessionBootstrapError(session::bootstrap::EditorOp{reason});
}

template <class Buses>
std::uint64_t channel_total(const Buses& buses) {
    // The 64-bit start value sets the type of the running sum, so large per-bus counts do not wrap
    // at 32 bits before the total is compared with the 32-bit ceiling. Buses of 2, 2 and 6
    // channels give 10, and no buses give 0.
    return std::accumulate(buses.begin(), buses.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const auto& bus) { return sum + bus.channel_count; });
}

/// A plug-in that asks for a structural restart while it plays needs a new preparation: with this switched on,
/// such a request stops its processing with a fault instead of being served in place.
bool structural_restarts_guarded() {
    const char* value = std::getenv("KAVLO_REQUIRE_REPREPARE_ON_RESTART");
    // Only the exact text "1" switches the guard on; an unset variable, an empty one or "true"
    // leaves it off. The null test must come first, because a string_view cannot be built from a
    // null pointer.
    return value != nullptr && std::string_view(value) == "1";
}

offband::BusLayout layout_of(const kavlo::prepared::BusDescriptor& bus) {
    // The count is capped before it is narrowed. A bare cast would turn 4294967298 channels into
    // 2, while this gives 4294967295.
    return offband::BusLayout{static_cast<std::uint32_t>(std::min<std::size_t>(bus.channel_count, UINT32_MAX)),
                              bus.is_main,
                              bus.is_default_active,
                              bus.role,
                              bus.active,
                              bus.name,
                              bus.speaker_arrangement};
}

template <class S>
base::Result<kavlo::controller::RealtimeOpened<S>, kavlo::controller::ControllerRealtimeOpenError> open_realtime(
    const kavlo::factory::PluginFactory& factory, const kavlo::id::ClassId& class_id,
    const kavlo::controller::ControllerOpenOptions& options, std::size_t block_frames,
    const kavlo::realtime::RealtimeCapacities& capacities, bool event_aware, bool prime_latency) {
    // The choice is made at compile time, so each instantiation compiles only the call for its own
    // sample width, and that call's result need only fit RealtimeOpened<S>.
    if constexpr (std::is_same_v<S, float>) {
        return kavlo::controller::PluginController::open_realtime(factory, class_id, options, block_frames, capacities,
                                                                  event_aware, prime_latency);
    } else {
        return kavlo::controller::PluginController64::open_realtime_f64(factory, class_id, options, block_frames,
                                                                        capacities, event_aware, prime_latency);
    }
}

template <class S>
void finish_unused(RealtimePluginController controller, kavlo::realtime::RealtimeToken<S> token) {
    // The token has to be paired with its controller first, because only the stopped controller
    // that comes out of the pairing can be finished.
    auto stopped = [&] {
        if constexpr (std::is_same_v<S, float>) {
            return std::move(controller).finish_realtime(std::move(token));
        } else {
            return std::move(controller).finish_realtime_f64(std::move(token));
        }
    }();
    // If the pairing fails there is no stopped controller to finish. Neither outcome is reported,
    // since the caller is already refusing the opening.
    if (stopped) {
        [[maybe_unused]] auto finished = std::move(*stopped).finish();
    }
}

template <class S>
std::optional<EditorRealtimeOpen> open_vst3(const workerplugin::Vst3Selection& selection, const RealtimeSetup& setup,
                                            std::uint32_t ceiling, std::optional<std::vector<std::uint8_t>> state,
                                            const kavlo::realtime::RealtimeCapacities& capacities, bool events) {
    auto selected = workerplugin::open_selected_class(selection);
    if (!selected) {
        return std::nullopt;
    }
    const kavlo::factory::PluginFactory& factory = selected->factory;
    const kavlo::id::ClassId& class_id = selected->class_id;
    const bool guarded = structural_restarts_guarded();
    auto gate = CombinedVstStateGate::create();
    kavlo::controller::ControllerOpenOptions options;
    options.component_state = std::move(state);
    options.sample_rate = setup.sample_rate;
    // The restart guard doubles as the last argument, prime_latency, so one environment setting
    // governs both the priming here and the latch set below.
    auto opened = open_realtime<S>(factory, class_id, options, setup.max_block_frames, capacities, events, guarded);
    if (!opened) {
        return std::nullopt;
    }
    RealtimePluginController& controller = opened->controller;
    // The latch is set while the token is still local to this function, so no processing thread
    // can be using this plug-in yet.
    if (guarded) {
        controller.inner().handler().realtime_restart_latch = true;
    }
    std::vector<offband::BusLayout> outputs;
    for (const auto& bus : controller.output_buses()) {
        outputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    // The comparison is strict: with a ceiling of 2 a single stereo bus passes, while two stereo
    // buses make 4 and are refused. Unlike the earlier returns, this one has an open plug-in on
    // its hands and must end it first.
    if (channel_total(outputs) > ceiling) {
        finish_unused<S>(std::move(opened->controller), std::move(opened->token));
        return std::nullopt;
    }
    // Everything the host is told is read here, because `controller` refers into `opened` and
    // names a moved-from object once the service is built below.
    offband::PluginMetadata metadata = controller_plugin_metadata(controller);
    const std::uint32_t latency = controller.latency_frames();
    const std::uint32_t tail = controller.tail_frames();
    const bool has_view = controller.has_view();
    // The pointer's type also records the sample width: take_back later tells double from float by
    // the alternative the engine holds.
    rtworker::OwnedEditorRealtimeEngine engine{
        std::make_unique<kavlo::realtime::RealtimeToken<S>>(std::move(opened->token)), std::move(opened->handle)};
    // The service gets a copy of the gate pointer and the processing half gets the original, so
    // both threads meet at one gate. Moving it here would leave the processing half with a null
    // one.
    auto service = std::make_unique<EditorService>(
        EditorControllerOwner(Vst3RealtimeOwner{std::move(opened->controller)}), has_view, gate);
    return EditorRealtimeOpen{std::move(service),
                              EditorRealtimeProcessing{std::move(engine), std::move(gate)},
                              std::move(outputs),
                              std::move(metadata),
                              latency,
                              tail,
                              has_view,
                              class_id};
}

std::optional<EditorRealtimeOpen> open_audio_unit(const kavlo::audio_unit::AudioUnitComponent& component,
                                                  const RealtimeSetup& setup, std::uint32_t ceiling,
                                                  const std::optional<std::vector<std::uint8_t>>& state,
                                                  const kavlo::realtime::RealtimeCapacities& capacities, bool events) {
    namespace au = kavlo::audio_unit;
    // The span borrows the caller's bytes for the opening call. A missing state stays missing,
    // which differs from a present but empty one, passed on as an empty span.
    std::optional<std::span<const std::uint8_t>> state_bytes;
    if (state) {
        state_bytes = std::span<const std::uint8_t>(*state);
    }
    auto opened = events ? au::AudioUnitRealtimeEngine::open_event_aware(component, setup.max_block_frames, state_bytes,
                                                                         capacities, setup.sample_rate)
                         : au::AudioUnitRealtimeEngine::open(component, setup.max_block_frames, state_bytes, capacities,
                                                             setup.sample_rate);
    if (!opened) {
        return std::nullopt;
    }
    // The engine moves to the heap before `unit` is taken from it. Handing the pointer to the
    // processing half later does not move the engine itself, so the reference stays good for the
    // reads in between.
    auto engine = std::make_unique<au::AudioUnitRealtimeEngine>(std::move(opened->first));
    au::AudioUnitInstance& unit = engine->instance();
    // With events requested, the unit must support the MIDI output callback and name at least one
    // MIDI output; otherwise it is finished and refused. Without events neither is asked.
    if (events && (!unit.midi_output_callback_supported() || unit.midi_output_names().empty())) {
        [[maybe_unused]] auto finished = std::move(*engine).finish();
        return std::nullopt;
    }
    std::vector<offband::BusLayout> outputs;
    for (const auto& bus : unit.output_bus_infos()) {
        outputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    if (channel_total(outputs) > ceiling) {
        [[maybe_unused]] auto finished = std::move(*engine).finish();
        return std::nullopt;
    }
    // This control gate is separate from the VST 3 state gate. It is installed in the engine and
    // also given to the editor's controller, so the halves still share it after they part. The
    // state gate is null for an Audio Unit, on both the service and the processing side.
    auto control_gate = std::make_shared<au::AudioUnitControlGate>();
    engine->install_control_gate(control_gate);
    auto notifications = engine->enable_automation_notifications();
    au::AudioUnitRealtimeEditorController controller(unit.unit(), component.id, control_gate, notifications);
    const bool has_view = controller.has_view();
    offband::PluginMetadata metadata =
        offline::audio_unit_plugin_metadata(unit.input_buses(), unit.accepts_midi(), unit.midi_output_names());
    // The raw handle stays with the editor's owner so that take_back can check that the engine
    // coming home is the one that left. The owner starts with its engine_home flag false, because
    // the engine goes out with the processing half.
    const au::platform::AudioUnit handle = unit.unit();
    const std::uint32_t latency = unit.latency_frames();
    const std::uint32_t tail = unit.tail_frames();
    auto service = std::make_unique<EditorService>(
        EditorControllerOwner(AudioUnitRealtimeOwner{std::move(controller), std::nullopt, handle, false}), has_view,
        nullptr);
    rtworker::OwnedEditorRealtimeEngine owned{std::move(engine), std::move(opened->second)};
    return EditorRealtimeOpen{std::move(service),
                              EditorRealtimeProcessing{std::move(owned), nullptr},
                              std::move(outputs),
                              std::move(metadata),
                              latency,
                              tail,
                              has_view,
                              offband::AudioUnitTarget{}};
}

/// The processing thread's plug-in, back in the editor half's hands.
base::Result<void, SessionBootstrapError> take_back(EditorService& service,
                                                    rtworker::OwnedEditorRealtimeEngine engine) {
    EditorControllerOwner& owner = service.owner();
    // The engine's alternative decides the route. An Audio Unit engine moves back into its live
    // controller, while a VST 3 token is used up to turn the realtime controller into a stopped
    // one.
    if (auto* audio_unit = std::get_if<std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine>>(&engine.engine)) {
        auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner.value());
        if (live == nullptr) {
            return base::fail(editor_op("Audio Unit stop arrived without its live editor owner"));
        }
        // This refuses a second return, an empty pointer and an engine built on another unit. The
        // null test has to stand before the dereference.
        if (live->engine_home || *audio_unit == nullptr || (*audio_unit)->instance().unit() != live->unit) {
            return base::fail(editor_op("the returned Audio Unit engine did not match its editor owner"));
        }
        // The engine itself is moved out of its heap object. The flag is set afterwards, and
        // finish_owner accepts the owner only once it is set.
        live->controller.return_engine(std::move(**audio_unit));
        live->engine_home = true;
        return {};
    }
    const bool wide = std::holds_alternative<std::unique_ptr<kavlo::realtime::RealtimeToken<double>>>(engine.engine);
    if (!std::holds_alternative<Vst3RealtimeOwner>(owner.value())) {
        return base::fail(editor_op(wide ? "F64 realtime stop arrived without a live controller owner"
                                         : "realtime stop arrived without a live controller owner"));
    }
    // Pairing consumes the controller, so the owner leaves the service here, after the check above
    // has shown that std::get will not throw. If pairing fails, no new owner is installed and the
    // error ends the control loop.
    auto controller = std::move(std::get<Vst3RealtimeOwner>(service.take_owner().value()).controller);
    auto paired = [&]() -> std::optional<kavlo::controller::StoppedPluginController> {
        if (wide) {
            auto& token = std::get<std::unique_ptr<kavlo::realtime::RealtimeToken<double>>>(engine.engine);
            auto stopped = std::move(controller).finish_realtime_f64(std::move(*token));
            return stopped ? std::optional(std::move(*stopped)) : std::nullopt;
        }
        auto& token = std::get<std::unique_ptr<kavlo::realtime::RealtimeToken<float>>>(engine.engine);
        auto stopped = std::move(controller).finish_realtime(std::move(*token));
        return stopped ? std::optional(std::move(*stopped)) : std::nullopt;
    }();
    if (!paired) {
        return base::fail(editor_op(wide ? "the returned F64 realtime token did not pair with its controller"
                                         : "the returned realtime token did not pair with its controller"));
    }
    // Installing the stopped owner is what lets a later shutdown succeed, since finish_owner
    // refuses a VST 3 controller that is still realtime.
    service.set_owner(EditorControllerOwner(Vst3StoppedOwner{std::move(*paired)}));
    return {};
}

/// Ends the plug-in at the host's `Shutdown`, after its realtime side stopped.
base::Result<void, SessionBootstrapError> finish_owner(EditorControllerOwner owner) {
    // Two owners can be ended: a stopped VST 3 controller, and an Audio Unit whose engine is home.
    // Anything else reaches the last line and is refused, so take_back must have succeeded first.
    if (auto* stopped = std::get_if<Vst3StoppedOwner>(&owner.value())) {
        if (!std::move(stopped->controller).finish()) {
            return base::fail(editor_op("the stopped controller refused teardown"));
        }
        return {};
    }
    if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&owner.value()); live != nullptr && live->engine_home) {
        auto finished = std::move(live->controller).finish();
        if (!finished) {
            return base::fail(editor_op(finished.error() == "shutdown arrived before the Audio Unit engine stopped"
                                            ? "shutdown arrived before the Audio Unit engine stopped"
                                            : "the stopped Audio Unit refused teardown"));
        }
        return {};
    }
    return base::fail(editor_op("shutdown arrived before the realtime controller stopped"));
}

}  // namespace

offband::PluginMetadata controller_plugin_metadata(RealtimePluginController& controller) {
    offband::PluginMetadata metadata;
    // The prepared plug-in is a variant, and the generic lambda is compiled for each alternative,
    // so all of them must offer these accessors. Audio outputs are left out here because they
    // travel separately as the opening's output_buses.
    std::visit(
        [&](auto& prepared) {
            for (const auto& bus : prepared.audio_inputs()) {
                metadata.audio_inputs.push_back(layout_of(bus));
            }
            for (const auto& bus : prepared.event_inputs()) {
                metadata.event_inputs.push_back(layout_of(bus));
            }
            for (const auto& bus : prepared.event_outputs()) {
                metadata.event_outputs.push_back(layout_of(bus));
            }
            for (const auto& route : prepared.routes()) {
                // The route's media kinds widen from the plug-in's small integers to the wire's words.
                metadata.routes.push_back(
                    {static_cast<std::uint32_t>(route.source_media_type), static_cast<std::uint32_t>(route.source_bus),
                     static_cast<std::uint32_t>(route.source_channel),
                     static_cast<std::uint32_t>(route.target_media_type), static_cast<std::uint32_t>(route.target_bus),
                     static_cast<std::uint32_t>(route.target_channel)});
            }
        },
        controller.inner().prepared());
    return metadata;
}

std::optional<EditorRealtimeOpen> open_editor_realtime_controller(
    const RealtimeSetup& setup, std::uint32_t channel_ceiling, std::optional<std::vector<std::uint8_t>> component_state,
    std::optional<kavlo::realtime::RealtimeCapacities> capacities, bool receives_events) {
    // The mode is checked before anything is started or opened, so a refused setup leaves nothing
    // to undo.
    if (setup.process_mode != kRealtimeProcessMode) {
        return std::nullopt;
    }
    edwindow::bootstrap_app_kit();
    const kavlo::realtime::RealtimeCapacities chosen = capacities.value_or(kDefaultCombinedCapacities);
    auto spec = workerplugin::decode_current_environment();
    // There are two layers to test: decoding may fail, or it may succeed and yield no selection.
    // Both count as nothing to open, and the outer one must be tested before the inner is read.
    if (!spec || !spec->has_value()) {
        return std::nullopt;
    }
    if (const auto* vst3 = std::get_if<workerplugin::Vst3Selection>(&**spec)) {
        // Any format other than kSamples64 opens with float samples. The Audio Unit path does not
        // look at the sample format.
        if (setup.sample_format == kSamples64) {
            return open_vst3<double>(*vst3, setup, channel_ceiling, std::move(component_state), chosen,
                                     receives_events);
        }
        return open_vst3<float>(*vst3, setup, channel_ceiling, std::move(component_state), chosen, receives_events);
    }
    if (const auto* unit = std::get_if<kavlo::audio_unit::AudioUnitComponent>(&**spec)) {
        return open_audio_unit(*unit, setup, channel_ceiling, component_state, chosen, receives_events);
    }
    return std::nullopt;
}

namespace {

base::Result<std::unique_ptr<plane::DataPlane>, SessionBootstrapError> serve_combined(
    idleloop::ServicedControl& control, session::SessionChannel& channel, EditorService& service,
    std::optional<ownedrealtime::RealtimeLoopThread>& running, ts::AbsoluteDeadline deadline) {
    // Stays empty until a stop has been handled. `running` and `returned` together record the
    // progress: thread present and no plane, then no thread and the plane kept for the shutdown.
    std::unique_ptr<plane::DataPlane> returned;
    for (;;) {
        // The same absolute deadline serves every pass, so it bounds the whole session and is not
        // renewed by each frame.
        auto frame = control.receive_control(deadline);
        if (!frame) {
            return base::fail(SessionBootstrapError(session::bootstrap::Session{frame.error()}));
        }
        // Editor requests are picked out before the session channel sees the frame. They are
        // served while the thread runs and also between the stop and the shutdown.
        if (frame->kind == editor::kRequestKind) {
            auto request = editor::decode_editor_request(frame->payload);
            if (!request) {
                return base::fail(editor_op(request.error()));
            }
            TRY(service_editor_request(service, control, *request, deadline));
            continue;
        }
        records::DecodedFrame record = TRY(channel.accept_control_frame(frame->kind, frame->payload));
        if (std::holds_alternative<records::RealtimeStop>(record.body)) {
            if (!running) {
                return base::fail(editor_op("a second realtime stop arrived after token reclamation"));
            }
            auto joined = running->join();
            // Cleared before the result is examined, so that the error returns below cannot lead
            // the caller to detach a thread that was already joined.
            running.reset();
            // The outer layer says whether the thread came to a regular end, the inner one whether
            // its processing loop did; an inner failure passes on the loop's own error.
            if (!joined) {
                return base::fail(editor_op("the combined realtime processing thread panicked"));
            }
            if (!*joined) {
                return base::fail(std::move(*joined->error().error));
            }
            ownedrealtime::StoppedOwnedRealtimeWorker stopped = std::move(**joined);
            TRY(take_back(service, std::move(stopped.engine)));
            // With the thread gone nobody would answer a pause, so the service drops its gate once
            // the plug-in is back.
            service.state_gate().reset();
            returned = std::move(stopped.plane);
            continue;
        }
        if (std::holds_alternative<records::Shutdown>(record.body)) {
            // A shutdown is valid only after a stop, because the processing thread still holds its
            // part of the plug-in until then.
            if (running) {
                return base::fail(
                    SessionBootstrapError(session::bootstrap::RealtimeProtocol{records::kind_of(record.body)}));
            }
            // The editors close while the service still has its plug-in; taking and finishing the
            // owner first would pull it from under an open view.
            service.close_all();
            TRY(finish_owner(service.take_owner()));
            // Since `running` is empty here, a stop was handled, so this catches one that brought
            // back a null plane. The plug-in has already been finished by then.
            if (!returned) {
                return base::fail(editor_op("shutdown followed stop without a returned realtime plane"));
            }
            return returned;
        }
        return base::fail(SessionBootstrapError(session::bootstrap::RealtimeProtocol{records::kind_of(record.body)}));
    }
}

}  // namespace

base::Result<std::unique_ptr<plane::DataPlane>, SessionBootstrapError> run_editor_realtime_control_loop(
    idleloop::ServicedControl& control, session::SessionChannel& channel, EditorService& service,
    ownedrealtime::RealtimeLoopThread processing, ts::AbsoluteDeadline deadline) {
    // The optional lets serve_combined show whether it joined the thread. A successful shutdown
    // requires it to be empty, so the detach below happens only when the loop ended with an error.
    std::optional<ownedrealtime::RealtimeLoopThread> running(std::move(processing));
    auto served = serve_combined(control, channel, service, running, deadline);
    if (running) {
        // The session is over without a stop: the processing thread waits for laps that will not come, and the
        // worker's exit ends it.
        running->detach();
    }
    return served;
}

}  // namespace kavlo_isolation::edworker
