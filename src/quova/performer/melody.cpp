/*
 * Draws a single melody line out of all parts. The onsets of every part are merged into one grid,
 * and at each grid point the parts are tried in document order until one starts a note or still
 * holds one. Cursors into the sorted notes only move forward, so the grid must ascend.
 */
#include "quova/performer/melody.h"

#include <algorithm>
#include <cmath>

#include "base/checked.h"

namespace quova_performer::melody {

namespace {

using articulation::SoundNote;

/// The shortest distance between two melody onsets.
constexpr double kMinimumIoi = 0.000001;

std::vector<double> onset_grid(std::span<const expression::PartExpression> parts) {
    std::vector<double> onsets;
    for (const auto& part : parts) {
        for (const SoundNote& note : part.notes) {
            onsets.push_back(note.onset);
        }
    }
    std::ranges::sort(onsets, base::FloatTotalLess{});
    std::vector<double> grid;
    grid.reserve(onsets.size());
    for (double t : onsets) {
        // Compared with the first onset of a group, not the latest, so a chain of close onsets
        // cannot stretch one grid point.
        if (grid.empty() || !(t - grid.back() < kSamePosition)) {
            grid.push_back(t);
        }
    }
    return grid;
}

}  // namespace

std::vector<MelodyNote> extract(std::span<const expression::PartExpression> parts) {
    std::vector<std::vector<const SoundNote*>> sorted(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (const SoundNote& note : parts[p].notes) {
            sorted[p].push_back(&note);
        }
        std::ranges::stable_sort(sorted[p], base::FloatTotalLess{}, &SoundNote::onset);
    }
    std::vector<std::size_t> cursor(parts.size(), 0);
    std::vector<double> busy_until(parts.size(), -kInfinity);

    std::vector<MelodyNote> melody;
    for (double t : onset_grid(parts)) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // Notes before this onset are finished with; the latest of their ends tells how long
            // the part stays busy.
            while (cursor[p] < sorted[p].size() && sorted[p][cursor[p]]->onset < t - kSamePosition) {
                const SoundNote* note = sorted[p][cursor[p]];
                busy_until[p] = std::fmax(busy_until[p], note->onset + note->duration);
                ++cursor[p];
            }
        }
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const auto& notes = sorted[p];
            if (cursor[p] < notes.size() && std::abs(notes[cursor[p]]->onset - t) <= kSamePosition) {
                const SoundNote* best = notes[cursor[p]];
                for (std::size_t i = cursor[p] + 1; i < notes.size() && std::abs(notes[i]->onset - t) <= kSamePosition;
                     ++i) {
                    // The top note of the chord wins, and of equal pitches the last one.
                    if (notes[i]->pitch >= best->pitch) {
                        best = notes[i];
                    }
                }
                melody.push_back({p, best->onset, best->duration, best->duration, best->pitch});
                break;
            }
            if (busy_until[p] > t + kSamePosition) {
                break;  // a higher part still holds a note across this onset
            }
        }
    }
    // The interval runs to the next melody note: onsets 0 and 1.5 give 1.5 even if the first note
    // lasts 1. The last note keeps its duration.
    for (std::size_t i = 0; i + 1 < melody.size(); ++i) {
        melody[i].ioi = std::fmax(melody[i + 1].onset - melody[i].onset, kMinimumIoi);
    }
    return melody;
}

}  // namespace quova_performer::melody
