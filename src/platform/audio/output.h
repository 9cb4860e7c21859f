// The audio output layer: a host with output devices, each with an identifier whose text form parses back, a
// name, a default configuration and the configurations it offers, and 32-bit float output streams whose render
// callback is called serially on one real-time thread with one interleaved buffer per device cycle, and whose
// error callback tells a lost device from an invalidated configuration and from a mere underrun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform_audio {

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16 };

/// "I16", "F32", "DsdU8" and so on.
[[nodiscard]] std::string_view short_name(SampleFormat format);

struct AudioError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
    friend bool operator==(const AudioError&, const AudioError&) = default;
};

struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
    friend bool operator==(const BufferSizeRange&, const BufferSizeRange&) = default;
};

/// One range of output configurations a device offers.
struct SupportedOutputConfig {
    std::uint16_t channels = 2;
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size;  // none: the device does not say
    SampleFormat sample_format = SampleFormat::F32;
    friend bool operator==(const SupportedOutputConfig&, const SupportedOutputConfig&) = default;
};

struct DefaultOutputConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48'000;
    SampleFormat sample_format = SampleFormat::F32;
    friend bool operator==(const DefaultOutputConfig&, const DefaultOutputConfig&) = default;
};

/// What a stream is opened with: 32-bit float samples always.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48'000;
    std::optional<std::uint32_t> buffer_frames;  // none: the device chooses
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

enum class StreamErrorKind : std::uint8_t {
    DeviceNotAvailable,
    HostUnavailable,
    StreamInvalidated,  // the configuration is no longer valid; the stream must be rebuilt
    BufferXrun,         // an underrun or overrun
    Other,              // a route change to another device and the like
};

struct StreamError {
    StreamErrorKind kind = StreamErrorKind::Other;
    std::string text;
};

/// Called on the real-time thread with the interleaved buffer of one device cycle, to be filled whole.
using DataCallback = std::function<void(std::span<float> interleaved)>;
/// Called on the layer's own thread.
using ErrorCallback = std::function<void(const StreamError&)>;

/// A stream stops calling back when dropped.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    /// Starts the device running (or keeps it running).
    virtual base::Result<void, AudioError> play() = 0;
    /// Frames per callback of the running stream, when the layer can tell.
    [[nodiscard]] virtual std::optional<std::uint32_t> buffer_frames() const = 0;
};

/// A device's identity; its text form parses back to the same device.
struct DeviceId {
    std::string host;  // the layer that owns it
    std::string name;  // empty: the host's default output
    friend bool operator==(const DeviceId&, const DeviceId&) = default;
};
[[nodiscard]] std::string format_device_id(const DeviceId& id);
/// "HOST:NAME" or "HOST:" for the default; nothing for other text.
[[nodiscard]] std::optional<DeviceId> parse_device_id(std::string_view text);

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    [[nodiscard]] virtual base::Result<DeviceId, AudioError> id() const = 0;
    [[nodiscard]] virtual base::Result<std::string, AudioError> name() const = 0;
    [[nodiscard]] virtual bool supports_output() const = 0;
    [[nodiscard]] virtual base::Result<std::vector<SupportedOutputConfig>, AudioError> supported_output_configs()
        const = 0;
    [[nodiscard]] virtual base::Result<DefaultOutputConfig, AudioError> default_output_config() const = 0;
    /// Opens a stream, not yet started.
    [[nodiscard]] virtual base::Result<std::unique_ptr<OutputStream>, AudioError> build_output_stream(
        const StreamConfig& config, DataCallback data, ErrorCallback error) = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    [[nodiscard]] virtual base::Result<std::vector<std::shared_ptr<OutputDevice>>, AudioError> devices() = 0;
    [[nodiscard]] virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
    [[nodiscard]] virtual std::shared_ptr<OutputDevice> device_by_id(const DeviceId& id) = 0;
};

/// The process's host: SDL's audio unless another was installed.
[[nodiscard]] std::shared_ptr<AudioHost> default_host();
/// Puts another host in place of the default (a hand-stepped one in tests) and returns the one it replaced.
std::shared_ptr<AudioHost> install_default_host(std::shared_ptr<AudioHost> host);

/// The host over SDL2's audio. Its drivers report no ranges, so it offers fixed ones (mono and stereo and the
/// device's own width, 8 to 192 kHz, 64 to 8192 frames), and 48 kHz stereo where a device tells nothing.
[[nodiscard]] std::shared_ptr<AudioHost> sdl_host();

}  // namespace platform_audio
