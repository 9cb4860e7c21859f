// The plug-in an editor worker serves, in one of its five forms: a plain VST 3 controller, a plain Audio Unit
// editor, and in a combined worker the VST 3 controller whose processor runs on the processing thread (stopped
// once that thread has handed it back) or the Audio Unit editor beside its running engine. The owner also holds
// the plug-in's editor view: none, created, or attached into the worker's window.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "kavlo/audio_unit/editor.h"
#include "kavlo/vst3/controller/plugin_controller.h"
#include "kavlo/vst3/controller/realtime_controller.h"
#include "kavlo/vst3/sys/view.h"

namespace kavlo_isolation::edworker {

struct Vst3Owner {
    kavlo::controller::PluginController controller;
};
struct AudioUnitOwner {
    kavlo::audio_unit::AudioUnitEditorController controller;
    std::optional<kavlo::audio_unit::CocoaView> view;
};
struct AudioUnitRealtimeOwner {
    kavlo::audio_unit::AudioUnitRealtimeEditorController controller;
    std::optional<kavlo::audio_unit::CocoaView> view;
    kavlo::audio_unit::platform::AudioUnit unit = nullptr;  // the unit of the engine the processing thread runs
    bool engine_home = false;                               // the engine is back: the realtime side has ended
};
struct Vst3RealtimeOwner {
    kavlo::controller::RealtimePluginController controller;
};
struct Vst3StoppedOwner {
    kavlo::controller::StoppedPluginController controller;
};

/// A view's rectangle in the plug-in's own terms.
using ViewRect = kavlo::sys::vst::ViewRect;

class EditorControllerOwner {
  public:
    using Value = std::variant<Vst3Owner, AudioUnitOwner, AudioUnitRealtimeOwner, Vst3RealtimeOwner, Vst3StoppedOwner>;

    template <class Form>
    explicit EditorControllerOwner(Form form) : value_(std::in_place_type<Form>, std::move(form)) {}
    EditorControllerOwner(EditorControllerOwner&&) noexcept = default;
    EditorControllerOwner& operator=(EditorControllerOwner&&) = delete;

    [[nodiscard]] Value& value() { return value_; }
    [[nodiscard]] bool is_vst3() const;
    [[nodiscard]] bool is_audio_unit() const;
    /// The realtime side has ended and handed the plug-in back.
    [[nodiscard]] bool stopped() const;
    /// The VST 3 controller core of any VST 3 form.
    [[nodiscard]] kavlo::controller::ControllerInner* vst3_inner();

    [[nodiscard]] bool has_created_view();
    /// Makes the plug-in's editor view; false when it refuses or the owner is stopped.
    [[nodiscard]] bool create_view();
    /// Whether the VST 3 view may be resized by the user; an Audio Unit view never is.
    [[nodiscard]] bool view_resizable();
    /// Embeds a created, unattached view into the X11 window `parent`.
    [[nodiscard]] bool attach_view(std::uint64_t parent);
    /// Detaches and releases the view; no view afterwards.
    void close_view();
    [[nodiscard]] bool set_view_size(ViewRect rect);
    [[nodiscard]] std::optional<ViewRect> view_size();
    /// The rectangle of the plug-in's last resize request, taken once.
    [[nodiscard]] std::optional<ViewRect> take_pending_resize();
    [[nodiscard]] bool set_audio_unit_parameter(const kavlo::audio_unit::AudioUnitParameterAddress& address,
                                                float value);

  private:
    Value value_;
};

}  // namespace kavlo_isolation::edworker
