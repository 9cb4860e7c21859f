// One instantiated Audio Unit, configured for planar 32-bit float audio at a fixed rate and largest block and
// driven block by block from one thread. Opening resolves the chosen component to exactly one installed unit,
// negotiates its buses and installs the callbacks that feed its input, schedule its parameter events and capture
// the MIDI it emits; blocks stage input, deliver MIDI, render every output bus and advance the sample position.
// The unit's state is its class-information dictionary, read and written as a property list. Nothing is
// allocated while a block is processed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/audio_unit/errors.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"
#include "kavlo/emitted.h"
#include "kavlo/midi.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/prepared.h"

namespace kavlo::audio_unit {

using RawAudioUnitParameterEvent = AudioUnitParameterEvent;

/// The seven counters of the last render, in the emitted-event buffer's order: the buffer's and the MIDI
/// callback's own added, and the callback's re-entries counted as invalid.
using EmittedEventStats = std::array<std::uint64_t, emitted::kCounterCount>;

/// The most channels a bus, and all buses of one direction, may have; and the most input buses.
inline constexpr std::uint32_t kMaxBusChannels = 256;
inline constexpr std::uint32_t kMaxInputBuses = 64;
/// The most MIDI packets one callback delivers.
inline constexpr std::uint32_t kMaxPacketsPerCallback = 4096;

struct InputRenderContext {
    prepared::BusStorage<float> storage;
    std::uint32_t bus = 0;
    std::uint32_t capacity = 0;
    std::uint32_t staged_frames = 0;
    double staged_start = 0.0;
    bool absent = false;
};

struct InputBus {
    routing::AudioBusInfo info;
    std::unique_ptr<InputRenderContext> context;
};

struct OutputBus {
    prepared::BusStorage<float> storage;
    std::unique_ptr<std::uint8_t[]> list_bytes;  // an AudioBufferList with room for 256 buffers
    [[nodiscard]] AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(list_bytes.get()); }
};

struct ParameterNotifyContext {
    platform::AudioUnit unit = nullptr;
    const RawAudioUnitParameterEvent* events = nullptr;
    std::uint32_t count = 0;
};

struct MidiOutputCallbackContext {
    emitted::EmittedEventBuffer buffer;
    std::array<std::uint64_t, emitted::kCounterCount> counters{};  // the callback's own
    std::uint64_t start = 0;
    std::uint32_t frames = 0;
    std::uint32_t outputs = 0;
    bool armed = false;
    std::atomic<std::uint64_t> reentries{0};
    std::atomic<std::uint8_t> busy{0};

    explicit MidiOutputCallbackContext(std::size_t capacity) : buffer(capacity) {}
};

class AudioUnitInstance {
  public:
    /// Opens and configures the unit; `emitted_event_capacity` 0 captures none of the MIDI it emits.
    [[nodiscard]] static base::Result<AudioUnitInstance, AudioUnitInstanceError> open_with_emitted_event_capacity(
        const AudioUnitComponent& component, std::uint64_t max_frames, bool offline,
        std::optional<std::span<const std::uint8_t>> state, std::size_t emitted_event_capacity, double sample_rate);

    AudioUnitInstance(AudioUnitInstance&& other) noexcept;
    AudioUnitInstance& operator=(AudioUnitInstance&&) = delete;
    /// Tears the unit down, ignoring failures.
    ~AudioUnitInstance();

    /// Copies `frames` samples of every input channel (all buses in order); a clear bit of `presence` marks a
    /// bus absent for the block, which the unit hears as a silence hint.
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> stage_flat_input(
        std::uint32_t frames, std::span<const std::span<const float>> channels, std::uint64_t presence);
    /// Renders every output bus with the block's parameter events.
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> render(std::uint32_t frames,
                                                                    std::span<const RawAudioUnitParameterEvent> events);
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> process_block_with_flat_input_and_parameters(
        std::uint32_t frames, std::span<const std::span<const float>> channels, std::uint64_t presence,
        std::span<const midi::BlockEvent> events, std::span<const RawAudioUnitParameterEvent> parameters);
    /// Each target takes the next output channel (all buses in order), zero-filled beyond what it holds.
    void copy_output(std::span<const std::span<float>> targets, std::uint32_t frames) const;
    /// Silent outputs and a moved position, without calling the unit.
    void advance_silently(std::uint32_t frames);
    /// Zeros every output storage channel.
    void silence_outputs();

    [[nodiscard]] EmittedEventStats emitted_event_stats() const;
    /// Runs `f` on the events the unit emitted during the last render.
    void with_emitted_event_buffer(const std::function<void(const emitted::EmittedEventBuffer&)>& f) const {
        f(midi_context_->buffer);
    }
    [[nodiscard]] const emitted::EmittedEventBuffer& emitted_events() const { return midi_context_->buffer; }

