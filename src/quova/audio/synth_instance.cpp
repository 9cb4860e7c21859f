#include "quova/audio/synth_instance.h"

#include <fluidsynth.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "assets/general_midi_soundfont.h"
#include "base/thread.h"

namespace quova_audio::synth_instance {

namespace {

// The name under which the loader callbacks hand out the embedded bank; no file of that name is ever opened.
constexpr const char* kBankName = "quova-embedded-general-midi.sf3";

// At most 64 notes sound at once; the synthesiser itself works in fixed blocks of 64 frames.
constexpr int kVoices = 64;
// The synthesiser's default gain of 0.2 leaves a forte passage far below the mix (near -25 dBFS). At this gain a
// forte piano chord peaks near -10 dBFS, and a string quartet playing fortissimo, its four parts summed, near
// -4 dBFS: under 0.7 (-3.1 dBFS), where the output's soft clip starts to bend the loudest passage.
constexpr double kSynthGain = 1.0;

// ---------------------------------------------------------------------------------------------------------------
// The synthesiser's own messages: errors are kept per thread so that a failed call can name its reason.

thread_local std::string last_synth_error;

void keep_synth_error(int, const char* message, void*) {
    last_synth_error = message != nullptr ? message : "";
}
void drop_synth_message(int, const char*, void*) {}

void route_synth_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, keep_synth_error, nullptr);
        fluid_set_log_function(FLUID_ERR, keep_synth_error, nullptr);
        fluid_set_log_function(FLUID_WARN, drop_synth_message, nullptr);
        fluid_set_log_function(FLUID_INFO, drop_synth_message, nullptr);
        fluid_set_log_function(FLUID_DBG, drop_synth_message, nullptr);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the embedded bank through the loader's callbacks.

struct BankCursor {
    std::span<const unsigned char> bytes;
    std::int64_t at = 0;
};

void* open_bank(const char* filename) {
    if (filename == nullptr || std::strcmp(filename, kBankName) != 0) {
        return nullptr;
    }
    return new (std::nothrow) BankCursor{quova_assets::general_midi_soundfont(), 0};
}

int read_bank(void* buffer, fluid_long_long_t count, void* handle) {
    auto& cursor = *static_cast<BankCursor*>(handle);
    auto size = static_cast<std::int64_t>(cursor.bytes.size());
    if (count < 0 || count > size - cursor.at) {
        return FLUID_FAILED;
    }
    std::memcpy(buffer, cursor.bytes.data() + cursor.at, static_cast<std::size_t>(count));
    cursor.at += count;
    return FLUID_OK;
}

int seek_bank(void* handle, fluid_long_long_t offset, int origin) {
    auto& cursor = *static_cast<BankCursor*>(handle);
    auto size = static_cast<std::int64_t>(cursor.bytes.size());
    std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? cursor.at : size;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
        return FLUID_FAILED;
    }
    std::int64_t target = base + offset;
    if (target < 0 || target > size) {
        return FLUID_FAILED;
    }
    cursor.at = target;
    return FLUID_OK;
}

fluid_long_long_t tell_bank(void* handle) {
    return static_cast<BankCursor*>(handle)->at;
}

int close_bank(void* handle) {
    delete static_cast<BankCursor*>(handle);
    return FLUID_OK;
}

struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};

}  // namespace

std::uint32_t synth_rate_for(std::uint32_t output_rate) {
    return std::clamp(output_rate, kMinSampleRate, kMaxSampleRate);
}

std::string take_synth_error(std::string_view fallback) {
    std::string reason = last_synth_error.empty() ? std::string(fallback) : last_synth_error;
    last_synth_error.clear();
    return reason;
}

/// Declared so that the synthesiser goes before its settings.
struct SynthInstance::State {
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
};

SynthInstance::SynthInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SynthInstance::SynthInstance(SynthInstance&&) noexcept = default;
SynthInstance& SynthInstance::operator=(SynthInstance&&) noexcept = default;
SynthInstance::~SynthInstance() = default;

