// The editor side of a hosted Audio Unit: its parameters and their texts, setting parameters as a user would,
// factory and user presets, component state, bypass, the context name, effect capabilities, the unit's own view
// and a recorder of the gestures a user makes in it. One controller owns an instance that no audio thread uses;
// the realtime controller shares the unit of a realtime engine and takes the engine's gate before it touches the
// unit, so the control and audio threads never use it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/result.h"
#include "kavlo/audio_unit/engine.h"
#include "kavlo/audio_unit/errors.h"
#include "kavlo/audio_unit/instance.h"
#include "kavlo/channel_context.h"
#include "kavlo/vst3/controller/plugin_controller.h"

namespace kavlo::audio_unit {

/// The bounds of what the unit may report: parameter ids and elements per scope, listed parameters, queued
/// edits, factory presets, string bytes and view information.
inline constexpr std::uint32_t kMaxParameterIds = 4096;
inline constexpr std::uint32_t kMaxElements = 4096;
inline constexpr std::uint32_t kParameterBound = 4096;
inline constexpr std::size_t kMaxQueuedEdits = 4096;
inline constexpr std::size_t kMaxFactoryPresets = 65536;
inline constexpr std::size_t kMaxStringBytes = 65536;
inline constexpr std::size_t kMaxViewInfoBytes = 65536;

struct ParameterTemplate {
    std::string name;
    std::optional<std::string> unit_name;
    bool has_clump = false;
    std::uint32_t clump_id = 0;
    std::uint32_t unit = 0;
    float min_value = 0, max_value = 0, default_value = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const ParameterTemplate&, const ParameterTemplate&) = default;
};

struct AudioUnitParameterInfo {
    ParameterTemplate info;
    AudioUnitParameterAddress address;
    std::optional<float> current_value;
    friend bool operator==(const AudioUnitParameterInfo&, const AudioUnitParameterInfo&) = default;
};

struct AudioUnitParameterObservation {
    std::vector<AudioUnitParameterInfo> parameters;  // scope order, then list order, then element order
    std::uint32_t declared_count = 0;
    std::uint32_t bound = kParameterBound;
    std::uint32_t omitted = 0;
};

struct AudioUnitParameterEdit {
    enum class Kind : std::uint8_t { BeginGesture = 0, ValueChange = 1, EndGesture = 2 };
    Kind kind = Kind::ValueChange;
    float value = 0;
    AudioUnitParameterAddress address;
    friend bool operator==(const AudioUnitParameterEdit&, const AudioUnitParameterEdit&) = default;
};

struct AudioUnitPreset {
    std::int32_t number = 0;
    std::optional<std::string> name;
    friend bool operator==(const AudioUnitPreset&, const AudioUnitPreset&) = default;
};

/// None when the unit offers no readable factory-preset list.
using AudioUnitFactoryPresets = std::optional<std::vector<AudioUnitPreset>>;

struct AudioUnitPresetObservation {
    AudioUnitFactoryPresets factory_presets;
    std::optional<AudioUnitPreset> current_preset;
};

struct AudioUnitTime {
    enum class Kind : std::uint8_t { Unknown = 0, Finite = 1, Infinite = 2 };  // as an editor reply carries them
    Kind kind = Kind::Unknown;
    double seconds = 0;  // Finite
    friend bool operator==(const AudioUnitTime&, const AudioUnitTime&) = default;
};

struct AudioUnitEffectCapabilities {
    enum class BypassAccess : std::uint8_t { Unsupported = 0, ReadOnly = 1, Writable = 2 };  // as they travel
    AudioUnitTime latency;
    AudioUnitTime tail_time;
    BypassAccess bypass_access = BypassAccess::Unsupported;
    std::optional<bool> bypassed;
};

/// One scope's parameter ids: the scope has no list, the list could not be read consistently, or the ids.
struct ParameterIds {
    enum class State : std::uint8_t { Absent, Invalid, Listed };
    State state = State::Absent;
    std::vector<AudioUnitParameterID> ids;
};

/// The queue the unit's listener fills; its address is the listener's user data.
struct GestureRecord {
    base::MpmcQueue<AudioUnitParameterEdit> queue{kMaxQueuedEdits};
    platform::AudioUnit unit = nullptr;
    std::atomic<std::uint32_t> dropped{0};  // saturating
};

class AudioUnitGestureRecorder {
  public:
    /// A recorder listening to every parameter the unit lists; none when the list is unreadable or incomplete,
    /// or the listener cannot be made.
    [[nodiscard]] static std::optional<AudioUnitGestureRecorder> create(platform::AudioUnit unit);
    AudioUnitGestureRecorder(AudioUnitGestureRecorder&& other) noexcept;
    AudioUnitGestureRecorder& operator=(AudioUnitGestureRecorder&& other) noexcept;
    ~AudioUnitGestureRecorder();

