// A written note as the humaniser hears it: where it sounds and how the score says to play it.
#pragma once

#include <cstdint>

namespace quova_performer::articulation {

struct SoundNote {
    double onset = 0.0;     // quarter notes from the start of the score
    double duration = 0.0;  // quarter notes, as written (a tied note keeps only its own written value)
    std::uint8_t pitch = 0;
    bool staccato = false;
    bool staccatissimo = false;
    bool tenuto = false;  // also a detached legato
    bool accent = false;
    bool strong_accent = false;
    bool sforzando = false;
    bool slurred = false;  // starts, ends or lies under a slur

    [[nodiscard]] bool has_articulation() const {
        return staccato || staccatissimo || tenuto || accent || strong_accent || sforzando || slurred;
    }
    friend bool operator==(const SoundNote&, const SoundNote&) = default;
};

}  // namespace quova_performer::articulation
