/*
 * Turns note events into stereo audio with a fixed pool of oscillator voices. Starting a note
 * resolves its part to an assignment index and an instrument kind once and stores both in the
 * voice; releasing only marks voices, and rendering then advances phases and envelopes and frees a
 * voice once it has faded out. The assignment index also picks the voice's gain pair, which the
 * mixer refreshes at the start of each block. Nothing here locks, so calls on one synth must not
 * overlap.
 */
#include "quova/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quova_audio::synth {

namespace {

// Linear steps on a 0..1 level: an attack of 0.004 reaches full level in 250 frames.
struct Envelope {
    float attack;   // per frame
    float release;  // per frame
};

// By instrument kind: default, flute, piano, strings.
constexpr std::array<Envelope, 4> kEnvelopes{
    {{0.004f, 0.0015f}, {0.0018f, 0.0012f}, {0.03f, 0.004f}, {0.00075f, 0.0007f}}};
// A held piano note fades by this factor every frame.
constexpr float kPianoHeldDecay = 0.9993f;

// The enumerator's value is the row in `kEnvelopes`, so the table must keep the enum's order.
std::size_t kind_index(instrument::BundledInstrument kind) {
    return static_cast<std::size_t>(kind);
}

// Gives one sample at phase `p` in 0..1. The weights of each mix add up to 1, which keeps the
// result within -1..1.
float waveform(instrument::BundledInstrument kind, float p) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    // Runs from -1 at phase 0 through 0 at 0.25 to 1 at 0.5, then back down.
    float triangle = 2.0f * std::fabs(2.0f * (p - std::floor(p + 0.5f))) - 1.0f;
    switch (kind) {
        case instrument::BundledInstrument::Default:
            return triangle;
        case instrument::BundledInstrument::Flute:
            return 0.82f * std::sin(kTwoPi * p) + 0.18f * triangle;
        case instrument::BundledInstrument::Piano: {
            float twice = 2.0f * p;
            return 0.08f * (2.0f * p - 1.0f) + 0.72f * triangle + 0.2f * std::sin(kTwoPi * (twice - std::floor(twice)));
        }
        case instrument::BundledInstrument::Strings:
            break;
    }
    return 0.35f * (2.0f * p - 1.0f) + 0.65f * triangle;
}

std::uint64_t saturating_increment(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

BasicSynth::BasicSynth(std::uint32_t sample_rate, std::size_t voice_count,
                       const instrument::InstrumentAssignments& assignments)
    : voices_(voice_count), sample_rate_(static_cast<float>(std::max<std::uint32_t>(sample_rate, 1))) {
    for (const instrument::InstrumentAssignment& a : assignments.assignments) {
        assignments_.emplace_back(a.part_key, a.instrument);
    }
    // Gain pairs share their index with `assignments_`, so the two lists must stay the same
    // length.
    gains_.assign(assignments_.size(), {0.0f, 0.0f});
    for (std::size_t n = 0; n < note_frequencies_.size(); ++n) {
        // Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz and note 57 gives 220
        // Hz.
        note_frequencies_[n] = 440.0f * std::pow(2.0f, (static_cast<float>(n) - 69.0f) / 12.0f);
    }
}

void BasicSynth::note_on(std::uint64_t part_key, std::uint8_t note, std::uint8_t velocity) {
    if (voices_.empty()) {
        return;
    }
    // A releasing voice is still active, so it is not free here and can be stolen like a held one.
    auto voice = std::ranges::find_if(voices_, [](const BasicVoice& v) { return !v.active; });
    if (voice == voices_.end()) {
        voice = std::ranges::min_element(voices_, {}, &BasicVoice::age);  // the first of the oldest
        steal_counter_ = saturating_increment(steal_counter_);
    }
    auto assignment =
        std::ranges::find(assignments_, part_key, &std::pair<std::uint64_t, instrument::BundledInstrument>::first);
    // Counted up before it is stored as the age, so a lower age means an earlier note.
    note_counter_ = saturating_increment(note_counter_);
    std::uint8_t held = std::min<std::uint8_t>(note, 127);
    voice->part_key = part_key;
    voice->assignment =
        assignment == assignments_.end() ? SIZE_MAX : static_cast<std::size_t>(assignment - assignments_.begin());
    voice->kind = assignment == assignments_.end() ? instrument::BundledInstrument::Default : assignment->second;
    voice->age = note_counter_;
    voice->frequency = note_frequencies_[held];
    voice->phase = 0.0f;
    voice->amplitude = static_cast<float>(velocity) / 127.0f;
    voice->envelope = 0.0f;
    voice->note = held;
    voice->active = true;
    voice->releasing = false;
}

void BasicSynth::note_off(std::uint64_t part_key, std::uint8_t note) {
    for (BasicVoice& voice : voices_) {
        if (voice.active && voice.part_key == part_key && voice.note == note) {
            // The voice keeps sounding until its envelope reaches 0. A note struck twice holds two
            // voices, and both are released here.
            voice.releasing = true;
        }
    }
}

void BasicSynth::release_all() {
    for (BasicVoice& voice : voices_) {
        if (voice.active) {
            voice.releasing = true;
        }
    }
}

void BasicSynth::reset() {
    // Cuts sounding notes at once, without a release; assignments and the frequency table stay.
    std::ranges::fill(voices_, BasicVoice{});
    note_counter_ = 0;
    steal_counter_ = 0;
}

void BasicSynth::render_stereo_block(std::span<float> left, std::span<float> right, const mixer::MixerState& mixer) {
    mixer.fill_stereo_gains(gains_);
    std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        float sum_left = 0.0f;
        float sum_right = 0.0f;
        for (BasicVoice& voice : voices_) {
            if (!voice.active) {
                continue;
            }
            const Envelope& envelope = kEnvelopes[kind_index(voice.kind)];
            if (voice.releasing) {
                // Falls from the level reached so far, so a note released during its attack fades
                // sooner. One released before any frame was rendered is still at 0 and ends here
                // unheard.
                voice.envelope = std::max(voice.envelope - envelope.release, 0.0f);
                if (voice.envelope <= 0.0f) {
                    voice.active = false;
                    continue;
                }
            } else {
                voice.envelope = std::min(voice.envelope + envelope.attack, 1.0f);
                if (voice.kind == instrument::BundledInstrument::Piano) {
                    // Lowers the amplitude, not the envelope, so release starts from the faded
                    // loudness; a held note halves in about 990 frames.
                    voice.amplitude *= kPianoHeldDecay;
                }
            }
            float sample = waveform(voice.kind, voice.phase) * voice.amplitude * voice.envelope;
            // An unassigned part's SIZE_MAX fails this test: its voice adds nothing but still ages
            // through its envelope and phase.
            if (voice.assignment < gains_.size()) {
                sum_left += sample * gains_[voice.assignment].first;
                sum_right += sample * gains_[voice.assignment].second;
            }
            float advanced = voice.phase + voice.frequency / sample_rate_;
            // Keeps only the fraction, so the phase stays in the range `waveform` expects and
            // loses no precision on long notes.
            voice.phase = advanced - std::floor(advanced);
        }
        left[i] = std::clamp(sum_left, -1.0f, 1.0f);
        right[i] = std::clamp(sum_right, -1.0f, 1.0f);
    }
}

}  // namespace quova_audio::synth