    /// Pops every queued edit, in order.
    [[nodiscard]] std::vector<AudioUnitParameterEdit> take();
    /// Drains the queue, counting what it held as dropped; the dropped total.
    std::uint32_t discard();
    [[nodiscard]] platform::AUEventListenerRef listener() const { return listener_; }
    [[nodiscard]] GestureRecord* record() const { return record_.get(); }

  private:
    AudioUnitGestureRecorder(std::shared_ptr<GestureRecord> record, platform::AUEventListenerRef listener)
        : record_(std::move(record)), listener_(listener) {}
    std::shared_ptr<GestureRecord> record_;
    platform::AUEventListenerRef listener_ = nullptr;
};

/// The unit's own editor view; on this platform units offer none that the host could load.
struct CocoaView {
    void* view = nullptr;
    bool attached = false;
    [[nodiscard]] static std::optional<CocoaView> create(platform::AudioUnit unit);
};

/// The listener callback of a gesture recorder.
void audio_unit_event_listener(void* user_data, void* object, const platform::AudioUnitEvent* event,
                               std::uint64_t host_time, AudioUnitParameterValue value);

// Building blocks of both controllers, on a unit handle.
[[nodiscard]] std::optional<std::string> cf_string(CFStringRef value);
[[nodiscard]] std::optional<std::string> legacy_parameter_name(const char (&name)[52]);
[[nodiscard]] ParameterIds parameter_ids(platform::AudioUnit unit, AudioUnitScope scope);
[[nodiscard]] std::optional<ParameterTemplate> parameter_template(platform::AudioUnit unit, AudioUnitScope scope,
                                                                  AudioUnitParameterID id);
[[nodiscard]] std::optional<ParameterTemplate> parameter_template_for_address(platform::AudioUnit unit,
                                                                              const AudioUnitParameterAddress& a);
[[nodiscard]] std::optional<AudioUnitParameterObservation> parameters_for_unit(platform::AudioUnit unit);
[[nodiscard]] std::optional<float> parameter_value_for_address(platform::AudioUnit unit,
                                                               const AudioUnitParameterAddress& a);
/// The unit's text for a value, no text, or a failure (none).
[[nodiscard]] std::optional<std::optional<std::string>> format_parameter_for_unit(platform::AudioUnit unit,
                                                                                  const AudioUnitParameterAddress& a,
                                                                                  float value);
[[nodiscard]] AudioUnitFactoryPresets factory_presets(platform::AudioUnit unit);
[[nodiscard]] std::optional<AudioUnitPreset> current_preset(platform::AudioUnit unit);
[[nodiscard]] bool select_factory_preset(platform::AudioUnit unit, std::int32_t number);
[[nodiscard]] bool set_bypass(platform::AudioUnit unit, bool on);
[[nodiscard]] base::Result<controller::ChannelContextDelivery, channel_context::ChannelContextError> set_context_name(
    platform::AudioUnit unit, const std::string& name);
[[nodiscard]] AudioUnitEffectCapabilities effect_capabilities(platform::AudioUnit unit);
/// Sets a value as a user would; listeners hear it, except `recorder`'s.
[[nodiscard]] bool set_parameter_for_unit(platform::AudioUnit unit, const AudioUnitParameterAddress& a, float value,
                                          const std::optional<AudioUnitGestureRecorder>& recorder);
/// Discards the recorder's edits, builds a new one and tells every other listener to reread all parameters.
void refresh_gesture_recorder(platform::AudioUnit unit, std::optional<AudioUnitGestureRecorder>& recorder,
                              std::uint32_t& discarded);
/// The bundle URL and the class names of a unit's view information.
struct CocoaViewInfo {
    CFURLRef bundle = nullptr;
    std::vector<CFStringRef> class_names;
};
[[nodiscard]] std::optional<CocoaViewInfo> cocoa_view_info(std::span<const std::uint8_t> bytes);

/// The editor of a unit that no audio thread uses.
class AudioUnitEditorController {
  public:
    AudioUnitEditorController(AudioUnitInstance instance, AudioUnitComponentId id);
    AudioUnitEditorController(AudioUnitEditorController&&) noexcept = default;
    AudioUnitEditorController& operator=(AudioUnitEditorController&&) = delete;
    ~AudioUnitEditorController();

