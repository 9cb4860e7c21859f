// The output layer over SDL2's audio. SDL converts to the device's own format, so every stream is 32-bit float at
// the rate and width asked for, and its callback always receives the same number of frames.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/thread.h"
#include "platform/audio/output.h"

namespace platform_audio {

namespace {

constexpr const char* kSdlHost = "sdl";
constexpr std::uint32_t kFallbackRate = 48'000;
constexpr std::uint16_t kFallbackChannels = 2;
constexpr std::uint32_t kMinOfferedRate = 8'000;
constexpr std::uint32_t kMaxOfferedRate = 192'000;
constexpr BufferSizeRange kOfferedBuffers{64, 8192};
// Used when the configuration leaves the size open; at 48 kHz, 512 frames last about 10.7 ms.
constexpr std::uint32_t kDefaultBufferFrames = 512;
// How often a stream checks that its device is still there; SDL reports removal only through its event queue.
constexpr auto kDeviceWatchPeriod = std::chrono::milliseconds(100);

// Starts SDL's audio once per process and keeps the outcome: after a failed start, each later call
// returns the same error without another try. The fixed prefix keeps the text non-empty on
// failure, even if SDL gives no reason.
base::Result<void, AudioError> ensure_audio_subsystem() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = std::string("the audio subsystem did not start: ") + SDL_GetError();
        }
    });
    if (!failure.empty()) {
        return base::fail(AudioError{failure});
    }
    return {};
}

/// The default output (empty name) or a device by its SDL name.
class SdlDevice : public OutputDevice {
  public:
    explicit SdlDevice(std::string name) : name_(std::move(name)) {}

    base::Result<DeviceId, AudioError> id() const override { return DeviceId{kSdlHost, name_}; }

    base::Result<std::string, AudioError> name() const override {
        if (!name_.empty()) {
            return name_;
        }
        char* name = nullptr;
        SDL_AudioSpec spec{};
        // SDL allocates the name and leaves it to the caller to free, so it is copied first. The 0
        // asks for output, not capture.
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
            std::string text(name);
            SDL_free(name);
            return text;
        }
        return std::string("System default output");
    }

    bool supports_output() const override { return true; }

    base::Result<std::vector<SupportedOutputConfig>, AudioError> supported_output_configs() const override {
        TRY(ensure_audio_subsystem());
        DefaultOutputConfig own = TRY(default_output_config());
        std::vector<SupportedOutputConfig> configs;
        for (std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
            configs.push_back({channels, kMinOfferedRate, kMaxOfferedRate, kOfferedBuffers, SampleFormat::F32});
        }
        // Mono and stereo are already listed, so only a wider device adds an entry: 6 channels
        // give 1, 2 and 6.
        if (own.channels > 2) {
            configs.push_back({own.channels, kMinOfferedRate, kMaxOfferedRate, kOfferedBuffers, SampleFormat::F32});
        }
        return configs;
    }

    base::Result<DefaultOutputConfig, AudioError> default_output_config() const override {
        TRY(ensure_audio_subsystem());
        SDL_AudioSpec spec{};
        bool known = false;
        if (name_.empty()) {
            char* name = nullptr;
            known = SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0;
            SDL_free(name);
        } else {
            int count = SDL_GetNumAudioDevices(0);
            // SDL describes devices by index, so the stored name is matched against the current
            // list. If the device has gone, `known` stays false and the fallbacks apply.
            for (int i = 0; i < count && !known; ++i) {
                const char* name = SDL_GetAudioDeviceName(i, 0);
                if (name != nullptr && name_ == name) {
                    known = SDL_GetAudioDeviceSpec(i, 0, &spec) == 0;
                }
            }
        }
        DefaultOutputConfig config;
        // Rate and width fall back separately: a device that reports 44100 Hz but 0 channels gives
        // 44100 Hz stereo.
        config.sample_rate = known && spec.freq > 0 ? static_cast<std::uint32_t>(spec.freq) : kFallbackRate;
        config.channels = known && spec.channels > 0 ? spec.channels : kFallbackChannels;
        config.sample_format = SampleFormat::F32;  // SDL converts to whatever the device takes
        return config;
    }

    base::Result<std::unique_ptr<OutputStream>, AudioError> build_output_stream(const StreamConfig& config,
                                                                                DataCallback data,
                                                                                ErrorCallback error) override;

  private:
    std::string name_;
};

// One open SDL device and a thread that watches it. SDL keeps a raw pointer to this object for its
// callback, so the object must stay at its address until the device is closed.
class SdlStream : public OutputStream {
  public:
    SdlStream(DataCallback data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}

