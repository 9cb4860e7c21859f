/*
 * Imitates an audio driver that advances only when told to. Opening a stream builds a StreamState
 * shared by the device and the returned handle; the handle's play() and destructor set flags in
 * it, and step() checks them under the same mutex before it calls the data callback. A closed
 * stream's state stays with the device until another stream replaces it, so has_stream() and
 * step() test `open` as well as the pointer.
 */
#include "platform/audio/manual_output.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform_audio {

namespace {

constexpr const char* kManualHost = "manual";

}  // namespace

// Everything below `lock` is guarded by it: the stepping thread holds it for a whole cycle, as a driver holds its
// device lock around the callback, so a stream is closed, replaced, started or stalled only between two cycles.
struct ManualOutputDevice::StreamState {
    std::shared_ptr<std::mutex> lock;  // the device's, which may go before the stream's handle
    StreamConfig config;
    DataCallback data;
    ErrorCallback error;
    std::vector<float> buffer;
    bool started = false;
    bool stalled = false;
    // Set by step() when a started stream misses a cycle; set_stalled() turns it into one report,
    // however many cycles were missed.
    bool missed_while_stalled = false;
    bool unplugged = false;
    bool open = true;
};

/// The handle a backend owns; dropping it closes the stream, waiting for a cycle in progress.
class ManualStream : public OutputStream {
  public:
    explicit ManualStream(std::shared_ptr<ManualOutputDevice::StreamState> state) : state_(std::move(state)) {}
    ~ManualStream() override {
        // The guard unlocks before the member state_ is destroyed, so a mutex last owned through
        // this handle is not freed while locked.
        std::lock_guard hold(*state_->lock);
        state_->open = false;
    }

    base::Result<void, AudioError> play() override {
        std::lock_guard hold(*state_->lock);
        if (state_->unplugged) {
            return base::fail(AudioError{"the output device was unplugged"});
        }
        // Marks this handle's own state. If a later stream has replaced it on the device, play()
        // still succeeds but step() no longer looks here.
        state_->started = true;
        return {};
    }
    std::optional<std::uint32_t> buffer_frames() const override {
        // Fixed when the stream was opened.
        return static_cast<std::uint32_t>(state_->buffer.size() / std::max<std::uint16_t>(state_->config.channels, 1));
    }

  private:
    std::shared_ptr<ManualOutputDevice::StreamState> state_;
};

ManualAudioHost::ManualAudioHost(std::vector<ManualDeviceSpec> devices) {
    for (ManualDeviceSpec& spec : devices) {
        devices_.push_back(std::make_shared<ManualOutputDevice>(std::move(spec)));
    }
}

base::Result<std::vector<std::shared_ptr<OutputDevice>>, AudioError> ManualAudioHost::devices() {
    if (listing_fails_) {
        return base::fail(AudioError{"the device list is unavailable"});
    }
    return std::vector<std::shared_ptr<OutputDevice>>(devices_.begin(), devices_.end());
}

std::shared_ptr<OutputDevice> ManualAudioHost::default_output_device() {
    return devices_.empty() ? nullptr : devices_.front();
}

std::shared_ptr<OutputDevice> ManualAudioHost::device_by_id(const DeviceId& id) {
    for (const auto& device : devices_) {
        // The identifier is available even from a device that fails to describe itself, so such a
        // device can still be found. Among equal names the earliest wins.
        if (auto own = device->id(); own && *own == id) {
            return device;
        }
    }
    return nullptr;
}

std::shared_ptr<ManualOutputDevice> ManualAudioHost::device(std::size_t index) {
    return index < devices_.size() ? devices_[index] : nullptr;
}

void ManualAudioHost::set_default_config(std::size_t index, DefaultOutputConfig config) {
    if (index < devices_.size()) {
        devices_[index]->set_default_config(config);
    }
}

ManualOutputDevice::ManualOutputDevice(ManualDeviceSpec spec)
    : spec_(std::move(spec)), lock_(std::make_shared<std::mutex>()) {}

base::Result<DeviceId, AudioError> ManualOutputDevice::id() const {
    return DeviceId{kManualHost, spec_.name};
}

base::Result<std::string, AudioError> ManualOutputDevice::name() const {
    if (spec_.fails_description) {
        return base::fail(AudioError{"the device does not describe itself"});
    }
    return spec_.name;
}

base::Result<std::vector<SupportedOutputConfig>, AudioError> ManualOutputDevice::supported_output_configs() const {
    if (spec_.fails_description) {
        return base::fail(AudioError{"the device does not describe itself"});
    }
    return spec_.configs;
}

base::Result<DefaultOutputConfig, AudioError> ManualOutputDevice::default_output_config() const {
    if (spec_.fails_description || spec_.fails_default_config) {
        return base::fail(AudioError{"the device has no default configuration"});
    }
    return spec_.default_config;
}

