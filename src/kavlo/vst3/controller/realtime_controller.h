// The control-thread handle of a plug-in whose processor has been lent to the audio thread. Opening it primes
// the plug-in's latency if asked, serves the restarts it asks for while starting and hands the processor over;
// from then on parameter and program changes reach the processor through the realtime lanes (a program selection
// can be followed by a receipt), edits made in the plug-in's own editor are taken from the component handler,
// and state operations are allowed only while the caller has paused realtime processing. Taking the token back
// leaves a stopped controller, which can only save the state and finish.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/token.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/units.h"

namespace kavlo::controller {

enum class ViewOpenError : std::uint8_t { NoView, AlreadyOpen };

/// What the caller needs to follow a program selection sent to the audio thread.
struct ProgramSelectionReceipt {
    std::uint64_t ticket = 0;
    std::uint64_t revision = 0;         // the handler's revision right after the send
    std::uint64_t stream_position = 0;  // read just before the send; also the command's due frame
    std::int32_t unit_id = 0;
    std::uint32_t parameter_id = 0;
    std::int32_t program_index = 0;
    friend bool operator==(const ProgramSelectionReceipt&, const ProgramSelectionReceipt&) = default;
};

/// The processor's answer to the last selection sent with a receipt.
struct ProgramSelectionObservation {
    enum class State : std::uint8_t { Pending, Applied, Failed };
    State state = State::Pending;
    std::uint64_t ticket = 0;
    friend bool operator==(const ProgramSelectionObservation&, const ProgramSelectionObservation&) = default;
};

struct RealtimeControlError {
    enum class Kind : std::uint8_t { Controller, LaneFull, Disconnected };
    Kind kind = Kind::Controller;
    ControllerError controller;  // Controller
    friend bool operator==(const RealtimeControlError&, const RealtimeControlError&) = default;
};

struct ControllerRealtimeOpenError {
    enum class Kind : std::uint8_t { Open, Start, HandlerAlreadyAttached, Warmup, RestartRequested };
    Kind kind = Kind::Open;
    ControllerError open;                // Open
    prepared::StartRealtimeError start;  // Start
    prepared::ProcessBlockError warmup;  // Warmup
    std::int32_t restart_flags = 0;      // RestartRequested
    friend bool operator==(const ControllerRealtimeOpenError&, const ControllerRealtimeOpenError&) = default;
};

/// Restart requests that priming serves: any other bit (reloading the component, changed buses or routing, or
/// an unknown bit) needs a new preparation.
inline constexpr std::int32_t kRestartsServedByPriming = 0xDFC;

class StoppedPluginController;

template <class S>
struct ControllerRealtimeFinishError;

class RealtimePluginController {
  public:
    RealtimePluginController(ControllerInner inner, realtime::RealtimeHandle handle)
        : inner_(std::move(inner)), handle_(std::move(handle)) {}
    RealtimePluginController(RealtimePluginController&& other) noexcept;
    RealtimePluginController& operator=(RealtimePluginController&&) = delete;
    /// Unfinished, the plug-in is left alive for the rest of the process: its processor may still be in use on
    /// the audio thread. Only the handle share is released.
    ~RealtimePluginController();

    [[nodiscard]] base::Result<void, RealtimeControlError> set_parameter(std::uint32_t id, double value);
    /// Selects on the edit controller and sends the change with a receipt; no receipt when the handler's
    /// revision can no longer tell changes apart.
    [[nodiscard]] base::Result<std::optional<ProgramSelectionReceipt>, RealtimeControlError>
    select_program_with_receipt(std::int32_t unit, std::int32_t program);
    [[nodiscard]] std::optional<std::int32_t> selected_program(std::int32_t unit) {
        return controller::selected_program(inner(), unit);
    }
    [[nodiscard]] std::vector<PluginProgram> programs() { return controller::programs(inner()); }
    [[nodiscard]] bool has_view() { return controller::has_view(inner()); }
    [[nodiscard]] program_identity::ProgramIdentitySnapshot observe_program_identity(std::int32_t unit) {
        return controller::observe_program_identity(inner(), unit);
    }
    [[nodiscard]] std::vector<units::PluginUnit> units();
    [[nodiscard]] std::uint32_t latency_frames();
    [[nodiscard]] std::uint32_t tail_frames();
    [[nodiscard]] std::vector<routing::AudioBusInfo> output_buses();
    /// Makes the editor view and its frame; attaching it is the editor host's business.
    [[nodiscard]] base::Result<void, ViewOpenError> open_view();
    /// The edits made in the plug-in's editor since the last call, in call order.
    [[nodiscard]] std::vector<ParameterEdit> take_parameter_edits();
    [[nodiscard]] std::optional<ProgramSelectionObservation> program_selection_processor_observation() const;

