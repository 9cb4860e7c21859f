// A hand-stepped audio host for tests: its devices call their stream's render callback only when told to, one
// device cycle at a time, and can record what was rendered, stall (miss cycles, then report an underrun) and be
// unplugged (the stream reports a lost device and never calls back again). A device may be stepped on a thread of its
// own while another opens, starts and closes its streams: each cycle runs whole under the device's lock, which the
// callbacks never see, and closing a stream waits for the cycle in progress, as a real driver's close does.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/output.h"

namespace platform_audio {

struct ManualDeviceSpec {
    std::string name = "manual output";
    DefaultOutputConfig default_config;
    std::vector<SupportedOutputConfig> configs{{2, 8'000, 192'000, BufferSizeRange{16, 8192}, SampleFormat::F32}};
    bool fails_description = false;     // every query but the identifier fails
    bool fails_default_config = false;  // the default configuration query fails
    std::uint32_t default_buffer_frames = 256;
};

class ManualOutputDevice;

class ManualAudioHost : public AudioHost {
  public:
    /// The first device is the default output.
    explicit ManualAudioHost(std::vector<ManualDeviceSpec> devices);

    base::Result<std::vector<std::shared_ptr<OutputDevice>>, AudioError> devices() override;
    std::shared_ptr<OutputDevice> default_output_device() override;
    std::shared_ptr<OutputDevice> device_by_id(const DeviceId& id) override;

    /// The device at an index, for stepping.
    [[nodiscard]] std::shared_ptr<ManualOutputDevice> device(std::size_t index);
    /// Listing the devices fails while set.
    void set_listing_fails(bool fails) { listing_fails_ = fails; }
    /// Changes what the default configuration of a device reports from now on.
    void set_default_config(std::size_t index, DefaultOutputConfig config);

  private:
    std::vector<std::shared_ptr<ManualOutputDevice>> devices_;
    bool listing_fails_ = false;
};

class ManualOutputDevice : public OutputDevice, public std::enable_shared_from_this<ManualOutputDevice> {
  public:
    explicit ManualOutputDevice(ManualDeviceSpec spec);

    base::Result<DeviceId, AudioError> id() const override;
    base::Result<std::string, AudioError> name() const override;
    bool supports_output() const override { return true; }
    base::Result<std::vector<SupportedOutputConfig>, AudioError> supported_output_configs() const override;
    base::Result<DefaultOutputConfig, AudioError> default_output_config() const override;
    base::Result<std::unique_ptr<OutputStream>, AudioError> build_output_stream(const StreamConfig& config,
                                                                                DataCallback data,
                                                                                ErrorCallback error) override;

    /// Runs one device cycle of the open, started stream on the calling thread; false when nothing was called
    /// (no stream, not started, stalled or unplugged). The buffer was allocated when the stream was opened.
    bool step();
    /// Runs cycles until at least `frames` frames were rendered; the number of cycles run.
    std::size_t step_frames(std::uint64_t frames);
    /// Keeps what each cycle rendered (allocates on the stepping thread) until turned off.
    void set_recording(bool recording);
    /// Read once nothing steps the device any more.
    [[nodiscard]] const std::vector<float>& recorded() const { return recorded_; }
    /// While stalled, cycles are missed; resuming reports one underrun.
    void set_stalled(bool stalled);
    /// The stream reports a lost device and is never called again.
    void unplug();

    [[nodiscard]] bool has_stream() const;
    [[nodiscard]] std::optional<StreamConfig> stream_config() const;
    [[nodiscard]] std::uint32_t cycle_frames() const;
    void set_default_config(DefaultOutputConfig config) { spec_.default_config = config; }

  private:
    friend class ManualStream;
    struct StreamState;

    /// Calls the open stream's error callback; the lock is held.
    void report_error_locked(StreamErrorKind kind, const char* message);

    ManualDeviceSpec spec_;
    std::shared_ptr<std::mutex> lock_;     // guards the stream's state and the recording
    std::shared_ptr<StreamState> stream_;  // the one open stream, shared with its handle
    std::vector<float> recorded_;
    bool recording_ = false;
};

}  // namespace platform_audio