base::Result<SynthInstance, std::string> SynthInstance::make(const SynthSettings& wanted) {
    route_synth_messages();
    auto made = std::make_unique<State>();
    made->settings.reset(new_fluid_settings());
    if (!made->settings) {
        return base::fail(std::string("the synthesiser's settings could not be made"));
    }
    fluid_settings_t* settings = made->settings.get();
    std::uint32_t rate = wanted.sample_rate;
    if (rate < kMinSampleRate || rate > kMaxSampleRate ||
        fluid_settings_setnum(settings, "synth.sample-rate", rate) != FLUID_OK) {
        return base::fail(fmt::format("sample rate {} Hz is outside {}..{} Hz", rate, kMinSampleRate, kMaxSampleRate));
    }
    int effects = wanted.reverb_and_chorus ? 1 : 0;
    // Rendering then neither locks nor allocates; each synthesiser belongs to one thread.
    bool configured = fluid_settings_setint(settings, "synth.threadsafe-api", 0) == FLUID_OK &&
                      fluid_settings_setint(settings, "synth.polyphony", kVoices) == FLUID_OK &&
                      fluid_settings_setint(settings, "synth.reverb.active", effects) == FLUID_OK &&
                      fluid_settings_setint(settings, "synth.chorus.active", effects) == FLUID_OK &&
                      fluid_settings_setnum(settings, "synth.gain", kSynthGain) == FLUID_OK &&
                      fluid_settings_setint(settings, "synth.cpu-cores", 1) == FLUID_OK &&
                      fluid_settings_setstr(settings, "player.timing-source", "sample") == FLUID_OK;
    if (!configured) {
        return base::fail(take_synth_error("the synthesiser refused its settings"));
    }
    made->synth.reset(new_fluid_synth(settings));
    if (!made->synth) {
        return base::fail(take_synth_error("the synthesiser could not be made"));
    }
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader == nullptr) {
        return base::fail(take_synth_error("the bank loader could not be made"));
    }
    fluid_sfloader_set_callbacks(loader, open_bank, read_bank, seek_bank, tell_bank, close_bank);
    fluid_synth_add_sfloader(made->synth.get(), loader);  // the synthesiser owns the loader from here
    if (fluid_synth_sfload(made->synth.get(), kBankName, 1) == FLUID_FAILED) {
        return base::fail(take_synth_error("the bank did not load"));
    }
    return SynthInstance(std::move(made));
}

namespace {

// Making a synthesiser loads and decodes the whole bank, most of a tenth of a second, which the UI thread would
// otherwise spend on every SoundFont part each time a score's audio is rebuilt. Synthesisers made ahead wait here
// by their settings; every one taken is owed, and one thread at a time makes what is owed. The spares are never
// destroyed, so that a maker still running when the program ends touches nothing already gone; and the program's
// end waits for a synthesiser being made, since the synthesiser library's own state goes with the program.
class SpareSynths {
  public:
    static SpareSynths& shared() {
        static auto* spares = [] {
            auto* made = new SpareSynths;
            (void)std::atexit([] { shared().stop_making(); });
            return made;
        }();
        return *spares;
    }

    /// A spare with these settings, if one waits; either way one more is owed for them.
    std::optional<SynthInstance> take(const SynthSettings& settings) {
        std::optional<SynthInstance> taken;
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            for (auto it = ready_.begin(); it != ready_.end(); ++it) {
                if (it->first == settings) {
                    taken.emplace(std::move(it->second));
                    ready_.erase(it);
                    break;
                }
            }
            if (!stopped_ && ready_.size() + owed_.size() < kMaxSpareSynths) {
                owed_.push_back(settings);
            }
            start = !owed_.empty() && !making_;
            making_ = making_ || start;
        }
        if (start && !base::spawn_detached("quova-synth-spares", [this] { make_owed(); })) {
            std::lock_guard lock(mutex_);
            making_ = false;
            owed_.clear();
            made_all_.notify_all();
        }
        return taken;
    }

  private:
    /// Makes nothing more, and waits a while for the synthesiser being made: a maker left running inside the
    /// library while the program ends crashes there.
    void stop_making() {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        owed_.clear();
        (void)made_all_.wait_for(lock, std::chrono::seconds(10), [this] { return !making_; });
    }

    void make_owed() {
        while (true) {
            SynthSettings settings;
            {
                std::lock_guard lock(mutex_);
                if (owed_.empty()) {
                    making_ = false;
                    made_all_.notify_all();
                    return;
                }
                settings = owed_.front();
                owed_.erase(owed_.begin());
            }
            auto made = SynthInstance::make(settings);
            if (!made) {
                continue;  // the live voice that asks next makes its own and reports the reason
            }
            std::lock_guard lock(mutex_);
            ready_.emplace_back(settings, std::move(*made));
        }
    }

    std::mutex mutex_;
    std::condition_variable made_all_;
    std::vector<std::pair<SynthSettings, SynthInstance>> ready_;
    std::vector<SynthSettings> owed_;
    bool making_ = false;
    bool stopped_ = false;
};

}  // namespace

