/*
 * Opens a plug-in as one working session, shuts it down again, and delivers parameter edits that
 * are still waiting. Opening builds the component, finds or makes its edit controller, joins the
 * two, loads any given state and only then prepares the processor, and the results move into one
 * ControllerInner. Each step that fails undoes what earlier steps set up, so a caller gets either
 * a complete session or an error. Closing runs the other way: view, processing, handler,
 * connection, component, then separate controller. The closed, connected and terminated flags keep
 * those calls from being repeated when closing and destruction both run.
 */
#include "kavlo/vst3/controller/session.h"

#include <cmath>

#include "base/invariant.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/process_context.h"

namespace kavlo::controller {
namespace {

using hostside::memory_stream::MemoryStream;
using K = ControllerError::Kind;

// Length of the block run just to deliver edits, and also the step by which the flush position
// advances: 64 frames last about 1.33 ms at 48 kHz.
constexpr std::size_t kFlushFrames = 64;
// Flags for the flush block's context: the transport counts as playing, so the positions filled in
// below are presented as a running song.
constexpr vst::uint32 kFlushContextState = process_context::kMusicalTransportValid | vst::kPlaying;

ControllerError factory_error(const factory::FactoryError& error) {
    ControllerError e{K::Factory};
    e.factory = error;
    return e;
}

// A failed plug-in call keeps its name and result code; the other two kinds carry no result and
// become a bare kind.
ControllerError from_prepare(const prepared::PrepareError& error) {
    switch (error.kind) {
        case prepared::PrepareError::Kind::Call:
            return ControllerError::of_call(error.call.call, error.call.result);
        case prepared::PrepareError::Kind::NoAudioOutputBus:
            return ControllerError{K::NoAudioOutputBus};
        case prepared::PrepareError::Kind::UnsupportedSampleFormat:
            // Leaves the switch so that the return below can choose the error by the requested
            // format.
            break;
    }
    // F32 gives Unsupported32Bit and any other format gives Unsupported64Bit.
    return ControllerError{error.format == prepared::SampleFormat::F32 ? K::Unsupported32Bit : K::Unsupported64Bit};
}

}  // namespace

// Links both directions or neither. The error is the raw result code, which the caller wraps with
// the name of the call.
base::Result<void, std::int32_t> connect_pair(vst::IConnectionPoint* component, vst::IConnectionPoint* controller) {
    if (vst::tresult result = component->connect(controller); result != vst::kResultOk) {
        return base::fail(result);
    }
    if (vst::tresult result = controller->connect(component); result != vst::kResultOk) {
        // The first direction already holds, so it is taken back before failing; otherwise the
        // component would keep a link to a peer that does not answer.
        component->disconnect(controller);
        return base::fail(result);
    }
    return {};
}

// Order matters here: disconnect both sides, release the connection points, then terminate. The
// points come by value, so the caller's references are gone afterwards, and controller_terminated
// is read and updated so that a second call does not terminate again.
void teardown_controller_side(bool connected, vst::IEditController* controller, bool separate_controller,
                              bool& controller_terminated, vst::Ref<vst::IConnectionPoint> component_point,
                              vst::Ref<vst::IConnectionPoint> controller_point) {
    if (connected && component_point && controller_point) {
        component_point->disconnect(controller_point.get());
        controller_point->disconnect(component_point.get());
    }
    controller_point.reset();
    component_point.reset();
    // When the component is its own controller, terminating it here would end the component too,
    // so that case is left to whoever terminates the component.
    if (separate_controller && !controller_terminated && controller != nullptr) {
        controller_terminated = true;
        controller->terminate();
    }
}

namespace {

/// The edit controller of a component: the component itself where it is one, else the class it names.
struct ControllerSide {
    vst::Ref<vst::IEditController> controller;
    // Keeps the code of a separate controller loaded as long as the controller lives; null when
    // the component is its own controller.
    std::shared_ptr<module::ModuleHandle> module;  // a separate controller's
    bool separate = false;
};

/// The two connection points of a separate controller and its component, when both offer one.
struct SideConnection {
    vst::Ref<vst::IConnectionPoint> component_point;
    vst::Ref<vst::IConnectionPoint> controller_point;
    // True only after both directions were linked; having both points is not enough, since
    // connecting can still fail.
    bool connected = false;
};

// Returns an initialized component, which the caller must terminate on later failures. When
// initialize itself fails, the reference is just released, because terminate belongs to a
// successful initialize.
base::Result<vst::Ref<vst::IComponent>, ControllerError> make_component(const factory::PluginFactory& factory,
                                                                        const id::ClassId& class_id,
                                                                        hostside::app::HostApplication& host) {
    auto made = factory.create<vst::IComponent>(class_id);
    if (!made) {
        return base::fail(factory_error(made.error()));
    }
    vst::Ref<vst::IComponent> component = std::move(*made);
    if (vst::tresult result = component->initialize(host.unknown()); result != vst::kResultOk) {
        return base::fail(ControllerError::of_call("initialize", result));
    }
    return component;
}

/// Makes and initializes a separate controller where the component is none; a failure terminates the component.
base::Result<ControllerSide, ControllerError> make_controller(const factory::PluginFactory& factory,
                                                              vst::IComponent* component,
                                                              hostside::app::HostApplication& host) {
    // A component that also implements the controller interface is already initialized, so it must
    // not be initialized a second time.
    if (auto own = vst::query<vst::IEditController>(component); own.ref) {
        return ControllerSide{std::move(own.ref), nullptr, false};
    }
    char controller_class[16] = {};
    // Without a class id there is nothing to create, so the session cannot open without an edit
    // controller.
    if (component->getControllerClassId(controller_class) != vst::kResultOk) {
        component->terminate();
        return base::fail(ControllerError{K::NoEditController});
    }
    auto made = factory.create<vst::IEditController>(id::ClassId::from_tuid(controller_class));
    if (!made) {
        component->terminate();
        return base::fail(factory_error(made.error()));
    }
    std::shared_ptr<module::ModuleHandle> module = factory.module();
    if (vst::tresult result = (*made)->initialize(host.unknown()); result != vst::kResultOk) {
        module.reset();
        made->reset();  // released without terminate
        // Only the component had been initialized successfully, so it alone is terminated.
        component->terminate();
        return base::fail(ControllerError::of_call("initialize", result));
    }
    return ControllerSide{std::move(*made), std::move(module), true};
}

/// Disconnects and terminates the controller side, as a failed step after the connection must.
void undo_controller_side(ControllerSide& side, SideConnection& connection) {
    // A local flag is enough: this runs once on a failing path, after which the side is dropped.
    bool terminated = false;
    teardown_controller_side(connection.connected, side.controller.get(), side.separate, terminated,
                             std::move(connection.component_point), std::move(connection.controller_point));
}

/// Connects a separate controller with its component; a failure undoes the controller side and terminates the
/// component.
base::Result<SideConnection, ControllerError> connect_sides(vst::IComponent* component, ControllerSide& side) {
    SideConnection connection;
    // A single object has nobody to connect to, so the empty connection is a success.
    if (!side.separate) {
        return connection;
    }
    connection.component_point = vst::query<vst::IConnectionPoint>(component).ref;
    connection.controller_point = vst::query<vst::IConnectionPoint>(side.controller.get()).ref;
    // Connection points are optional: if either side lacks one, opening goes on with connected
    // false, and teardown then skips the disconnects.
    if (!connection.component_point || !connection.controller_point) {
        return connection;
    }
    if (auto linked = connect_pair(connection.component_point.get(), connection.controller_point.get()); !linked) {
        undo_controller_side(side, connection);
        component->terminate();
        return base::fail(ControllerError::of_call("connect", linked.error()));
    }
    connection.connected = true;
    return connection;
}

/// Gives the component the state the caller opens it with; a failure undoes the controller side and terminates
/// the component.
base::Result<void, ControllerError> restore_component_state(vst::IComponent* component,
                                                            const ControllerOpenOptions& options, ControllerSide& side,
                                                            SideConnection& connection,
                                                            hostside::handler::ComponentHandlerObject& handler) {
    // No state given means the component keeps its defaults; the revision stays as it was.
    if (!options.component_state) {
        return {};
    }
    auto stream = MemoryStream::with_contents(*options.component_state);
    if (vst::tresult result = component->setState(stream->stream()); result != vst::kResultOk) {
        undo_controller_side(side, connection);
        component->terminate();
        return base::fail(ControllerError::of_call("set_state", result));
    }
    // Raised only once the component has accepted the state, so a refused state leaves the
    // revision unchanged.
    handler.raise_revision();
    return {};
}

/// A separate controller learns the component's state as the component reports it.
void share_component_state(vst::IComponent* component, const ControllerSide& side) {
    // A single object already knows its own state.
    if (!side.separate) {
        return;
    }
    auto state = MemoryStream::with_capacity(hostside::memory_stream::kStateLimit);
    if (component->getState(state->stream()) == vst::kResultOk) {
        // getState leaves the position behind the written bytes; without rewinding, the controller
        // would read from the end. A component that fails getState is tolerated, and the
        // controller then keeps its defaults.
        state->position = 0;
        side.controller->setComponentState(state->stream());
    }
}

}  // namespace

base::Result<ControllerInner, ControllerError> open_session(const factory::PluginFactory& factory,
                                                            const id::ClassId& class_id,
                                                            const ControllerOpenOptions& options,
                                                            std::size_t max_block_frames,
                                                            prepared::ProcessMode process_mode,
                                                            prepared::SampleFormat sample_format, bool event_aware) {
    // Every early return drops what was made so far in reverse: the references release the plug-in's objects,
    // and each step that fails terminates what it must first.
    auto host = hostside::app::make_host_application();
    vst::Ref<vst::IComponent> component = TRY(make_component(factory, class_id, *host));
    std::shared_ptr<module::ModuleHandle> component_module = factory.module();
    ControllerSide side = TRY(make_controller(factory, component.get(), *host));
    // The processor is another interface of the same component object, so it needs no initialize
    // or terminate of its own.
    auto processor = vst::query<vst::IAudioProcessor>(component.get());
    if (!processor.ref) {
        // A separate controller goes first, then the component; a single object is terminated just
        // once, below.
        if (side.separate) {
            side.controller->terminate();
        }
        component->terminate();
        return base::fail(ControllerError::of_call("query_interface<IAudioProcessor>", processor.result));
    }
    auto handler = hostside::handler::make_component_handler();
    // Set before connecting and loading state, so the controller already has a handler if it
    // reports something during those steps.
    side.controller->setComponentHandler(handler->handler());
    SideConnection connection = TRY(connect_sides(component.get(), side));
    TRY(restore_component_state(component.get(), options, side, connection, *handler));
    share_component_state(component.get(), side);

    // Must come before the next line, which moves component_module away. A single object shares
    // the component's module, a separate controller brings its own.
    std::shared_ptr<module::ModuleHandle> inner_module = side.separate ? std::move(side.module) : component_module;
    prepared::ActivePlugin plugin(std::move(component_module), std::move(processor.ref), std::move(component));
    prepared::PrepareConfig config;
    config.sample_rate = options.sample_rate;
    config.max_block_frames = max_block_frames;
    config.process_mode = process_mode;
    config.sample_format = sample_format;
    config.start_processing = true;
    auto preparation = event_aware ? prepared::prepare_audio_event_aware(std::move(plugin), config)
                                   : prepared::prepare(std::move(plugin), config);
    if (!preparation) {
        // The component was moved into the plugin handed to the preparation, so only the
        // controller side is left to undo here.
        undo_controller_side(side, connection);
        return base::fail(from_prepare(preparation.error()));
    }

    ControllerInner inner;
    inner.prepared_.emplace(std::move(*preparation));
    inner.class_id_ = class_id;
    inner.controller_ = std::move(side.controller);
    inner.separate_controller_ = side.separate;
    inner.controller_terminated_ = false;
    inner.handler_ = std::move(handler);
    inner.host_ = std::move(host);
    inner.component_connection_ = std::move(connection.component_point);
    inner.controller_connection_ = std::move(connection.controller_point);
    inner.module_ = std::move(inner_module);
    inner.sample_rate_ = options.sample_rate;
    inner.single_object_ = !side.separate;
    inner.connected_ = connection.connected;
    return inner;
}

// Releases references without calling terminate; close_sequence does that. The order counts: the
// view goes before the controller, the plug-in's objects before the handler and host they may
// still call, and the module last, because releasing an object runs code inside it.
ControllerInner::~ControllerInner() {
    if (view_ && view_->view) {
        if (view_->attached) {
            view_->view->removed();
            view_->view->setFrame(nullptr);
        }
    }
    view_.reset();
    prepared_.reset();
    further_.reset();
    controller_.reset();
    component_connection_.reset();
    controller_connection_.reset();
    handler_.reset();
    host_.reset();
    module_.reset();
}

// Works for either sample format held by prepared_, which must have a value. The pointer is
// borrowed and stays valid only while the session holds the plug-in.
vst::IComponent* ControllerInner::component() {
    return std::visit([](auto& p) { return p.owner().plugin.component.get(); }, *prepared_);
}

vst::IAudioProcessor* ControllerInner::processor() {
    return std::visit([](auto& p) { return p.owner().plugin.processor.get(); }, *prepared_);
}

// Runs every closing step even after one fails and reports the first failure. A second call does
// nothing and succeeds, even if the first one failed.
base::Result<void, ControllerError> ControllerInner::close_sequence() {
    if (closed_) {
        return {};
    }
    closed_ = true;
    std::optional<ControllerError> failure;
    // Later failures are dropped: if removed and then terminate fail, the caller sees only
    // removed.
    auto record = [&](std::string call, std::int32_t result) {
        if (!failure) {
            failure = ControllerError::of_call(std::move(call), result);
        }
    };
    // Emptying view_ first keeps the destructor from detaching the view again; the view itself is
    // released at the end of this block, before processing stops.
    if (std::optional<OpenView> view = std::exchange(view_, std::nullopt); view && view->view) {
        if (view->attached) {
            vst::tresult result = view->view->removed();
            view->view->setFrame(nullptr);
            if (result != vst::kResultOk) {
                record("IPlugView::removed", result);
            }
        }
    }
    std::visit(
        [&](auto& p) {
            if (auto stopped = p.deactivate()) {
                record(stopped->call, stopped->result);
            }
        },
        *prepared_);
    // Cleared while the controller is still alive and before it is terminated, so it no longer
    // holds the handler that the session will release.
    controller_->setComponentHandler(nullptr);
    vst::Ref<vst::IConnectionPoint> component_point = std::move(component_connection_);
    vst::Ref<vst::IConnectionPoint> controller_point = std::move(controller_connection_);
    if (connected_) {
        connected_ = false;
        if (component_point && controller_point) {
            component_point->disconnect(controller_point.get());
            controller_point->disconnect(component_point.get());
        }
    }
    controller_point.reset();
    component_point.reset();
    std::visit(
        [&](auto& p) {
            // While the token is out, the processor is lent to the audio side, so terminating the
            // component could pull it away during a block. It stays unterminated and the closing
            // reports result 1.
            if (p.outstanding_token()) {
                record("realtime_token_outstanding", 1);
                return;
            }
            prepared::ActivePlugin& plugin = p.owner().plugin;
            if (!plugin.terminated) {
                plugin.terminated = true;
                if (vst::tresult result = plugin.component->terminate(); result != vst::kResultOk) {
                    record("terminate", result);
                }
            }
        },
        *prepared_);
    // For a single object the terminate above already covered the controller.
    if (separate_controller_ && !controller_terminated_) {
        controller_terminated_ = true;
        if (vst::tresult result = controller_->terminate(); result != vst::kResultOk) {
            record("terminate", result);
        }
    }
    if (failure) {
        return base::fail(std::move(*failure));
    }
    return {};
}

// Parameter changes reach the processor only through processing, so one short block is run to
// carry all waiting edits. With nothing waiting, no block runs and the position stays.
base::Result<void, ControllerError> ControllerInner::flush_pending_edits() {
    if (pending_edits_.empty()) {
        return {};
    }
    std::vector<prepared::ParamPoint> points;
    points.reserve(pending_edits_.size());
    for (const auto& [id, value] : pending_edits_) {
        points.push_back({id, 0, value});
    }
    auto input_events = hostside::make_host<hostside::event_list::EventList>();
    auto output_events = hostside::make_host<hostside::event_list::EventList>();

    vst::ProcessContext context{};
    context.state = kFlushContextState;
    context.sampleRate = sample_rate_;
    context.projectTimeSamples = static_cast<vst::int64>(flush_position_);
    context.continousTimeSamples = static_cast<vst::int64>(flush_position_);
    context.systemTime = 0;
    // Seconds times two gives quarter notes. At 48000 Hz, position 120000 is 2.5 seconds, hence
    // 5.0 quarter notes.
    context.projectTimeMusic = static_cast<double>(flush_position_) / sample_rate_ * 2.0;  // 120 beats a minute
    // Start of the current 4/4 bar in quarter notes: 5.0 * 0.25 = 1.25, floored to 1, times 4
    // gives 4.0.
    context.barPositionMusic = std::floor(context.projectTimeMusic * 0.25) * 4.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    // The block has the session's own sample type, so the lambda is a template over it. The
    // context and event lists are passed by pointer and must outlive the call.
    auto processed = std::visit(
        [&]<class S>(prepared::Prepared<S>& p) {
            prepared::PreparedBlock<S> block;
            block.param_points = points;
            block.process_context = &context;
            block.frames = kFlushFrames;
            block.input_total = kFlushFrames;
            block.input_events = input_events->list();
            block.output_events = output_events->list();
            return p.process_block(block);
        },
        *prepared_);
    if (!processed) {
        const prepared::ProcessBlockError& error = processed.error();
        // Any other kind of error would mean a broken precondition here, not a plug-in failure, so
        // it is not turned into a ControllerError.
        base::invariant(error.kind == prepared::ProcessBlockError::Kind::Process,
                        "a plain session flushes 64-frame blocks without input and never lends its processor");
        return base::fail(ControllerError::of_call("process", error.result));
    }
    // Reached only on success: after a failure the edits stay waiting and the position is
    // unchanged, so a later flush sends them again from the same place.
    flush_position_ += kFlushFrames;
    pending_edits_.clear();
    return {};
}

}  // namespace kavlo::controller
