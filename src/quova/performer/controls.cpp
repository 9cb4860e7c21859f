/*
 * Builds one options record in a fixed order: the style's own values first, then the swing and
 * intensity amounts, then the layer switches. The two helpers at the top only switch parameters
 * off or reset them, so a layer that is on leaves alone what the style or a zero intensity has
 * already turned off. Nothing is kept between calls.
 */
#include "quova/performer/controls.h"

namespace quova_performer::controls {

namespace {

/// Zero intensity keeps only swing (and the phrase loudness switch, which does nothing without intensity).
void clear_expressive_shaping(HumanizeOptions& o) {
    o.articulation = false;
    o.final_ritard = false;
    o.phrase = false;
    o.phrase_tempo = false;
    o.micro_timing = false;
    o.rules = {};
    o.dynamics = false;
    o.accents = false;
    o.velocity_jitter = false;
    o.pedal = false;
    o.score_pedal = false;
    o.auto_pedal = false;
    o.tempo_words = false;
}

// The steps are independent, and one layer can own both flags and rule weights. With phrase off,
// for example, the phrase flags and five rule weights go, while swing and jitter stay as they
// were.
void clear_switched_off_layers(HumanizeOptions& o, const interpretation::InterpretationLayers& layers) {
    if (!layers.dynamics) {
        o.dynamics = false;
        o.rules.high_loud = 0.0;
        o.rules.chord_voicing = 0.0;
        o.rules.balance = 0.0;
    }
    if (!layers.accents) {
        o.accents = false;
    }
    if (!layers.articulation) {
        o.articulation = false;
        o.rules.leap_articulation = 0.0;
        o.rules.repetition_articulation = 0.0;
    }
    if (!layers.pedal) {
        o.pedal = false;
        o.score_pedal = false;
        o.auto_pedal = false;
    }
    if (!layers.ritard) {
        o.final_ritard = false;
        o.tempo_words = false;
    }
    if (!layers.phrase) {
        o.phrase = false;
        o.phrase_tempo = false;
        o.rules.duration_contrast = 0.0;
        o.rules.double_duration = 0.0;
        o.rules.faster_uphill = 0.0;
        o.rules.phrase_end = 0.0;
        o.rules.sub_phrase_end = 0.0;
    }
    if (!layers.micro_timing) {
        o.micro_timing = false;
        o.rules.melody_lead = 0.0;
        o.rules.tempo_drift = 0.0;
    }
    if (!layers.swing) {
        o.swing = false;
    }
    if (!layers.jitter) {
        o.velocity_jitter = false;
    }
}

}  // namespace

HumanizeOptions resolve_humanize_options(style::PlaybackStyle style, std::uint8_t swing_percent,
                                         std::uint8_t intensity_percent,
                                         const interpretation::InterpretationLayers& layers) {
    HumanizeOptions o = style::options(style);
    // Only the distance from an even 1.0 is scaled: a ratio of 1.6 at 50 percent gives 1.3, and at
    // 200 percent 2.2.
    o.swing_ratio = 1.0 + (static_cast<double>(swing_percent) / 100.0) * (o.swing_ratio - 1.0);
    // A style without swing stays without it, whatever the percentage.
    o.swing = o.swing && swing_percent != 0;
    o.intensity = static_cast<double>(intensity_percent) / 100.0;
    if (intensity_percent == 0) {
        clear_expressive_shaping(o);
    }
    clear_switched_off_layers(o, layers);
    return o;
}

}  // namespace quova_performer::controls