base::Result<SynthInstance, std::string> SynthInstance::make_live(const SynthSettings& settings) {
    if (auto spare = SpareSynths::shared().take(settings)) {
        return std::move(*spare);
    }
    return make(settings);
}

void SynthInstance::program_change(std::uint8_t channel, std::uint8_t program) {
    fluid_synth_program_change(state_->synth.get(), channel, program);
}
void SynthInstance::control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
    fluid_synth_cc(state_->synth.get(), channel, controller, value);
}
void SynthInstance::note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    fluid_synth_noteon(state_->synth.get(), channel, key, velocity);
}
void SynthInstance::note_off(std::uint8_t channel, std::uint8_t key) {
    fluid_synth_noteoff(state_->synth.get(), channel, key);
}
void SynthInstance::pitch_bend(std::uint8_t channel, std::uint16_t value) {
    fluid_synth_pitch_bend(state_->synth.get(), channel, value);
}
void SynthInstance::release_all() {
    fluid_synth_all_notes_off(state_->synth.get(), -1);
}
bool SynthInstance::sounding() const {
    return fluid_synth_get_active_voice_count(state_->synth.get()) > 0;
}
void SynthInstance::reset() {
    fluid_synth_system_reset(state_->synth.get());
}
void SynthInstance::render(std::span<float> left, std::span<float> right, std::size_t frames) {
    frames = std::min({frames, left.size(), right.size()});
    if (frames == 0) {
        return;
    }
    fluid_synth_write_float(state_->synth.get(), static_cast<int>(frames), left.data(), 0, 1, right.data(), 0, 1);
}

_fluid_synth_t* SynthInstance::raw() {
    return state_->synth.get();
}

LiveSynth::LiveSynth(SynthInstance synth, std::uint32_t output_rate, std::size_t max_frames, float level)
    : synth_(std::move(synth)), level_(level) {
    std::uint32_t rate = std::max<std::uint32_t>(output_rate, 1);
    std::uint32_t synth_rate = synth_rate_for(rate);
    if (synth_rate != rate) {
        step_ = static_cast<double>(synth_rate) / static_cast<double>(rate);
        auto source = static_cast<std::size_t>(std::ceil(static_cast<double>(max_frames) * step_)) + 2;
        source_left_.assign(source, 0.0f);
        source_right_.assign(source, 0.0f);
    }
}

void LiveSynth::render(std::span<float> left, std::span<float> right, std::size_t frames) {
    frames = std::min({frames, left.size(), right.size()});
    if (source_left_.empty()) {
        synth_.render(left, right, frames);
    } else {
        // Synthesiser frames this render consumes: the whole steps the phase crosses before its last output frame.
        std::size_t needed =
            frames == 0 ? 0 : static_cast<std::size_t>(std::floor(phase_ + static_cast<double>(frames - 1) * step_));
        needed = std::min(needed, source_left_.size());
        synth_.render(source_left_, source_right_, needed);
        std::size_t next = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            while (phase_ >= 1.0 && next < needed) {
                previous_left_ = current_left_;
                previous_right_ = current_right_;
                current_left_ = source_left_[next];
                current_right_ = source_right_[next];
                ++next;
                phase_ -= 1.0;
            }
            auto t = static_cast<float>(std::min(phase_, 1.0));
            left[i] = previous_left_ + (current_left_ - previous_left_) * t;
            right[i] = previous_right_ + (current_right_ - previous_right_) * t;
            phase_ += step_;
        }
    }
    if (level_ != 1.0f) {
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] *= level_;
            right[i] *= level_;
        }
    }
}

// The first synthesiser that loaded the bank stays alive with it: while it lives, the synthesiser's sample cache
// keeps the decoded samples, and every later synthesiser shares them instead of decoding the bank again.
base::Result<std::shared_ptr<const SynthInstance>, std::string> keep_bank_loaded() {
    static std::once_flag once;
    static base::Result<std::shared_ptr<const SynthInstance>, std::string> cell = base::fail(std::string());
    std::call_once(once, [] {
        auto keeper = SynthInstance::make({44'100, false});
        if (keeper) {
            cell = std::shared_ptr<const SynthInstance>(std::make_shared<SynthInstance>(std::move(*keeper)));
        } else {
            cell = base::fail(fmt::format("soundfont parse: {}", keeper.error()));
        }
    });
    return cell;
}

}  // namespace quova_audio::synth_instance
