// The interpretation layers the musician can switch off one by one.
#pragma once

#include <string>

namespace quova_performer::interpretation {

struct InterpretationLayers {
    bool dynamics = true;      // score dynamics and hairpins shaping velocity
    bool accents = true;       // metric accents
    bool articulation = true;  // staccato and legato note lengths
    bool pedal = true;         // the sustain pedal on piano parts
    bool ritard = true;        // the slowing into the final cadence, tempo words and fermatas
    bool phrase = true;        // the tempo and loudness arch of each phrase
    bool micro_timing = true;  // seeded timing shifts of a few milliseconds
    bool swing = true;         // the swing or inégales off-beat delay
    bool jitter = true;        // seeded per-note velocity variation

    [[nodiscard]] bool all_enabled() const {
        return dynamics && accents && articulation && pedal && ritard && phrase && micro_timing && swing && jitter;
    }
    friend bool operator==(const InterpretationLayers&, const InterpretationLayers&) = default;
};

/// `InterpretationLayers { dynamics: true, accents: true, ... }`
[[nodiscard]] std::string debug_text_of(const InterpretationLayers& layers);

}  // namespace quova_performer::interpretation
