// The host's control of a combined worker: one process that renders a plug-in in real time for the audio engine
// and hosts the plug-in's editor. Opening gives the audio-thread half, which the engine drives lap by lap, and
// this control, which the UI thread keeps for the editor, the component state, presets, parameter edits, the
// program identity, the channel context and the final finish. A state capture first asks the processing thread
// to pause at the end of its lap, through the same command lane as the engine's own commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/editor_client.h"
#include "kavlo/isolation/worker_realtime.h"
#include "kavlo/isolation/worker_realtime_options.h"

namespace kavlo_isolation::workereditorrealtime {

using worker_realtime::WorkerRealtimeError;
using workereditor::WorkerEditorError;

struct WorkerEditorRealtimeOptions {
    worker_realtime::WorkerRealtimeOptions realtime;
    /// The host's window the editor stays above: an X11 window on this platform.
    std::optional<editor::HostWindow::Kind> host_window_kind;
    std::int64_t host_window_identity = 0;
    std::optional<std::string> editor_window_class;
    std::chrono::nanoseconds operation_deadline{std::chrono::seconds(30)};
    bool establishment_variant = false;  // the worker captures the plug-in's emitted events
    bool structural_restart_guarding = false;
};

struct WorkerEditorRealtimeError {
    std::variant<WorkerRealtimeError, WorkerEditorError> value;
};

/// The inner error's text.
[[nodiscard]] std::string message(const WorkerEditorRealtimeError& error);

/// What finishing a combined worker leaves: its last component state, the realtime half's results and how the
/// worker exited.
struct EditorRealtimeFinish {
    std::vector<std::uint8_t> component_state;
    std::optional<kavlo::realtime::RealtimeFault> fault;
    remote::RemoteBlockEngine::Counters counters;
    std::optional<workereditor::WorkerExitStatus> exit;
};

class WorkerEditorRealtimeControl;

using Opened = std::pair<WorkerEditorRealtimeControl, worker_realtime::WorkerRealtimeSession>;

class WorkerEditorRealtimeControl {
  public:
    /// A VST 3 class of the bundle at `bundle_path`.
    [[nodiscard]] static base::Result<Opened, WorkerEditorRealtimeError> open(
        std::string_view bundle_path, const kavlo::id::ClassId& class_id, const WorkerEditorRealtimeOptions& options);
    [[nodiscard]] static base::Result<Opened, WorkerEditorRealtimeError> open_component(
        const workereditor::PluginComponent& component, const WorkerEditorRealtimeOptions& options);
    [[nodiscard]] static base::Result<Opened, WorkerEditorRealtimeError> open_audio_unit(
        const kavlo::audio_unit::AudioUnitComponent& component, const WorkerEditorRealtimeOptions& options);

    WorkerEditorRealtimeControl(WorkerEditorRealtimeControl&&) noexcept = default;
    WorkerEditorRealtimeControl& operator=(WorkerEditorRealtimeControl&&) = delete;
    /// Unfinished, the worker is aborted.
    ~WorkerEditorRealtimeControl();

    [[nodiscard]] base::Result<std::pair<std::int32_t, std::int32_t>, WorkerEditorRealtimeError> open_editor(
        bool detached);
    [[nodiscard]] base::Result<workereditor::PumpResult, WorkerEditorRealtimeError> pump_editor(
        std::chrono::nanoseconds timeout);
    [[nodiscard]] base::Result<void, WorkerEditorRealtimeError> raise_editor();
    [[nodiscard]] base::Result<editor::AudioUnitPresetObservation, WorkerEditorRealtimeError> audio_unit_presets();
    [[nodiscard]] base::Result<workereditor::ChannelContextOutcome, WorkerEditorRealtimeError> set_channel_context(
        const kavlo::channel_context::ChannelContext& context);
    /// Pauses the processing thread at its next lap for the capture.
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, WorkerEditorRealtimeError> save_component_state();
    [[nodiscard]] base::Result<std::vector<kavlo::controller::ParameterEdit>, WorkerEditorRealtimeError>
    take_parameter_edits();
    [[nodiscard]] base::Result<workereditor::ObservedProgramIdentity, WorkerEditorRealtimeError>
    observe_program_identity(std::uint32_t unit);
    [[nodiscard]] base::Result<std::vector<editor::AudioUnitParameterEdit>, WorkerEditorRealtimeError>
    take_audio_unit_parameter_edits();
    [[nodiscard]] base::Result<void, WorkerEditorRealtimeError> select_audio_unit_factory_preset(std::int32_t preset);
    /// Asks the processing thread to pause at the end of its lap; nothing for an Audio Unit.
    [[nodiscard]] base::Result<void, WorkerEditorRealtimeError> arm_vst_state_sync(const char* operation);

    /// Shuts the worker down once the audio engine has stopped and handed back its half.
    [[nodiscard]] static base::Result<EditorRealtimeFinish, WorkerEditorRealtimeError> finish(
        WorkerEditorRealtimeControl control, worker_realtime::WorkerRealtimeSession stopped);

    /// How long each later editor request waits for its reply: a worker may be given longer to open than to
    /// answer once its editor is shown. Positive.
    void set_editor_reply_timeout(std::chrono::nanoseconds timeout);

    [[nodiscard]] bool editor_available() const { return editor_available_; }
    /// The command handle of the worker's processor.
    [[nodiscard]] const kavlo::realtime::RealtimeHandle& handle() const { return core_->core().handle(); }
    /// The plug-in's buses as the worker described them.
    [[nodiscard]] const worker_realtime::WorkerBuses& buses() const { return core_->core().buses(); }
    /// The plug-in's latency and tail as the worker reported them.
    [[nodiscard]] const session::ProcessorFacts& facts() const { return facts_; }
    [[nodiscard]] const workereditor::StandardPresetTarget& preset_target() const { return preset_target_; }

  private:
    WorkerEditorRealtimeControl(worker_realtime::WorkerRealtimeControl core, workereditor::EditorClientState client,
                                tunla::session::AbsoluteDeadline session_deadline, bool session_deadline_given,
                                std::chrono::nanoseconds operation_deadline, bool state_sync, bool editor_available,
                                workereditor::StandardPresetTarget preset_target);

    template <class F>
    auto live(F&& operation);

    std::unique_ptr<worker_realtime::WorkerRealtimeControl> core_;  // none once moved from
    workereditor::EditorClientState client_;
    tunla::session::AbsoluteDeadline session_deadline_;
    bool session_deadline_given_;
    std::chrono::nanoseconds operation_deadline_;
    bool state_sync_;
    bool editor_available_;
    session::ProcessorFacts facts_;
    workereditor::StandardPresetTarget preset_target_;
};

/// The checks of a combined worker's own options, before any process starts; the first rule broken.
[[nodiscard]] base::Result<void, WorkerEditorRealtimeError> validate_editor_options(
    const WorkerEditorRealtimeOptions& options);

}  // namespace kavlo_isolation::workereditorrealtime
