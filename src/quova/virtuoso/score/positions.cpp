/*
 * Places a position on a list of values by bisection, and lays out the beats of a score's first
 * part. For each measure the grid builder looks up the time signature in force with that same
 * bisection, then compares the length the signature implies with the actual one. Measures that
 * agree get evenly spaced beats; the others get as many as their length needs, and an irregular
 * first measure is counted back from the second. Bad input ends the build with an error.
 */
#include "quova/virtuoso/score/positions.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quova_virtuoso::score::positions {

std::size_t binary_index(std::span<const double> values, double x) {
    if (values.size() <= 1 || x < values.front()) {
        return 0;
    }
    // The bisection is spelled out because some callers hand over lists that are only nearly ascending (a copied
    // dynamic placed just after its original but listed before it), and they rely on where it lands.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(values.size()) - 1;
    while (low < high) {
        const std::ptrdiff_t middle = low + (high - low) / 2;
        const double value = values[static_cast<std::size_t>(middle)];
        // Reading middle + 1 stays in range because middle is below high here.
        if (value < x && x < values[static_cast<std::size_t>(middle) + 1]) {
            return static_cast<std::size_t>(middle);
        }
        // In 0, 4, 4, 8 a search for 4 hits index 1 and moves on to 2, the end of the run.
        if (x == value) {
            auto last = static_cast<std::size_t>(middle);
            while (last + 1 < values.size() && values[last + 1] == x) {
                ++last;
            }
            return last;
        }
        if (x < value) {
            high = middle - 1;
        } else {
            // On an ascending list low only moves to a value not above x, so the search closes on
            // the right index; an x past the end gives the last one.
            low = middle + 1;
        }
    }
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(high, 0));
}

namespace {

/// Compound meters are counted in their dotted beats.
std::int64_t grid_beats_per_measure(std::int64_t numerator) {
    switch (numerator) {
        case 6:
            return 2;
        case 9:
        case 18:
            return 3;
        case 12:
        case 24:
            return 4;
        default:
            return numerator;
    }
}

// Runs to the next measure's start, or for the last measure to its latest note end, using the
// durations the notes hold at the time of the call.
base::Result<double, ScoreError> actual_length(const musicxml::Document& document, std::size_t j) {
    const auto& measures = document.parts.front().measures;
    const auto start = measures[j].start;
    if (j + 1 < measures.size()) {
        return static_cast<double>(measures[j + 1].start - start);
    }
    if (measures[j].notes.empty()) {
        return base::fail(unsupported("the last measure is empty"));
    }
    // In reals, so that positions read from a file cannot overflow.
    double end = -std::numeric_limits<double>::infinity();
    for (const std::size_t index : measures[j].notes) {
        const auto& note = document.notes[index];
        end = std::max(end, static_cast<double>(note.start) + static_cast<double>(note.duration));
    }
    return end - static_cast<double>(start);
}

// Called before the beats are generated, so an extreme meter or length cannot make the grid grow
// without limit.
base::Result<void, ScoreError> check_beat_count(double count) {
    if (count > max_beats_per_measure) {
        return base::fail(unsupported(fmt::format("a measure holds more than {} beats", max_beats_per_measure)));
    }
    return {};
}

// Irregular measures can overlap beats already placed; dropping positions not past the last one
// keeps those repeats out.
void append_if_later(std::vector<double>& grid, double position) {
    if (grid.empty() || position > grid.back()) {
        grid.push_back(position);
    }
}

}  // namespace

base::Result<std::vector<double>, ScoreError> beat_positions(musicxml::Document& document,
                                                             std::span<const musicxml::TimeSignature> time_signatures) {
    if (time_signatures.empty()) {
        return base::fail(unsupported("the score has no time signature"));
    }
    std::vector<double> grid;
    if (document.parts.empty()) {
        return grid;
    }
    std::vector<double> signature_positions;
    signature_positions.reserve(time_signatures.size());
    for (const auto& signature : time_signatures) {
        signature_positions.push_back(static_cast<double>(signature.position));
    }

    auto& measures = document.parts.front().measures;
    for (std::size_t j = 0; j < measures.size(); ++j) {
        const double h = static_cast<double>(measures[j].start);
        const auto& signature = time_signatures[binary_index(signature_positions, h)];
        const double length = TRY(actual_length(document, j));
        const std::int64_t beats = grid_beats_per_measure(signature.numerator);
        // With 4 divisions per quarter, 6/8 gives 4 * 6 / 8 * 4 = 12, and its 2 grid beats are 6
        // apart.
        const double nominal = static_cast<double>(signature.divisions) * static_cast<double>(signature.numerator) /
                               static_cast<double>(signature.denominator) * 4.0;
        // The flag is only ever set here, so a measure already marked implicit takes the irregular
        // path even when its length fits.
        if (nominal != length) {
            measures[j].implicit = true;
        }
        const double beat = nominal / static_cast<double>(beats);

        if (!measures[j].implicit) {
            TRY(check_beat_count(static_cast<double>(beats)));
            for (std::int64_t l = 0; l < beats; ++l) {
                grid.push_back(h + beat * static_cast<double>(l));
            }
            continue;
        }
        // An irregular measure is covered by as many beats as it needs, rounded up.
        const double count = std::ceil((length / nominal) / (1.0 / static_cast<double>(beats)));
        // A nominal length of zero makes the count infinite or NaN, which must not reach the
        // integer cast; the measure then adds no beats.
        if (!std::isfinite(count)) {
            continue;
        }
        TRY(check_beat_count(count));
        const auto k = static_cast<std::int64_t>(count);
        if (k <= 0) {
            continue;
        }
        if (j > 0) {
            for (std::int64_t l = 0; l < k; ++l) {
                append_if_later(grid, h + beat * static_cast<double>(l));
            }
            continue;
        }
        // A pickup is counted back from the first full measure.
        if (measures.size() < 2) {
            return base::fail(unsupported("a one-measure pickup score"));
        }
        const double second_start = static_cast<double>(measures[1].start);
        // In 4/4 with beats of 4, a pickup of length 6 from 0 needs 2 beats, placed at 6 - 8 = -2
        // and 6 - 4 = 2, so the grid can begin before the score does.
        for (std::int64_t m = -k; m <= -1; ++m) {
            append_if_later(grid, second_start + beat * static_cast<double>(m));
        }
    }
    return grid;
}

}  // namespace quova_virtuoso::score::positions
