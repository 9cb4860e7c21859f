// The operations through which the shell, the transport bar and the panes drive and read audio, without
// knowing how the audio side is built.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quova_app_shell {

// None is the zero value and also the answer of NoAudioOutput, so a missing device does not count
// as a stream that failed.
enum class StreamFailure : std::uint8_t { None, Stopped, DeviceChanged };

// A sign of life from the output. Compare two readings only when their backend is equal, since
// another value means another backend was opened between them.
struct CallbackHeartbeat {
    /// Unique to each output backend the process opens.
    std::uint64_t backend = 0;
    std::uint64_t callbacks = 0;
    // Taken from the steady clock, so the age of the last callback is not upset when the system
    // time is changed.
    std::chrono::steady_clock::time_point last_callback;
};

// A default Peak is silence. Equality compares the floats exactly, so a difference in the last bit
// counts as a change.
struct Peak {
    float left = 0;
    float right = 0;
    bool operator==(const Peak&) const = default;
};

// The pair of rack and return_id names the return, so a reader matches entries by both and not by
// their place in the list.
struct RackReturnPeak {
    std::uint64_t rack = 0;
    std::uint32_t return_id = 0;
    float left = 0;
    float right = 0;
};

// The defaults leave the level unchanged, at a gain of 1. The mix is handed over whole: to mute a
// return at gain 0.5, pass the 0.5 again, or the gain goes back to 1.
struct RackReturnMix {
    float gain = 1;
    float pan = 0;
    bool mute = false;
    bool solo = false;
    bool operator==(const RackReturnMix&) const = default;
};

/// How one part plays now, as the audio side last published it.
enum class PartPlayStatus : std::uint8_t { GeneralMidi, Rendering, Stem, Live, Frozen, Silent };

// The methods are pure virtual except preparing_sound, so a new operation must be answered in
// NoAudioOutput too before that class can be created again.
class AppAudioView {
  public:
    virtual ~AppAudioView() = default;
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;
    [[nodiscard]] virtual std::string status_label() const = 0;
    [[nodiscard]] virtual bool audio_ready() const = 0;
    virtual void set_master_gain(float gain) = 0;
    // Indexed by part, but the list may be shorter than the score: NoAudioOutput returns an empty
    // one. Check the size before indexing, then the optional.
    [[nodiscard]] virtual std::vector<std::optional<std::uint8_t>> routed_part_channels() const = 0;
    virtual void pause() = 0;
    // Not const, unlike playback_completed, so use that one where a mere query is wanted.
    virtual bool take_natural_end() = 0;
    [[nodiscard]] virtual bool playback_completed() const = 0;
    [[nodiscard]] virtual StreamFailure stream_failure() const = 0;
    [[nodiscard]] virtual std::optional<CallbackHeartbeat> callback_heartbeat() const = 0;
    virtual void seek_fraction(float fraction) = 0;
    virtual bool seek_beats(double beats) = 0;
    // None means that no duration is known, which is not the same as a duration of 0.
    [[nodiscard]] virtual std::optional<std::uint64_t> duration_samples() const = 0;
    [[nodiscard]] virtual std::optional<double> position_fraction() const = 0;
    virtual void set_loop(bool loop) = 0;
    [[nodiscard]] virtual bool playback_tempo_override_available() const = 0;
    virtual void set_part_gain(std::size_t part, float gain) = 0;
    virtual void set_part_pan(std::size_t part, float pan) = 0;
    virtual void set_part_mute(std::size_t part, bool mute) = 0;
    virtual void set_part_solo(std::size_t part, bool solo) = 0;
    virtual bool set_rack_return_mix(std::uint64_t rack, std::uint32_t output, RackReturnMix mix) = 0;
    [[nodiscard]] virtual Peak master_peak() const = 0;
    [[nodiscard]] virtual std::vector<Peak> part_peaks() const = 0;
    [[nodiscard]] virtual std::vector<RackReturnPeak> rack_return_peaks() const = 0;
    [[nodiscard]] virtual bool per_part_capable() const = 0;
    [[nodiscard]] virtual std::vector<PartPlayStatus> part_status() const = 0;
    /// The sound of the score is being made and will replace this audio: it cannot play yet, but soon will.
    [[nodiscard]] virtual bool preparing_sound() const { return false; }
};

/// The answers of an audio side without an output device: nothing plays, every peak is silent, and the
/// status text says why.
class NoAudioOutput : public AppAudioView {
  public:
    // The reason is kept for the object's life and is what status_label shows.
    explicit NoAudioOutput(std::string reason) : reason_(std::move(reason)) {}
    bool play() override { return false; }
    void stop() override {}
    void rewind() override {}
    [[nodiscard]] std::string status_label() const override { return reason_; }
    [[nodiscard]] bool audio_ready() const override { return false; }
    void set_master_gain(float) override {}
    [[nodiscard]] std::vector<std::optional<std::uint8_t>> routed_part_channels() const override { return {}; }
    void pause() override {}
    bool take_natural_end() override { return false; }
    [[nodiscard]] bool playback_completed() const override { return false; }
    [[nodiscard]] StreamFailure stream_failure() const override { return StreamFailure::None; }
    [[nodiscard]] std::optional<CallbackHeartbeat> callback_heartbeat() const override { return std::nullopt; }
    void seek_fraction(float) override {}
    bool seek_beats(double) override { return false; }
    [[nodiscard]] std::optional<std::uint64_t> duration_samples() const override { return std::nullopt; }
    [[nodiscard]] std::optional<double> position_fraction() const override { return std::nullopt; }
    void set_loop(bool) override {}
    // The only true in this class: the lack of a device does not block a tempo override.
    [[nodiscard]] bool playback_tempo_override_available() const override { return true; }
    void set_part_gain(std::size_t, float) override {}
    void set_part_pan(std::size_t, float) override {}
    void set_part_mute(std::size_t, bool) override {}
    void set_part_solo(std::size_t, bool) override {}
    bool set_rack_return_mix(std::uint64_t, std::uint32_t, RackReturnMix) override { return false; }
    [[nodiscard]] Peak master_peak() const override { return {}; }
    // Empty, not one silent peak per part, so a meter must treat a missing entry as silence.
    [[nodiscard]] std::vector<Peak> part_peaks() const override { return {}; }
    [[nodiscard]] std::vector<RackReturnPeak> rack_return_peaks() const override { return {}; }
    [[nodiscard]] bool per_part_capable() const override { return false; }
    [[nodiscard]] std::vector<PartPlayStatus> part_status() const override { return {}; }

  private:
    std::string reason_;
};

}  // namespace quova_app_shell
