// Which output to open: the devices and the configurations they offer (for the audio settings), the user's saved
// choice (or the system default) resolved into a concrete device, rate, width and buffering, and the same choice
// checked again right before a stream opens. `AudioBackendError` is the error of the whole output backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/audio/output.h"

namespace quova_audio::backend {

struct DefaultBuffer {
    friend bool operator==(const DefaultBuffer&, const DefaultBuffer&) = default;
};
struct FixedBuffer {
    std::uint32_t frames = 0;
    friend bool operator==(const FixedBuffer&, const FixedBuffer&) = default;
};
/// Let the device choose, or exactly this many frames per callback.
using OutputBufferRequest = std::variant<DefaultBuffer, FixedBuffer>;
/// "Default", or "Fixed(256)".
[[nodiscard]] std::string debug_text(const OutputBufferRequest& request);

struct AutomaticOutput {
    friend bool operator==(const AutomaticOutput&, const AutomaticOutput&) = default;
};
struct ExplicitOutput {
    std::string device_id;  // the device identifier's text form
    OutputBufferRequest buffer = DefaultBuffer{};
    std::uint32_t sample_rate = 48'000;
    std::uint16_t channels = 2;
    friend bool operator==(const ExplicitOutput&, const ExplicitOutput&) = default;
};
using OutputSelection = std::variant<AutomaticOutput, ExplicitOutput>;

struct OutputConfigRange {
    std::optional<platform_audio::BufferSizeRange> buffer_size;  // none: not reported
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const OutputConfigRange&, const OutputConfigRange&) = default;
};

struct OutputDeviceDescriptor {
    std::string id;
    std::string name;
    std::vector<OutputConfigRange> configs;  // 32-bit float ranges only, in the device's order
    friend bool operator==(const OutputDeviceDescriptor&, const OutputDeviceDescriptor&) = default;
};

/// Equal when all five fields are: a change of any counts as an output change.
struct NegotiatedOutputConfig {
    std::string device_id;
    std::string device_name;
    OutputBufferRequest buffer = DefaultBuffer{};
    std::uint32_t sample_rate = 48'000;
    std::uint16_t channels = 2;
    friend bool operator==(const NegotiatedOutputConfig&, const NegotiatedOutputConfig&) = default;
};

struct ResolvedOutput {
    NegotiatedOutputConfig config;
    platform_audio::StreamConfig stream;
    std::shared_ptr<platform_audio::OutputDevice> device;
};

struct AudioBackendError {
    enum class Kind : std::uint8_t {
        NoDefaultOutputDevice,
        UnsupportedSampleFormat,
        ConfigurationNotOffered,
        GeometryChanged,
        Backend,
        RealtimeVoice,
        DeviceUnavailable,
    };
    Kind kind = Kind::Backend;
    std::string text;  // the layer's error, the voice's message, the device identifier
    platform_audio::SampleFormat format = platform_audio::SampleFormat::F32;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    OutputBufferRequest buffer = DefaultBuffer{};
    std::uint32_t prepared_rate = 0, current_rate = 0;
    std::uint16_t prepared_channels = 0, current_channels = 0;

    [[nodiscard]] static AudioBackendError backend(const platform_audio::AudioError& error);
    [[nodiscard]] std::string message() const;
};

/// The devices that play, in the host's order; a device that cannot describe itself is left out.
[[nodiscard]] base::Result<std::vector<OutputDeviceDescriptor>, AudioBackendError> enumerate_output_devices();
[[nodiscard]] base::Result<OutputDeviceDescriptor, AudioBackendError> describe_output_device(
    const platform_audio::OutputDevice& device);
/// Nothing for the automatic choice; else the configuration the explicit one yields among `devices`.
[[nodiscard]] base::Result<std::optional<NegotiatedOutputConfig>, AudioBackendError> resolve_output_selection(
    std::span<const OutputDeviceDescriptor> devices, const OutputSelection& selection);
[[nodiscard]] base::Result<ResolvedOutput, AudioBackendError> resolve_output_for_open(const OutputSelection& selection);
[[nodiscard]] base::Result<NegotiatedOutputConfig, AudioBackendError> resolve_current_output_config(
    const OutputSelection& selection);

struct ConfigWithDeviceRate {
    NegotiatedOutputConfig config;
    std::optional<std::uint32_t> device_rate;  // the device's current default rate
};
[[nodiscard]] base::Result<ConfigWithDeviceRate, AudioBackendError> resolve_output_with_device_rate(
    const OutputSelection& selection);
/// Resolves again and refuses a changed rate or width (`GeometryChanged`).
[[nodiscard]] base::Result<ResolvedOutput, AudioBackendError> revalidate_output_before_stream(
    const OutputSelection& selection, const NegotiatedOutputConfig& prepared);

}  // namespace quova_audio::backend