    [[nodiscard]] bool set_parameter(const AudioUnitParameterAddress& address, float value);
    [[nodiscard]] base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError> export_user_preset(
        std::string_view name);
    [[nodiscard]] base::Result<void, ComponentStateError> import_user_preset(std::span<const std::uint8_t> document);
    [[nodiscard]] AudioUnitPresetObservation preset_observation();
    [[nodiscard]] std::optional<std::vector<AudioUnitParameterEdit>> take_parameter_edits();
    [[nodiscard]] bool select_factory_preset(std::int32_t number);
    [[nodiscard]] base::Result<void, ComponentStateError> restore_component_state(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool reset();

    [[nodiscard]] AudioUnitInstance& instance() { return *instance_; }
    [[nodiscard]] platform::AudioUnit unit() const { return instance_->unit(); }
    [[nodiscard]] bool has_recorder() const { return recorder_.has_value(); }
    [[nodiscard]] std::uint32_t discarded_edits() const { return discarded_; }

  private:
    std::optional<AudioUnitInstance> instance_;
    std::optional<CocoaView> view_;
    std::optional<AudioUnitGestureRecorder> recorder_;
    AudioUnitComponentId id_;
    std::uint32_t discarded_ = 0;
};

/// The editor of a unit whose chunks run on the audio thread of the same process.
class AudioUnitRealtimeEditorController {
  public:
    AudioUnitRealtimeEditorController(platform::AudioUnit unit, AudioUnitComponentId id,
                                      std::shared_ptr<AudioUnitControlGate> gate,
                                      std::shared_ptr<AudioUnitAutomationNotifications> notifications);
    AudioUnitRealtimeEditorController(AudioUnitRealtimeEditorController&&) noexcept = default;
    AudioUnitRealtimeEditorController& operator=(AudioUnitRealtimeEditorController&&) = delete;
    ~AudioUnitRealtimeEditorController();

    [[nodiscard]] std::optional<AudioUnitParameterObservation> parameters();
    [[nodiscard]] bool set_bypass(bool on);
    [[nodiscard]] bool set_parameter(const AudioUnitParameterAddress& address, float value);
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, AudioUnitInstanceError> component_state();
    [[nodiscard]] std::optional<float> parameter_value(const AudioUnitParameterAddress& address);
    [[nodiscard]] std::optional<std::optional<std::string>> format_parameter(const AudioUnitParameterAddress& address,
                                                                             float value);
    [[nodiscard]] base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError> export_user_preset(
        std::string_view name);
    [[nodiscard]] base::Result<void, ComponentStateError> import_user_preset(std::span<const std::uint8_t> document);
    [[nodiscard]] AudioUnitPresetObservation preset_observation();
    [[nodiscard]] AudioUnitEffectCapabilities effect_capabilities();
    [[nodiscard]] base::Result<controller::ChannelContextDelivery, channel_context::ChannelContextError>
    set_channel_context(const channel_context::ChannelContext& context);
    [[nodiscard]] std::optional<std::vector<AudioUnitParameterEdit>> take_parameter_edits();
    [[nodiscard]] bool select_factory_preset(std::int32_t number);
    [[nodiscard]] base::Result<void, ComponentStateError> restore_component_state(std::span<const std::uint8_t> bytes);
    /// Tells the unit's other listeners of the parameters the audio thread changed.
    void sync_automation_notifications();
    [[nodiscard]] bool reset();
    [[nodiscard]] bool has_view();
    /// The engine, back from the audio side once it has stopped.
    void return_engine(AudioUnitRealtimeEngine engine) { engine_.emplace(std::move(engine)); }
    /// "shutdown arrived before the Audio Unit engine stopped", "the stopped Audio Unit refused teardown".
    [[nodiscard]] base::Result<void, std::string> finish() &&;

    [[nodiscard]] bool has_recorder() const { return recorder_.has_value(); }
    [[nodiscard]] std::uint32_t discarded_edits() const { return discarded_; }
    [[nodiscard]] const std::shared_ptr<AudioUnitControlGate>& gate() const { return gate_; }

  private:
    /// Runs `f` with the gate taken, after the automation sync.
    template <class F>
    decltype(auto) gated(F&& f);

    platform::AudioUnit unit_;
    std::optional<AudioUnitRealtimeEngine> engine_;
    std::optional<CocoaView> view_;
    std::shared_ptr<AudioUnitControlGate> gate_;
    std::shared_ptr<AudioUnitAutomationNotifications> notifications_;
    std::optional<AudioUnitGestureRecorder> recorder_;
    AudioUnitComponentId id_;
    std::uint32_t discarded_ = 0;
};

}  // namespace kavlo::audio_unit
