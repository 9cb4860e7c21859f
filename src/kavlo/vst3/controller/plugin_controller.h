// The control-thread handle of one opened plug-in whose processor stays on this thread: parameters, programs,
// the channel context, component state, VST 3 presets, the editor question and the program identity. Values set
// on the controller reach the processor through a flush block before any state is saved or replaced; a restore
// or import that fails puts the state captured beforehand back.
//
// The operations are also free functions on the controller core, so that a controller whose processor runs on
// the audio thread can use them while that processing is paused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/channel_context.h"
#include "kavlo/vst3/controller/session.h"
#include "kavlo/vst3/program_identity.h"

namespace kavlo::controller {

struct PluginProgram {
    std::string name;
    std::int32_t index = 0;
    program_identity::ProgramNameProvenance provenance = program_identity::ProgramNameProvenance::Fallback;
    friend bool operator==(const PluginProgram&, const PluginProgram&) = default;
};

struct ChannelContextDelivery {
    enum class Kind : std::uint8_t { Applied, Unsupported };
    Kind kind = Kind::Applied;
    channel_context::ChannelContextReason reason = channel_context::ChannelContextReason::NoInfoListener;
    friend bool operator==(const ChannelContextDelivery&, const ChannelContextDelivery&) = default;
};

/// The most parameters examined, and programs listed.
inline constexpr std::int32_t kMaxParameters = 4096;
inline constexpr std::int32_t kMaxPrograms = 4096;

/// A parameter the plug-in marks as its unit's program change.
struct ProgramChangeParameter {
    vst::ParamID id = 0;
    std::int32_t step_count = 0;
    vst::UnitID unit = 0;
};

[[nodiscard]] base::Result<void, ControllerError> check_normalized(double value);
/// The first parameter of the unit flagged as its program change, among the first 4096.
[[nodiscard]] std::optional<ProgramChangeParameter> find_program_change(vst::IEditController* controller,
                                                                        vst::UnitID unit);
/// The normalized value that selects a program of a unit, checked.
[[nodiscard]] base::Result<std::pair<ProgramChangeParameter, double>, ControllerError> program_selection(
    vst::IEditController* controller, std::int32_t unit, std::int32_t program);

[[nodiscard]] std::optional<std::int32_t> selected_program(ControllerInner& inner, std::int32_t unit);
[[nodiscard]] base::Result<std::string, ControllerError> format_parameter(ControllerInner& inner, std::uint32_t id,
                                                                          double value);
[[nodiscard]] std::vector<PluginProgram> programs(ControllerInner& inner);
[[nodiscard]] base::Result<ChannelContextDelivery, channel_context::ChannelContextError> set_channel_context(
    ControllerInner& inner, const channel_context::ChannelContext& context);
[[nodiscard]] bool has_view(ControllerInner& inner);
[[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> capture_component_state(ControllerInner& inner);
[[nodiscard]] base::Result<void, ControllerError> apply_component_state_and_sync(ControllerInner& inner,
                                                                                 std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Result<void, ControllerRestoreError> restore_component_state_without_flush(
    ControllerInner& inner, std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> export_vst3_user_preset_without_flush(
    ControllerInner& inner);
[[nodiscard]] base::Result<void, ControllerRestoreError> import_vst3_user_preset_impl(
    ControllerInner& inner, std::span<const std::uint8_t> bytes, bool flush);
[[nodiscard]] program_identity::ProgramIdentitySnapshot observe_program_identity(ControllerInner& inner,
                                                                                 std::int32_t unit);

/// Which step of applying a preset failed.
struct PresetApplyFailure {
    ControllerError error;
    bool in_controller_step = false;
};
[[nodiscard]] base::Result<void, PresetApplyFailure> apply_vst3_user_preset(
    ControllerInner& inner, std::span<const std::uint8_t> component,
    std::optional<std::span<const std::uint8_t>> controller);

template <class S>
struct RealtimeOpened;
struct ControllerRealtimeOpenError;

class PluginController {
  public:
    /// Opens a plug-in for realtime play with 32-bit samples: its processor goes to the audio thread as a token
    /// (after one latency-priming block when asked), and the controller that comes back follows it through the
    /// lanes.
    [[nodiscard]] static base::Result<RealtimeOpened<float>, ControllerRealtimeOpenError> open_realtime(
        const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
        std::size_t block_frames, const realtime::RealtimeCapacities& capacities, bool event_aware, bool prime_latency);

    explicit PluginController(ControllerInner inner) : inner_(std::move(inner)) {}
    /// The moved-from controller holds nothing, so that its destructor closes nothing.
    PluginController(PluginController&& other) noexcept : inner_(std::exchange(other.inner_, std::nullopt)) {}
    PluginController& operator=(PluginController&&) = delete;
    /// Closes (whatever the outcome) and then releases the plug-in.
    ~PluginController();

    [[nodiscard]] base::Result<void, ControllerError> set_parameter(std::uint32_t id, double value);
    [[nodiscard]] base::Result<void, ControllerError> select_program(std::int32_t unit, std::int32_t program);
    [[nodiscard]] std::optional<std::int32_t> selected_program(std::int32_t unit) {
        return controller::selected_program(*inner_, unit);
    }
    [[nodiscard]] base::Result<std::string, ControllerError> format_parameter(std::uint32_t id, double value) {
        return controller::format_parameter(*inner_, id, value);
    }
    [[nodiscard]] std::vector<PluginProgram> programs() { return controller::programs(*inner_); }
    [[nodiscard]] base::Result<ChannelContextDelivery, channel_context::ChannelContextError> set_channel_context(
        const channel_context::ChannelContext& context) {
        return controller::set_channel_context(*inner_, context);
    }
    [[nodiscard]] bool has_view() { return controller::has_view(*inner_); }
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> save_component_state();
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> capture_component_state() {
        return controller::capture_component_state(*inner_);
    }
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> export_vst3_user_preset();
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, ControllerError> export_vst3_user_preset_without_flush() {
        return controller::export_vst3_user_preset_without_flush(*inner_);
    }
    [[nodiscard]] base::Result<void, ControllerRestoreError> restore_component_state(
        std::span<const std::uint8_t> bytes);
    [[nodiscard]] base::Result<void, ControllerRestoreError> restore_component_state_without_flush(
        std::span<const std::uint8_t> bytes) {
        return controller::restore_component_state_without_flush(*inner_, bytes);
    }
    [[nodiscard]] base::Result<void, ControllerRestoreError> import_vst3_user_preset(
        std::span<const std::uint8_t> bytes) {
        return controller::import_vst3_user_preset_impl(*inner_, bytes, true);
    }
    [[nodiscard]] base::Result<void, ControllerRestoreError> import_vst3_user_preset_impl(
        std::span<const std::uint8_t> bytes, bool flush) {
        return controller::import_vst3_user_preset_impl(*inner_, bytes, flush);
    }
    [[nodiscard]] program_identity::ProgramIdentitySnapshot observe_program_identity(std::int32_t unit) {
        return controller::observe_program_identity(*inner_, unit);
    }

    [[nodiscard]] ControllerInner& inner() { return *inner_; }

  private:
    std::optional<ControllerInner> inner_;
};

}  // namespace kavlo::controller
