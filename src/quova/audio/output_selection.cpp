/*
 * Turns an output selection into a concrete device and stream configuration, or into an
 * AudioBackendError that says why not. resolve_output_for_open is the centre: it asks the host
 * afresh and takes the automatic or the explicit path, and the functions after it build on its
 * result. resolve_output_selection instead checks a selection against descriptors already
 * gathered. Both explicit paths share select_on, so they accept the same configurations. Only
 * 32-bit float output gets through either path.
 */
#include "quova/audio/output_selection.h"

#include <fmt/format.h>

#include "base/overloaded.h"

namespace quova_audio::backend {

namespace {

using platform_audio::SampleFormat;

AudioBackendError error_of(AudioBackendError::Kind kind) {
    AudioBackendError error;
    error.kind = kind;
    return error;
}

// The text is the identifier as the selection holds it, which message() puts into its sentence.
AudioBackendError device_unavailable(const std::string& id) {
    AudioBackendError error = error_of(AudioBackendError::Kind::DeviceUnavailable);
    error.text = id;
    return error;
}

std::optional<std::uint32_t> fixed_frames(const OutputBufferRequest& buffer) {
    if (const auto* fixed = std::get_if<FixedBuffer>(&buffer)) {
        return fixed->frames;
    }
    return std::nullopt;
}

// A default buffer becomes an empty frame count, which leaves the size open in the stream
// configuration.
platform_audio::StreamConfig stream_of(const NegotiatedOutputConfig& config) {
    return {config.channels, config.sample_rate, fixed_frames(config.buffer)};
}

// Channels must be equal, and the rate must lie within the range, both ends included. A stereo
// range of 44100 to 96000 Hz accepts a request for 2 channels at 48000 Hz.
bool range_matches(const OutputConfigRange& range, const ExplicitOutput& request) {
    if (range.channels != request.channels || range.min_sample_rate > request.sample_rate ||
        request.sample_rate > range.max_sample_rate) {
        return false;
    }
    // A fixed size needs a reported buffer range that contains it: with 64 to 1024 frames, 256
    // passes and 2048 fails. If the device reported no range, a fixed request is refused, while a
    // default one still matches.
    if (auto frames = fixed_frames(request.buffer)) {
        return range.buffer_size && range.buffer_size->min_frames <= *frames &&
               *frames <= range.buffer_size->max_frames;
    }
    return true;
}

base::Result<NegotiatedOutputConfig, AudioBackendError> select_on(const OutputDeviceDescriptor& device,
                                                                  const ExplicitOutput& request) {
    // Ranges only answer yes or no, so the first match is as good as a later one: the result takes
    // its rate, width and buffering from the request.
    for (const OutputConfigRange& range : device.configs) {
        if (range_matches(range, request)) {
            return NegotiatedOutputConfig{request.device_id, device.name, request.buffer, request.sample_rate,
                                          request.channels};
        }
    }
    // The error carries the whole request, because message() names the device, channels, rate and
    // buffering.
    AudioBackendError error = error_of(AudioBackendError::Kind::ConfigurationNotOffered);
    error.text = request.device_id;
    error.channels = request.channels;
    error.sample_rate = request.sample_rate;
    error.buffer = request.buffer;
    return base::fail(error);
}

// Takes the default device's own default configuration as it is.
base::Result<ResolvedOutput, AudioBackendError> resolve_automatic(platform_audio::AudioHost& host) {
    std::shared_ptr<platform_audio::OutputDevice> device = host.default_output_device();
    if (!device) {
        return base::fail(error_of(AudioBackendError::Kind::NoDefaultOutputDevice));
    }
    auto config = device->default_output_config();
    if (!config) {
        return base::fail(AudioBackendError::backend(config.error()));
    }
    // No other configuration of the device is tried: if its default is not 32-bit float, automatic
    // output fails here.
    if (config->sample_format != SampleFormat::F32) {
        AudioBackendError error = error_of(AudioBackendError::Kind::UnsupportedSampleFormat);
        error.format = config->sample_format;
        return base::fail(error);
    }
    auto id = device->id();
    if (!id) {
        return base::fail(AudioBackendError::backend(id.error()));
    }
    auto name = device->name();
    if (!name) {
        return base::fail(AudioBackendError::backend(name.error()));
    }
    NegotiatedOutputConfig negotiated{platform_audio::format_device_id(*id), *name, DefaultBuffer{},
                                      config->sample_rate, config->channels};
    return ResolvedOutput{negotiated, stream_of(negotiated), std::move(device)};
}

base::Result<ResolvedOutput, AudioBackendError> resolve_explicit(platform_audio::AudioHost& host,
                                                                 const ExplicitOutput& request) {
    // An identifier that can't be parsed is reported just like a device that is gone, so a caller
    // handles one kind of error for both.
    auto id = platform_audio::parse_device_id(request.device_id);
    if (!id) {
        return base::fail(device_unavailable(request.device_id));
    }
    std::shared_ptr<platform_audio::OutputDevice> device = host.device_by_id(*id);
    if (!device) {
        return base::fail(device_unavailable(request.device_id));
    }
    // The descriptor holds float ranges only, so a device that offers the requested rate in
    // another format alone ends in ConfigurationNotOffered.
    OutputDeviceDescriptor descriptor = TRY(describe_output_device(*device));
    NegotiatedOutputConfig negotiated = TRY(select_on(descriptor, request));
    return ResolvedOutput{negotiated, stream_of(negotiated), std::move(device)};
}

}  // namespace

std::string debug_text(const OutputBufferRequest& request) {
    return std::visit(base::overloaded{
                          [](const DefaultBuffer&) { return std::string("Default"); },
                          [](const FixedBuffer& fixed) { return fmt::format("Fixed({})", fixed.frames); },
                      },
                      request);
}

AudioBackendError AudioBackendError::backend(const platform_audio::AudioError& error) {
    AudioBackendError wrapped = error_of(Kind::Backend);
    wrapped.text = error.message();
    return wrapped;
}

// Which fields hold meaningful values depends on the kind; each case reads only those that belong
// to it. A new kind needs its own case here, and whoever creates the error must fill the fields
// that case reads.
std::string AudioBackendError::message() const {
    switch (kind) {
        case Kind::NoDefaultOutputDevice:
            return "no default output audio device is available";
        case Kind::UnsupportedSampleFormat:
            return fmt::format("unsupported output sample format: {}", platform_audio::short_name(format));
        case Kind::ConfigurationNotOffered:
            return fmt::format("output device `{}` does not offer {} channels at {} Hz with {} buffering", text,
                               channels, sample_rate, debug_text(buffer));
        case Kind::GeometryChanged:
            return fmt::format(
                "output geometry changed while audio was being prepared ({} Hz/{} ch to {} Hz/{} ch); retry the "
                "audio build",
                prepared_rate, prepared_channels, current_rate, current_channels);
        case Kind::Backend:
            return fmt::format("audio backend error: {}", text);
        case Kind::RealtimeVoice:
            return fmt::format("realtime voice error: {}", text);
        case Kind::DeviceUnavailable:
            return fmt::format("output device `{}` is unavailable", text);
    }
    // Reached only if kind holds a value outside the enumerators.
    return "audio backend error";
}

// Identifier, name and configurations must all be readable; the first failure ends the call with
// the host's message.
base::Result<OutputDeviceDescriptor, AudioBackendError> describe_output_device(
    const platform_audio::OutputDevice& device) {
    auto id = device.id();
    if (!id) {
        return base::fail(AudioBackendError::backend(id.error()));
    }
    auto name = device.name();
    if (!name) {
        return base::fail(AudioBackendError::backend(name.error()));
    }
    auto configs = device.supported_output_configs();
    if (!configs) {
        return base::fail(AudioBackendError::backend(configs.error()));
    }
    OutputDeviceDescriptor descriptor{platform_audio::format_device_id(*id), *name, {}};
    for (const platform_audio::SupportedOutputConfig& config : *configs) {
        // Other formats are dropped, so the list may come out empty without that being an error.
        if (config.sample_format == SampleFormat::F32) {
            descriptor.configs.push_back(
                {config.buffer_size, config.min_sample_rate, config.max_sample_rate, config.channels});
        }
    }
    return descriptor;
}

// Failing to list the devices fails the call, but a single device that can't be described only
// drops out, so one faulty device does not hide the others.
base::Result<std::vector<OutputDeviceDescriptor>, AudioBackendError> enumerate_output_devices() {
    auto devices = platform_audio::default_host()->devices();
    if (!devices) {
        return base::fail(AudioBackendError::backend(devices.error()));
    }
    std::vector<OutputDeviceDescriptor> described;
    for (const auto& device : *devices) {
        if (!device->supports_output()) {
            continue;
        }
        if (auto descriptor = describe_output_device(*device)) {
            described.push_back(std::move(*descriptor));
        }
    }
    return described;
}

// Works purely on the descriptors passed in, without asking the host, so the answer is only as
// current as that list.
base::Result<std::optional<NegotiatedOutputConfig>, AudioBackendError> resolve_output_selection(
    std::span<const OutputDeviceDescriptor> devices, const OutputSelection& selection) {
    const auto* request = std::get_if<ExplicitOutput>(&selection);
    if (request == nullptr) {
        return std::optional<NegotiatedOutputConfig>();
    }
    // Identifiers are compared as text, so the saved form must equal the descriptor's exactly.
    auto device = std::ranges::find(devices, request->device_id, &OutputDeviceDescriptor::id);
    if (device == devices.end()) {
        return base::fail(device_unavailable(request->device_id));
    }
    return std::optional<NegotiatedOutputConfig>(TRY(select_on(*device, *request)));
}

base::Result<ResolvedOutput, AudioBackendError> resolve_output_for_open(const OutputSelection& selection) {
    std::shared_ptr<platform_audio::AudioHost> host = platform_audio::default_host();
    if (const auto* request = std::get_if<ExplicitOutput>(&selection)) {
        return resolve_explicit(*host, *request);
    }
    return resolve_automatic(*host);
}

base::Result<NegotiatedOutputConfig, AudioBackendError> resolve_current_output_config(
    const OutputSelection& selection) {
    return TRY(resolve_output_for_open(selection)).config;
}

base::Result<ConfigWithDeviceRate, AudioBackendError> resolve_output_with_device_rate(
    const OutputSelection& selection) {
    ResolvedOutput resolved = TRY(resolve_output_for_open(selection));
    ConfigWithDeviceRate result{resolved.config, std::nullopt};
    // The rate is extra information: if the device can't report it, the field stays empty and the
    // call still succeeds. An explicit choice of 96000 Hz on a device that defaults to 48000 Hz
    // returns both numbers.
    if (auto config = resolved.device->default_output_config()) {
        result.device_rate = config->sample_rate;
    }
    return result;
}

base::Result<ResolvedOutput, AudioBackendError> revalidate_output_before_stream(
    const OutputSelection& selection, const NegotiatedOutputConfig& prepared) {
    // A device that has vanished since the preparation fails here with its own error, before any
    // comparison.
    ResolvedOutput fresh = TRY(resolve_output_for_open(selection));
    // Only rate and channels are compared. Under automatic output the default device may have
    // changed, and it is accepted if both still agree; the caller must therefore open the fresh
    // result and not the prepared one. Audio prepared at 48000 Hz is refused if the output now
    // runs at 44100 Hz.
    if (fresh.config.sample_rate == prepared.sample_rate && fresh.config.channels == prepared.channels) {
        return fresh;
    }
    AudioBackendError error = error_of(AudioBackendError::Kind::GeometryChanged);
    error.prepared_rate = prepared.sample_rate;
    error.current_rate = fresh.config.sample_rate;
    error.prepared_channels = prepared.channels;
    error.current_channels = fresh.config.channels;
    return base::fail(error);
}

}  // namespace quova_audio::backend
