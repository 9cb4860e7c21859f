// One SoundFont synthesiser over the embedded General MIDI bank, as this package's players drive it: on one
// thread at a time, rendering neither locks nor allocates. The first instance decodes the bank; later ones share
// its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/audio/render.h"

struct _fluid_synth_t;

namespace quova_audio::synth_instance {

using render::kMaxSampleRate;
using render::kMinSampleRate;

/// The rate a synthesiser runs at to serve an output rate: the output rate when the synthesiser accepts it, else
/// the nearest rate it accepts (a player then resamples).
[[nodiscard]] std::uint32_t synth_rate_for(std::uint32_t output_rate);

struct SynthSettings {
    std::uint32_t sample_rate = 48'000;  // within the accepted rates
    bool reverb_and_chorus = false;
    friend bool operator==(const SynthSettings&, const SynthSettings&) = default;
};

/// The most synthesisers kept made ahead for live voices; each holds its own copy of the bank's presets.
inline constexpr std::size_t kMaxSpareSynths = 16;

class SynthInstance {
  public:
    /// "the synthesiser's settings could not be made", "sample rate ... is outside ...", the bank's own failure.
    [[nodiscard]] static base::Result<SynthInstance, std::string> make(const SynthSettings& settings);
    /// As `make`, for the live voices that the UI thread builds whenever a score's audio is rebuilt: takes a
    /// synthesiser made ahead with these settings when one waits, and has its replacement made on a thread of its
    /// own, so that the next rebuild finds as many ready as this one took (at most `kMaxSpareSynths` in all).
    [[nodiscard]] static base::Result<SynthInstance, std::string> make_live(const SynthSettings& settings);

    SynthInstance(SynthInstance&&) noexcept;
    SynthInstance& operator=(SynthInstance&&) noexcept;
    ~SynthInstance();

    void program_change(std::uint8_t channel, std::uint8_t program);
    void control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    void note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    void note_off(std::uint8_t channel, std::uint8_t key);
    /// 0 to 16,383; 8,192 is the centre.
    void pitch_bend(std::uint8_t channel, std::uint16_t value);
    /// Releases every sounding note of every channel; they decay rather than stop.
    void release_all();
    /// Back to the state of a new synthesiser as far as the synthesiser allows: notes cut, controllers reset.
    void reset();
    /// Renders the next frames into two buffers of at least `frames` samples each.
    void render(std::span<float> left, std::span<float> right, std::size_t frames);
    /// Whether any note still sounds, released ones included.
    [[nodiscard]] bool sounding() const;

    /// For the file player of offline renders.
    [[nodiscard]] _fluid_synth_t* raw();

  private:
    struct State;
    explicit SynthInstance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// A synthesiser playing at an output rate it may not accept itself: it then runs at the nearest rate it does and
/// is resampled (linearly) to the output rate. Its output is scaled by a level that brings it up under the mix
/// gains of its player. Rendering allocates nothing: the resampling buffers are made with it.
class LiveSynth {
  public:
    /// `max_frames`: the most frames one render asks for.
    LiveSynth(SynthInstance synth, std::uint32_t output_rate, std::size_t max_frames, float level);

    [[nodiscard]] SynthInstance& synth() { return synth_; }
    [[nodiscard]] const SynthInstance& synth() const { return synth_; }
    /// Renders `frames` (at most `max_frames`) output frames into both buffers.
    void render(std::span<float> left, std::span<float> right, std::size_t frames);

  private:
    SynthInstance synth_;
    double step_ = 1.0;  // synthesiser frames per output frame
    float level_ = 1.0f;
    double phase_ = 1.0;  // position between the previous and the current synthesiser frame
    float previous_left_ = 0.0f, previous_right_ = 0.0f, current_left_ = 0.0f, current_right_ = 0.0f;
    std::vector<float> source_left_, source_right_;
};

/// The synthesiser's last error on this thread, or `fallback`; clears it.
[[nodiscard]] std::string take_synth_error(std::string_view fallback);

/// Keeps the first synthesiser alive for the process, so that its decoded samples stay cached; "soundfont parse:
/// ..." when the bank does not load, for good.
[[nodiscard]] base::Result<std::shared_ptr<const SynthInstance>, std::string> keep_bank_loaded();

}  // namespace quova_audio::synth_instance