    // Touch the component on this thread: correct only while realtime processing is paused.
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> save_component_state_while_paused() {
        return controller::capture_component_state(inner());
    }
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> export_vst3_user_preset_while_paused() {
        return controller::export_vst3_user_preset_without_flush(inner());
    }
    [[nodiscard]] base::Result<void, ControllerRestoreError> import_vst3_user_preset_while_paused(
        std::span<const std::uint8_t> bytes) {
        return controller::import_vst3_user_preset_impl(inner(), bytes, false);
    }
    [[nodiscard]] base::Result<void, ControllerRestoreError> restore_component_state_while_paused(
        std::span<const std::uint8_t> bytes) {
        return controller::restore_component_state_without_flush(inner(), bytes);
    }

    /// Takes the lent token back; a token of another preparation comes back unchanged with the controller.
    [[nodiscard]] base::Result<StoppedPluginController, ControllerRealtimeFinishError<float>> finish_realtime(
        realtime::RealtimeToken<float> token) &&;
    [[nodiscard]] base::Result<StoppedPluginController, ControllerRealtimeFinishError<double>> finish_realtime_f64(
        realtime::RealtimeToken<double> token) &&;

    [[nodiscard]] ControllerInner& inner();
    [[nodiscard]] const ControllerInner& inner() const;
    [[nodiscard]] const realtime::RealtimeHandle& handle() const { return handle_; }

  private:
    template <class S>
    base::Result<StoppedPluginController, ControllerRealtimeFinishError<S>> finish_typed(
        realtime::RealtimeToken<S> token);

    std::optional<ControllerInner> inner_;
    realtime::RealtimeHandle handle_;
};

class StoppedPluginController {
  public:
    explicit StoppedPluginController(ControllerInner inner) : inner_(std::move(inner)) {}
    StoppedPluginController(StoppedPluginController&& other) noexcept;
    StoppedPluginController& operator=(StoppedPluginController&&) = delete;
    /// Closes (ignoring the outcome) and releases the plug-in unless finished.
    ~StoppedPluginController();

    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> save_component_state();
    /// Closes and releases the plug-in; the first failing call, if any.
    [[nodiscard]] base::Result<void, ControllerError> finish() &&;

    [[nodiscard]] ControllerInner& inner();

  private:
    std::optional<ControllerInner> inner_;
};

template <class S>
struct ControllerRealtimeFinishError {
    bool no_token_outstanding = false;  // false: the token belongs to another preparation
    RealtimePluginController controller;
    realtime::RealtimeToken<S> token;
};

using ControllerRealtimeFinishError32 = ControllerRealtimeFinishError<float>;
using ControllerRealtimeFinishError64 = ControllerRealtimeFinishError<double>;

/// An opened realtime controller, the token for the audio side and the handle that feeds it.
template <class S>
struct RealtimeOpened {
    RealtimePluginController controller;
    realtime::RealtimeToken<S> token;
    realtime::RealtimeHandle handle;
};

/// The name that carries the 64-bit realtime opener.
struct PluginController64 {
    [[nodiscard]] static base::Result<RealtimeOpened<double>, ControllerRealtimeOpenError> open_realtime_f64(
        const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
        std::size_t block_frames, const realtime::RealtimeCapacities& capacities, bool event_aware, bool prime_latency);
};

}  // namespace kavlo::controller