    /// Tears the unit down: the first failing step, if any.
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> finish() &&;

    [[nodiscard]] std::vector<routing::AudioBusInfo> input_buses() const;
    [[nodiscard]] const std::vector<routing::AudioBusInfo>& output_bus_infos() const { return output_bus_infos_; }
    [[nodiscard]] const std::vector<std::string>& midi_output_names() const { return midi_output_names_; }
    [[nodiscard]] platform::AudioUnit unit() const { return unit_; }
    [[nodiscard]] bool accepts_midi() const { return accepts_midi_; }
    [[nodiscard]] bool midi_output_callback_supported() const { return midi_output_callback_supported_; }
    [[nodiscard]] bool midi_event_list_output_available() const { return midi_event_list_output_available_; }
    [[nodiscard]] bool midi_output_callback_installed() const { return midi_output_callback_installed_; }
    [[nodiscard]] std::uint32_t latency_frames() const { return latency_frames_; }
    [[nodiscard]] std::uint32_t tail_frames() const { return tail_frames_; }
    [[nodiscard]] std::uint32_t max_frames() const { return max_frames_; }
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] const std::vector<OutputBus>& output_buses() const { return output_buses_; }

  private:
    AudioUnitInstance(platform::AudioUnit unit, std::uint32_t max_frames, std::size_t emitted_capacity,
                      bool accepts_midi);
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> configure(
        bool offline, std::optional<std::span<const std::uint8_t>> state, std::size_t emitted_capacity,
        double sample_rate);
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> configure_midi_output_callback(std::size_t capacity);
    void reset_capture(std::uint32_t frames);
    /// Every teardown step, whatever failed before; the first failure.
    std::optional<AudioUnitInstanceError> teardown();

    platform::AudioUnit unit_ = nullptr;
    std::vector<InputBus> input_buses_;
    std::vector<routing::AudioBusInfo> output_bus_infos_;
    std::vector<OutputBus> output_buses_;
    std::vector<std::string> midi_output_names_;
    std::unique_ptr<ParameterNotifyContext> notify_context_;
    std::unique_ptr<MidiOutputCallbackContext> midi_context_;
    std::uint32_t max_frames_ = 1;
    std::uint64_t position_ = 0;
    std::uint32_t latency_frames_ = 0;
    std::uint32_t tail_frames_ = 0;
    std::uint32_t total_input_channels_ = 0;
    OSStatus render_notify_status_ = 0;
    bool render_notify_installed_ = false;
    bool initialized_ = false;
    bool accepts_midi_ = false;
    bool midi_output_callback_supported_ = false;
    bool midi_event_list_output_available_ = false;
    bool midi_output_callback_installed_ = false;
};

/// A 32-bit property of a unit.
[[nodiscard]] base::Result<std::uint32_t, AudioUnitInstanceError> get_property_u32(platform::AudioUnit unit,
                                                                                   AudioUnitPropertyID id,
                                                                                   AudioUnitScope scope,
                                                                                   AudioUnitElement element);
/// A global time property in seconds, as whole frames; 0 when it cannot be read or is not a finite positive time.
[[nodiscard]] std::uint32_t seconds_property_frames(platform::AudioUnit unit, AudioUnitPropertyID id,
                                                    double sample_rate);
[[nodiscard]] base::Result<void, AudioUnitInstanceError> set_and_verify_planar_format(platform::AudioUnit unit,
                                                                                      AudioUnitScope scope,
                                                                                      AudioUnitElement element,
                                                                                      std::uint32_t channels,
                                                                                      double sample_rate);
/// The class information as a binary property list.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, AudioUnitInstanceError> component_state_for_unit(
    platform::AudioUnit unit);
[[nodiscard]] base::Result<void, AudioUnitInstanceError> set_component_state(platform::AudioUnit unit,
                                                                             std::span<const std::uint8_t> bytes);
/// Applies a state, putting the one captured beforehand back when the unit refuses it.
[[nodiscard]] base::Result<void, ComponentStateError> restore_component_state_for_unit(
    platform::AudioUnit unit, std::span<const std::uint8_t> bytes);
/// Delivers one MIDI message at a frame offset of a block of `frames`.
[[nodiscard]] base::Result<void, AudioUnitInstanceError> send_midi(platform::AudioUnit unit,
                                                                   const midi::MidiMessage& message,
                                                                   std::uint32_t offset, std::uint32_t frames,
                                                                   std::size_t index);

/// The callbacks registered with a unit.
OSStatus render_input_callback(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                               std::uint32_t bus, std::uint32_t frames, AudioBufferList* data);
OSStatus parameter_render_notify(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                                 std::uint32_t bus, std::uint32_t frames, AudioBufferList* data);
OSStatus midi_output_callback(void* context, const AudioTimeStamp* stamp, std::uint32_t output,
                              const MIDIPacketList* packets);

}  // namespace kavlo::audio_unit