    ~SdlStream() override {
        {
            // Changed under the mutex so that the watcher cannot test the flag, miss the
            // notification and then sleep out its period.
            std::lock_guard lock(watch_mutex_);
            watching_ = false;
        }
        watch_wake_.notify_all();
        // The watcher goes before the device because watch() queries device_. An error callback
        // must not drop this stream, since it would then wait for its own thread.
        watcher_.reset();  // joins at once: the watcher is woken, not left to finish its period
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        }
    }

    base::Result<void, AudioError> open(const std::string& name, const StreamConfig& config) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = AUDIO_F32SYS;
        // SDL's fields are 8 and 16 bits wide, so both values are capped before the cast: 70,000
        // frames become 65,535 and do not wrap to 4,464.
        want.channels = static_cast<Uint8>(std::min<std::uint16_t>(config.channels, 255));
        want.samples =
            static_cast<Uint16>(std::min<std::uint32_t>(config.buffer_frames.value_or(kDefaultBufferFrames), 65'535));
        want.callback = &SdlStream::render;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The last 0 allows SDL no deviation from the requested format, so it converts instead.
        // The device opens paused, and render() is not called until play().
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
        if (device_ == 0) {
            return base::fail(AudioError{std::string("the output stream did not open: ") + SDL_GetError()});
        }
        buffer_frames_ = have.samples;
        // Started after device_ is set, because the thread reads it. If the spawn fails, the
        // stream still opens but does not report a lost device.
        auto spawned = base::spawn("quova-audio-watch", [this] { watch(); });
        if (spawned) {
            watcher_.emplace(std::move(*spawned));
        }
        return {};
    }

    base::Result<void, AudioError> play() override {
        SDL_PauseAudioDevice(device_, 0);
        return {};
    }

    std::optional<std::uint32_t> buffer_frames() const override {
        if (buffer_frames_ == 0) {
            return std::nullopt;
        }
        return buffer_frames_;
    }

  private:
    static void render(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SdlStream*>(userdata);
        // `length` counts bytes: 512 stereo frames arrive as 4096 bytes and become 1024 floats.
        std::span<float> samples(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
        self->data_(samples);
    }

    // Polls until the stream is closed or its device is lost; it returns after the first loss, so
    // that is reported at most once.
    void watch() {
        std::unique_lock lock(watch_mutex_);
        while (watching_) {
            // Released during the query and the error callback, so the destructor can clear the
            // flag in the meantime.
            lock.unlock();
            // A stream that was not started yet reads as paused, not stopped, and so is not taken
            // for lost.
            if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
                if (error_) {
                    error_({StreamErrorKind::DeviceNotAvailable, "the output device is no longer available"});
                }
                return;
            }
            lock.lock();
            watch_wake_.wait_for(lock, kDeviceWatchPeriod, [this] { return !watching_; });
        }
    }

    DataCallback data_;
    ErrorCallback error_;
    SDL_AudioDeviceID device_ = 0;
    std::uint32_t buffer_frames_ = 0;
    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool watching_ = true;
    std::optional<base::JoinHandle<void>> watcher_;
};

base::Result<std::unique_ptr<OutputStream>, AudioError> SdlDevice::build_output_stream(const StreamConfig& config,
                                                                                       DataCallback data,
                                                                                       ErrorCallback error) {
    TRY(ensure_audio_subsystem());
    auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error));
    TRY(stream->open(name_, config));
    return std::unique_ptr<OutputStream>(std::move(stream));
}

class SdlHost : public AudioHost {
  public:
    base::Result<std::vector<std::shared_ptr<OutputDevice>>, AudioError> devices() override {
        TRY(ensure_audio_subsystem());
        // The system default comes first under the empty name, so a successful listing has at
        // least one entry.
        std::vector<std::shared_ptr<OutputDevice>> devices{std::make_shared<SdlDevice>(std::string())};
        int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            // A device without a name is skipped, because an empty name would stand for the
            // default output.
            if (const char* name = SDL_GetAudioDeviceName(i, 0); name != nullptr && *name != '\0') {
                devices.push_back(std::make_shared<SdlDevice>(name));
            }
        }
        return devices;
    }

    std::shared_ptr<OutputDevice> default_output_device() override {
        if (!ensure_audio_subsystem()) {
            return nullptr;
        }
        return std::make_shared<SdlDevice>(std::string());
    }

    std::shared_ptr<OutputDevice> device_by_id(const DeviceId& id) override {
        if (id.host != kSdlHost || !ensure_audio_subsystem()) {
            return nullptr;
        }
        if (id.name.empty()) {
            return std::make_shared<SdlDevice>(std::string());
        }
        // Only names SDL lists now are accepted, so the saved identifier of a removed device gives
        // null and not a device that cannot open.
        int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            if (const char* name = SDL_GetAudioDeviceName(i, 0); name != nullptr && id.name == name) {
                return std::make_shared<SdlDevice>(id.name);
            }
        }
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<AudioHost> sdl_host() {
    // SDL itself starts later, when the host is first asked for a device.
    return std::make_shared<SdlHost>();
}

}  // namespace platform_audio
