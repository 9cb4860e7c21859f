// The numbers and switches that decide how a performance is humanised. A playback style fixes a whole record
// (style.h); the musician's controls then scale and switch parts of it off (controls.h).
#pragma once

#include <cstdint>

namespace quova_performer {

/// The weights of the performance rules. A weight of 0 switches its rule off.
struct RuleWeights {
    double duration_contrast = 0.0;        // short notes shorter and softer, long notes longer and louder
    double double_duration = 0.0;          // 2:1 and 3:1 rhythms evened out
    double faster_uphill = 0.0;            // rising stepwise lines hurried
    double phrase_end = 0.0;               // lingering and breathing at phrase ends
    double sub_phrase_end = 0.0;           // the same, lighter, at sub-phrase ends
    double leap_articulation = 0.0;        // a small gap before a leap
    double repetition_articulation = 0.0;  // a small gap before a repeated note
    double high_loud = 0.0;                // higher notes louder
    double chord_voicing = 0.0;            // the top of a chord brought out, inner voices softer
    double melody_lead = 0.0;              // milliseconds the melody sounds ahead of its chord
    double tempo_drift = 0.0;              // percent of slow tempo wander (read by the tempo map, not the rules)
    double offbeat_accent = 0.0;           // off-beat eighths louder
    double offbeat_shortening = 0.0;       // off-beat eighths shorter
    double balance = 0.0;                  // melody and accompaniment brought closer in loudness
    double beat_delay = 0.0;               // milliseconds notes on the beat are laid back

    friend bool operator==(const RuleWeights&, const RuleWeights&) = default;
};

/// The parameter record of one humanising run. The member values are those of the default style.
struct HumanizeOptions {
    double intensity = 1.0;  // overall strength, 0 to 1
    double default_level = 72.0;
    double hairpin_depth = 18.0;
    std::uint64_t seed = 0x9E3779B9;  // velocity jitter and tempo drift

    RuleWeights rules{.leap_articulation = 1.0,
                      .repetition_articulation = 1.0,
                      .high_loud = 1.0,
                      .chord_voicing = 1.0,
                      .melody_lead = 12.0,
                      .balance = 1.0};

    double legato_percent = 100.0;
    double staccato_percent = 50.0;
    double staccatissimo_percent = 33.0;
    double accent_gain = 1.2;
    double strong_accent_gain = 1.5;
    double sforzando_gain = 1.5;
    bool articulation = true;

    double final_ritard_ratio = 0.65;
    double final_ritard_exponent = 2.0;
    double final_ritard_quarters = 8.0;
    bool final_ritard = false;

    double swing_ratio = 1.5;
    double swing_offbeat = 0.5;  // in beats
    bool swing = false;
    bool swing_follows_tempo = false;
    bool inegales = false;  // only stepwise pairs of nearly equal notes are swung

    double timing_jitter_ms = 4.0;
    std::uint64_t timing_seed = 0x6D6963726F74696D;
    double downbeat_jitter_scale = 0.35;
    std::uint32_t jitter_uniforms = 3;
    bool micro_timing = true;

    double phrase_tempo_depth = 0.06;
    double phrase_dynamics_db = 4.0;
    double phrase_sub_weight = 0.5;
    double phrase_peak = 0.4;
    double phrase_min_quarters = 2.0;
    double phrase_max_quarters = 32.0;
    double phrase_rest_gap = 0.5;
    double phrase_fade_quarters = 4.0;
    std::uint32_t phrase_default_measures = 4;
    bool phrase = true;
    bool phrase_tempo = false;
    bool phrase_dynamics = true;

    std::uint32_t velocity_jitter_range = 4;
    bool dynamics = true;
    bool accents = true;
    bool velocity_jitter = true;

    bool pedal = true;
    bool score_pedal = true;
    bool auto_pedal = true;

    bool tempo_words = true;

    friend bool operator==(const HumanizeOptions&, const HumanizeOptions&) = default;
};

[[nodiscard]] inline RuleWeights scaled(const RuleWeights& w, double factor) {
    return {w.duration_contrast * factor,
            w.double_duration * factor,
            w.faster_uphill * factor,
            w.phrase_end * factor,
            w.sub_phrase_end * factor,
            w.leap_articulation * factor,
            w.repetition_articulation * factor,
            w.high_loud * factor,
            w.chord_voicing * factor,
            w.melody_lead * factor,
            w.tempo_drift * factor,
            w.offbeat_accent * factor,
            w.offbeat_shortening * factor,
            w.balance * factor,
            w.beat_delay * factor};
}

}  // namespace quova_performer