base::Result<std::unique_ptr<OutputStream>, AudioError> ManualOutputDevice::build_output_stream(
    const StreamConfig& config, DataCallback data, ErrorCallback error) {
    auto state = std::make_shared<StreamState>();
    state->lock = lock_;
    state->config = config;
    state->data = std::move(data);
    state->error = std::move(error);
    std::uint32_t frames = config.buffer_frames.value_or(spec_.default_buffer_frames);
    // Zero channels count as one, here and where the frame count is derived again. With 256 frames
    // and 2 channels the buffer holds 512 floats, and 512 / 2 gives the 256 back.
    state->buffer.assign(std::size_t{frames} * std::max<std::uint16_t>(config.channels, 1), 0.0f);
    // Declared outside the locked block so that the old state, with whatever its callbacks
    // captured, is released after the mutex is unlocked.
    std::shared_ptr<StreamState> replaced;
    {
        std::lock_guard hold(*lock_);
        // An unplugged stream stays in stream_ even after its handle is dropped, so the device
        // refuses every later stream.
        if (stream_ && stream_->unplugged) {
            return base::fail(AudioError{"the output device was unplugged"});
        }
        replaced = std::exchange(stream_, state);
    }
    return std::unique_ptr<OutputStream>(std::make_unique<ManualStream>(std::move(state)));
}

bool ManualOutputDevice::step() {
    std::lock_guard hold(*lock_);
    if (!stream_ || !stream_->open || !stream_->started || stream_->unplugged) {
        return false;
    }
    if (stream_->stalled) {
        stream_->missed_while_stalled = true;
        return false;
    }
    // A callback that leaves samples untouched then yields silence, not the previous cycle's
    // sound.
    std::ranges::fill(stream_->buffer, 0.0f);
    // The mutex is held here and is not recursive, so the callback must not call this device's
    // locking methods or drop the stream's handle.
    stream_->data(stream_->buffer);
    if (recording_) {
        recorded_.insert(recorded_.end(), stream_->buffer.begin(), stream_->buffer.end());
    }
    return true;
}

std::size_t ManualOutputDevice::step_frames(std::uint64_t frames) {
    std::size_t cycles = 0;
    std::uint64_t per_cycle = cycle_frames();
    // Without a stream there is no cycle length, and adding 0 to `done` would never end the loop.
    if (per_cycle == 0) {
        return 0;
    }
    // Rounds up to whole cycles: 1000 frames at 256 per cycle take 4 cycles, or 1024 frames. A
    // step that calls nothing ends the run early.
    for (std::uint64_t done = 0; done < frames; done += per_cycle) {
        if (!step()) {
            break;
        }
        ++cycles;
    }
    return cycles;
}

void ManualOutputDevice::set_recording(bool recording) {
    std::lock_guard hold(*lock_);
    recording_ = recording;
}

void ManualOutputDevice::set_stalled(bool stalled) {
    std::lock_guard hold(*lock_);
    // A stall belongs to a stream, not to the device: without one the request is dropped, and a
    // new stream starts unstalled.
    if (!stream_) {
        return;
    }
    bool resumed = stream_->stalled && !stalled;
    stream_->stalled = stalled;
    if (resumed && stream_->missed_while_stalled) {
        stream_->missed_while_stalled = false;
        report_error_locked(StreamErrorKind::BufferXrun, "reported by the test");
    }
}

void ManualOutputDevice::unplug() {
    std::lock_guard hold(*lock_);
    if (stream_ && !stream_->unplugged) {
        stream_->unplugged = true;
        report_error_locked(StreamErrorKind::DeviceNotAvailable, "the output device was unplugged");
    }
}

// The error callback runs under the mutex too, so it must not call back into the device either. A
// closed stream gets no report.
void ManualOutputDevice::report_error_locked(StreamErrorKind kind, const char* message) {
    if (stream_ && stream_->open && stream_->error) {
        stream_->error({kind, message});
    }
}

bool ManualOutputDevice::has_stream() const {
    std::lock_guard hold(*lock_);
    return stream_ && stream_->open;
}

std::optional<StreamConfig> ManualOutputDevice::stream_config() const {
    std::lock_guard hold(*lock_);
    if (!stream_ || !stream_->open) {
        return std::nullopt;
    }
    return stream_->config;
}

std::uint32_t ManualOutputDevice::cycle_frames() const {
    std::lock_guard hold(*lock_);
    // Only the pointer is tested, so a closed stream still reports its cycle length until it is
    // replaced.
    if (!stream_) {
        return 0;
    }
    return static_cast<std::uint32_t>(stream_->buffer.size() / std::max<std::uint16_t>(stream_->config.channels, 1));
}

}  // namespace platform_audio
