/*
 * Opens a worker for an effect slot and splits it into an audio half, driven lap by lap, and a
 * control half for the editor and the final state. The opener translates the slot's options, picks
 * the start call by the component's kind, reads the worker's report from the control and only then
 * moves both halves into the result. They meet again in finish, which needs the audio session
 * handed back. Errors of the worker layer leave here as plain strings.
 */
#include "quova/audio/effect_worker.h"

#include <optional>
#include <utility>

#include "base/overloaded.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "quova/audio/render_stream.h"

namespace quova_audio::effect_graph {

namespace {

namespace wer = kavlo_isolation::workereditorrealtime;
namespace wr = kavlo_isolation::worker_realtime;

// The realtime settings go one level down into out.realtime, the deadline and the restart guarding
// stay on the outer options. The window fields are written only when there is something to write,
// so otherwise the defaults of the worker layer stand.
wer::WorkerEditorRealtimeOptions combined_options(const EffectWorkerOptions& options) {
    wer::WorkerEditorRealtimeOptions out;
    wr::WorkerRealtimeOptions& realtime = out.realtime;
    realtime.worker_executable = options.worker_executable;
    realtime.component_state = options.component_state;
    realtime.stop_budget = options.stop_budget;
    realtime.session_deadline = options.session_deadline;
    realtime.read_budget = options.read_budget;
    realtime.sample_rate = options.sample_rate;
    realtime.capacities = options.capacities;
    realtime.block_size = options.block_size;
    realtime.channel_ceiling = options.channel_ceiling;
    realtime.miss_escalation_limit = options.miss_escalation_limit;
    out.operation_deadline = options.operation_deadline;
    out.structural_restart_guarding = options.structural_restart_guarding;
    // Without the application's window yet, the editor opens on its own.
    if (options.host_window_kind == editor_host::HostWindowKind::X11 && options.host_window_identity > 0) {
        out.host_window_kind = kavlo_isolation::editor::HostWindow::Kind::X11;
        out.host_window_identity = options.host_window_identity;
    }
    if (!options.editor_window_class.empty()) {
        out.editor_window_class = options.editor_window_class;
    }
    return out;
}

/// The application's side of a combined worker.
class CombinedWorkerControl final : public EffectWorkerControl {
  public:
    // The control is held in an optional because finish consumes it. The editor calls dereference
    // it unchecked, so they must come before finish.
    explicit CombinedWorkerControl(wer::WorkerEditorRealtimeControl control) : control_(std::move(control)) {}

    base::Result<void, std::string> open_editor() override {
        auto opened = control_->open_editor(false);
        if (!opened) {
            return base::fail(wer::message(opened.error()));
        }
        // Set only after a successful open; a failed one leaves the flag as it was.
        editor_open_ = true;
        return {};
    }

    base::Result<void, std::string> pump_editor(std::chrono::nanoseconds budget) override {
        auto pumped = control_->pump_editor(budget);
        if (!pumped) {
            return base::fail(wer::message(pumped.error()));
        }
        // Pumping can only clear the flag: a report without a closed window does not mark an
        // editor as open that never was.
        editor_open_ = editor_open_ && !pumped->window_closed;
        return {};
    }

    bool editor_open() const override { return editor_open_; }

    // Ends the worker with both of its halves. The session is owned from here on, so it is
    // destroyed on return, on the error paths too.
    base::Result<std::optional<std::vector<std::uint8_t>>, std::string> finish(
        std::unique_ptr<EffectLapSession> session) override {
        // The cast yields null for a missing session as well as for one of another type, so both
        // end in the same error, as does a second call after the control is gone.
        auto* worker = dynamic_cast<WorkerEffectSession*>(session.get());
        if (worker == nullptr || !control_) {
            return base::fail(std::string("the effect's worker session is not its own"));
        }
        auto finished = wer::WorkerEditorRealtimeControl::finish(std::move(*control_), std::move(worker->session()));
        // Cleared before the result is looked at, so a finish that failed cannot be tried again on
        // a moved-from control.
        control_.reset();
        if (!finished) {
            return base::fail(wer::message(finished.error()));
        }
        // An empty state is reported as a success without a state, which a caller can tell apart
        // from an error.
        if (finished->component_state.empty()) {
            return std::optional<std::vector<std::uint8_t>>();
        }
        return std::optional(std::move(finished->component_state));
    }

  private:
    std::optional<wer::WorkerEditorRealtimeControl> control_;  // none once finished
    bool editor_open_ = false;
};

}  // namespace

base::Result<wer::Opened, wer::WorkerEditorRealtimeError> open_combined_worker(
    const instrument_component::NativeComponent& component, const wer::WorkerEditorRealtimeOptions& options) {
    // The visit has to cover each kind of component, so a kind added to the variant does not
    // compile until it is given a way to open here.
    return std::visit(base::overloaded{
                          [&](const instrument_component::NativeVst3Component& vst3) {
                              return wer::WorkerEditorRealtimeControl::open(vst3.bundle_path, vst3.class_id, options);
                          },
                          [&](const instrument_component::NativeAudioUnitComponent& unit) {
                              return wer::WorkerEditorRealtimeControl::open_audio_unit(
                                  vst3_render::audio_unit_selection(unit), options);
                          },
                      },
                      component);
}

EffectWorkerOpener worker_effect_opener() {
    return [](const instrument_component::NativeComponent& component,
              const EffectWorkerOptions& options) -> base::Result<OpenedEffectWorker, std::string> {
        auto opened = open_combined_worker(component, combined_options(options));
        if (!opened) {
            return base::fail(wer::message(opened.error()));
        }
        // The names refer into the opened result, so the moves below take the halves out of it
        // without a copy.
        auto& [control, audio] = *opened;
        OpenedEffectWorker worker;
        // The handle, the buses and the facts all come from the control, so they are read before
        // it is moved away at the end.
        worker.handle = control.handle();
        const wr::WorkerBuses& buses = control.buses();
        worker.report.inputs = buses.audio_inputs;
        worker.report.outputs = buses.audio_outputs;
        worker.report.event_input = !buses.event_inputs.empty();
        worker.report.latency = control.facts().latency_samples;
        worker.report.tail = control.facts().tail_samples;
        worker.session = std::make_unique<WorkerEffectSession>(std::move(audio));
        worker.control = std::make_unique<CombinedWorkerControl>(std::move(control));
        return worker;
    };
}

}  // namespace quova_audio::effect_graph
