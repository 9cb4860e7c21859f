// Plain playback: a compiled score's notes, each part on its own SoundFont synthesiser (or on the oscillator
// synthesiser when the bank cannot be used), mixed with the parts' gains, pans, mutes and solos. Built on the
// constructing thread, then owned and driven by the audio callback alone: rendering never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "quova/audio/command.h"
#include "quova/audio/mixer.h"
#include "quova/audio/plan.h"
#include "quova/audio/soundfont_synth.h"
#include "quova/audio/synth.h"

namespace quova_audio::engine {

inline constexpr std::size_t kScratchFrames = 2048;
inline constexpr float kDefaultMasterGain = 0.26f;

struct OutputConfig {
    std::uint16_t channels = 2;
    std::size_t voices = 64;  // of the oscillator synthesiser
    std::uint32_t sample_rate = 48'000;
};

using SynthBackend = std::variant<soundfont_synth::SoundFontSynth, std::unique_ptr<synth::BasicSynth>>;

struct EnginePosition {
    std::uint64_t frame = 0;
    std::uint64_t tick = 0;
    double beat = 0.0;
    friend bool operator==(const EnginePosition&, const EnginePosition&) = default;
};

class AudioEngine {
  public:
    /// The SoundFont when it can be used, else the oscillator synthesiser.
    [[nodiscard]] static AudioEngine new_with_soundfont(plan::PlaybackPlan plan, OutputConfig output, bool reverb);
    [[nodiscard]] static AudioEngine from_parts(plan::PlaybackPlan plan, OutputConfig output, mixer::MixerState mixer,
                                                SynthBackend synth);

    /// Seek, loop and the four part controls; the rest is not the plain engine's.
    void apply_command(const command::EngineCommand& command);
    /// A finite gain is held to 0..=1; others leave it.
    void set_master_gain(float gain);
    /// Stops playing and lets every note decay.
    void pause();
    void set_playing(bool playing) { playing_ = playing; }
    /// Fills the interleaved buffer; silence while not playing.
    void render_interleaved_f32(std::span<float> buffer);
    [[nodiscard]] EnginePosition position() const;

    [[nodiscard]] float peak_left() const { return peak_left_; }
    [[nodiscard]] float peak_right() const { return peak_right_; }
    [[nodiscard]] float master_gain() const { return master_gain_; }
    [[nodiscard]] bool playing() const { return playing_; }
    [[nodiscard]] bool looping() const { return looping_; }
    [[nodiscard]] bool uses_soundfont() const {
        return std::holds_alternative<soundfont_synth::SoundFontSynth>(synth_);
    }
    [[nodiscard]] const mixer::MixerState& mixer() const { return mixer_; }
    [[nodiscard]] const plan::PlaybackPlan& plan() const { return plan_; }
    [[nodiscard]] std::size_t next_event() const { return next_event_; }

  private:
    AudioEngine(plan::PlaybackPlan plan, OutputConfig output, mixer::MixerState mixer, SynthBackend synth);
    void reset_synth();
    void dispatch(const plan::CompiledEvent& event);
    void render_chunk(std::size_t frames);
    void sanitize(mixer::PartMixerChannel& channel);

    plan::PlaybackPlan plan_;
    mixer::MixerState mixer_;
    std::vector<float> scratch_left_;
    std::vector<float> scratch_right_;
    SynthBackend synth_;
    std::uint16_t channels_ = 2;
    std::uint32_t sample_rate_ = 48'000;
    std::uint64_t position_ = 0;
    std::size_t next_event_ = 0;
    float peak_left_ = 0.0f;
    float peak_right_ = 0.0f;
    float master_gain_ = kDefaultMasterGain;
    bool playing_ = false;
    bool looping_ = false;
};

}  // namespace quova_audio::engine
