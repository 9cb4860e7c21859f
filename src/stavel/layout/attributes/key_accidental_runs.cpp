/*
 * Turns circle-of-fifths numbers into runs of places in the written order of sharps or flats. A
 * cancellation starts as the old key's whole run and loses from its front what the new key keeps.
 */
#include "stavel/layout/attributes/key_accidental_runs.h"

#include <algorithm>
#include <cstdlib>

namespace stavel_layout::attributes {
namespace {

// A traditional key signature writes each of the seven steps at most once.
constexpr int kMostKeyAccidentals = 7;

int accidental_count(std::int8_t fifths) {
    return std::min(std::abs(static_cast<int>(fifths)), kMostKeyAccidentals);
}

}  // namespace

KeyAccidentalRun key_accidentals(std::int8_t fifths) {
    return {fifths >= 0, 1, accidental_count(fifths)};
}

KeyAccidentalRun cancelled_accidentals(std::int8_t cancelled, std::int8_t fifths) {
    KeyAccidentalRun run = key_accidentals(cancelled);
    const bool same_direction = fifths != 0 && (fifths > 0) == (cancelled > 0);
    if (same_direction) {
        // From -2 to -1, one flat is kept and the run becomes first 2, count 1. From 2 to 4, both
        // sharps are kept and count falls to 0.
        const int kept = std::min(accidental_count(fifths), run.count);
        run.first += kept;
        run.count -= kept;
    }
    return run;
}

KeyAccidentalRun cancelled_accidentals(const stavel_model::music::TraditionalKey& key) {
    if (!key.cancel) {
        return {};
    }
    return cancelled_accidentals(key.cancel->fifths, key.fifths);
}

}  // namespace stavel_layout::attributes
