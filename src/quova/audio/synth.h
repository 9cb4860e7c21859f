// The small oscillator synthesiser that plays in place of the SoundFont when the bank cannot be used: one simple
// waveform and envelope per instrument kind, a fixed set of voices with the oldest stolen when all sound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quova/audio/instrument.h"
#include "quova/audio/mixer.h"

namespace quova_audio::synth {

struct BasicVoice {
    std::uint64_t part_key = 0;
    std::size_t assignment = SIZE_MAX;  // SIZE_MAX: the part has no assignment and the voice is silent
    std::uint64_t age = 0;
    float frequency = 0.0f;  // Hz
    float phase = 0.0f;      // 0..1
    float amplitude = 0.0f;  // velocity ÷ 127
    float envelope = 0.0f;   // 0..1
    std::uint8_t note = 0;
    instrument::BundledInstrument kind = instrument::BundledInstrument::Default;
    bool active = false;
    bool releasing = false;
};

class BasicSynth {
  public:
    BasicSynth(std::uint32_t sample_rate, std::size_t voice_count,
               const instrument::InstrumentAssignments& assignments);

    void note_on(std::uint64_t part_key, std::uint8_t note, std::uint8_t velocity);
    /// Every active voice of that part and note goes into release.
    void note_off(std::uint64_t part_key, std::uint8_t note);
    /// Every active voice goes into release.
    void release_all();
    /// Every voice inactive and cleared, both counters 0.
    void reset();
    /// Renders the shorter buffer's length with the mixer's gains per assignment; each sum is held to -1..1.
    void render_stereo_block(std::span<float> left, std::span<float> right, const mixer::MixerState& mixer);

    [[nodiscard]] std::span<const BasicVoice> voices() const { return voices_; }
    [[nodiscard]] std::uint64_t note_counter() const { return note_counter_; }
    [[nodiscard]] std::uint64_t steal_counter() const { return steal_counter_; }

  private:
    std::vector<std::pair<std::uint64_t, instrument::BundledInstrument>> assignments_;
    std::vector<std::pair<float, float>> gains_;
    std::vector<BasicVoice> voices_;
    std::array<float, 128> note_frequencies_{};
    std::uint64_t note_counter_ = 0;
    std::uint64_t steal_counter_ = 0;
    float sample_rate_ = 1.0f;
};

}  // namespace quova_audio::synth
