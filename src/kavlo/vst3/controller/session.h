// A controller session: one plug-in class opened for editing and playing. Its component and edit controller are
// made and initialized, connected to each other, given the same component state, and the component's processor
// is prepared. Each step that fails undoes exactly what the steps before it did, so a failed open leaves no
// plug-in object alive. Parameter values set on the controller wait as pending edits until a flush block carries
// them into the processor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/controller/error.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/hostside/app.h"
#include "kavlo/vst3/hostside/handler.h"
#include "kavlo/vst3/hostside/plug_frame.h"
#include "kavlo/vst3/prepared.h"
#include "kavlo/vst3/sys/controller.h"

namespace kavlo::controller {

namespace vst = sys::vst;

struct ControllerOpenOptions {
    std::optional<std::vector<std::uint8_t>> component_state;  // given with setState before anything is shared
    double sample_rate = 48000.0;
};

/// An editor view with the frame it was given.
struct OpenView {
    vst::Ref<vst::IPlugView> view;
    hostside::HostRef<hostside::plug_frame::PlugFrameObject> frame;
    bool attached = false;
};

/// The shared core of every plug-in controller.
class ControllerInner {
  public:
    ControllerInner(ControllerInner&&) noexcept = default;
    ControllerInner& operator=(ControllerInner&&) = delete;
    ~ControllerInner();

    /// Closes once: the view, processing, the handler, the connection, the component and a separate
    /// controller, each step run whatever failed before; the first failure is the result.
    [[nodiscard]] base::Result<void, ControllerError> close_sequence();
    /// Carries pending parameter values into the processor with one 64-frame block.
    [[nodiscard]] base::Result<void, ControllerError> flush_pending_edits();

    [[nodiscard]] prepared::PreparedProcessor& prepared() { return *prepared_; }
    [[nodiscard]] const prepared::PreparedProcessor& prepared() const { return *prepared_; }
    [[nodiscard]] vst::IComponent* component();
    [[nodiscard]] vst::IAudioProcessor* processor();
    [[nodiscard]] vst::IEditController* controller() const { return controller_.get(); }
    [[nodiscard]] hostside::handler::ComponentHandlerObject& handler() const { return *handler_; }
    [[nodiscard]] const std::optional<id::ClassId>& class_id() const { return class_id_; }
    [[nodiscard]] bool separate_controller() const { return separate_controller_; }
    [[nodiscard]] bool single_object() const { return single_object_; }
    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] bool controller_terminated() const { return controller_terminated_; }
    [[nodiscard]] std::map<std::uint32_t, double>& pending_edits() { return pending_edits_; }
    [[nodiscard]] std::uint64_t flush_position() const { return flush_position_; }
    [[nodiscard]] double sample_rate() const { return sample_rate_; }
    [[nodiscard]] std::optional<OpenView>& view() { return view_; }

  private:
    friend base::Result<ControllerInner, ControllerError> open_session(const factory::PluginFactory&,
                                                                       const id::ClassId&, const ControllerOpenOptions&,
                                                                       std::size_t, prepared::ProcessMode,
                                                                       prepared::SampleFormat, bool);
    ControllerInner() = default;

    std::optional<prepared::PreparedProcessor> prepared_;
    std::optional<id::ClassId> class_id_;
    vst::Ref<vst::IEditController> controller_;
    bool separate_controller_ = false;
    bool controller_terminated_ = false;
    std::optional<OpenView> view_;
    hostside::handler::ComponentHandler handler_;
    hostside::HostRef<hostside::app::HostApplication> host_;
    vst::Ref<vst::IConnectionPoint> component_connection_;
    vst::Ref<vst::IConnectionPoint> controller_connection_;
    std::shared_ptr<module::ModuleHandle> module_;
    std::map<std::uint32_t, double> pending_edits_;
    std::uint64_t flush_position_ = 0;
    double sample_rate_ = 0.0;
    bool single_object_ = false;
    bool connected_ = false;
    bool closed_ = false;
    vst::Ref<vst::FUnknown> further_;  // a further optional interface, released with the inner
};

[[nodiscard]] base::Result<ControllerInner, ControllerError> open_session(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
    std::size_t max_block_frames, prepared::ProcessMode process_mode, prepared::SampleFormat sample_format,
    bool event_aware);

/// Connects the component's point to the controller's, then back; a failure of the second undoes the first.
[[nodiscard]] base::Result<void, std::int32_t> connect_pair(vst::IConnectionPoint* component,
                                                            vst::IConnectionPoint* controller);

/// Disconnects both directions when connected, releases both points and terminates a separate controller that
/// is still running; the controller reference itself stays.
void teardown_controller_side(bool connected, vst::IEditController* controller, bool separate_controller,
                              bool& controller_terminated, vst::Ref<vst::IConnectionPoint> component_point,
                              vst::Ref<vst::IConnectionPoint> controller_point);

}  // namespace kavlo::controller
