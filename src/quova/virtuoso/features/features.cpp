/*
 * Builds the numeric input matrix for a score by computing named features, laying them side by
 * side in columns and scaling them with stored statistics. extract drives the work: it asks
 * raw_feature for the values behind each key in the stats, lets layout assign the column ranges,
 * compares those with the ranges the stats record, and only then writes the flat float buffer. A
 * feature is held either as one row per note or as a single row shared by the whole score, and
 * row_of hides that difference from the writing loop. Failures travel back as a FeatureError, so
 * the caller gets a full matrix or none.
 */
#include "quova/virtuoso/features/features.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include "base/debug_text.h"
#include "base/invariant.h"
#include "quova/virtuoso/features/composers.h"
#include "quova/virtuoso/features/embedding.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::features {

namespace {

using score::Score;
using score::ScoreNote;
using Row = std::vector<double>;

// Dividing a natural logarithm by this gives the base-10 one, so a tempo of 100 becomes 2.
constexpr double ln_10 = 2.302585092994046;

// The text goes into subject, the field that otherwise holds a feature name; both column ranges
// stay empty because message() does not read them for this kind.
FeatureError invalid_score(std::string message) {
    return {FeatureErrorKind::InvalidScore, std::move(message), {}, {}};
}

double real(std::int64_t value) {
    return static_cast<double>(value);
}

std::string range_text(ColumnRange range) {
    return fmt::format("[{}, {}]", range.first, range.second);
}

/// True when b·x has no fractional part.
bool whole(double value) {
    double remainder = value - std::trunc(value);
    // Truncation rounds towards zero, so a negative value leaves a negative remainder: -1.25 gives
    // -0.25, which is shifted to 0.75.
    if (remainder < 0) {
        remainder += 1.0;
    }
    // The comparison is exact, without a tolerance, so a product that is off by one rounding step
    // does not count as whole.
    return remainder == 0.0;
}

bool one_of(std::int64_t k, std::initializer_list<std::int64_t> values) {
    return std::ranges::find(values, k) != values.end();
}

double beat_importance(double b, std::int64_t k) {
    if (b == 0) {
        return 4;
    }
    if (b == 0.5 && one_of(k, {2, 4, 6, 12})) {
        return 3;
    }
    // One third has no exact binary form, hence the tolerance instead of an equality test.
    if (std::abs(b - 1.0 / 3.0) < 0.001 && one_of(k, {3, 9})) {
        return 2;
    }
    if (whole(b * 4) && one_of(k, {2, 4})) {
        return 1;
    }
    if (k == 5 && whole(b * 5)) {
        return 2;
    }
    if (whole(b * 6) && one_of(k, {3, 6, 12})) {
        return 1;
    }
    if (whole(b * 8) && one_of(k, {2, 4})) {
        return 0.5;
    }
    if (k == 9 && whole(b * 9)) {
        return 1;
    }
    if (whole(b * 12) && one_of(k, {3, 6, 12})) {
        return 0.5;
    }
    if (k == 7 && (std::abs(7 * b - 2) < 0.001 || std::abs(5 * b - 2) < 0.001)) {
        return 2;
    }
    return 0;
}

/// Where a position lies within a span, as a fraction of it. A span of no length (the only measure of a
/// one-bar score, or the music of a single note) places everything at its start, so short scores still perform.
double fraction_of(double offset, double span) {
    return span == 0 ? 0.0 : offset / span;
}

/// The end of the music, found by walking back from the last note until notes end well before it.
double piece_length(const Score& score) {
    // Also keeps size() - 1 below from wrapping round on an empty score. The zero returned makes
    // fraction_of place the note at 0.
    if (score.notes.size() < 2) {
        return 0;
    }
    // The latest end seen so far and the position of the note it belongs to; the two must change
    // together, because the stopping test measures from that position.
    double kept_end = 0;
    double kept_position = 0;
    for (std::size_t i = score.notes.size() - 1; i >= 1; --i) {
        const ScoreNote& note = score.notes[i];
        const double end = real(note.position) + real(note.duration);
        if (end > kept_end) {
            kept_end = end;
            kept_position = real(note.position);
        } else if (end < kept_position - 4.0 * real(note.duration)) {
            break;
        }
    }
    return kept_end;
}

// Thirteen values: a scaled octave, then a one-hot pitch class. Pitch 60 has octave 5 and class 0,
// giving 0 in the first place and 1 in the second; pitch 73 gives 0.25 and sets the place for
// class 1.
Row pitch_vector(std::int64_t pitch) {
    // Integer division truncates, so negative pitches are rounded down by hand: -1 and -12 both
    // land in octave -1, and -13 in octave -2. The class below is wrapped in the same way, which
    // keeps the index between 1 and 12.
    const std::int64_t octave = pitch >= 0 ? pitch / 12 : -((-pitch + 11) / 12);
    const std::int64_t pitch_class = ((pitch % 12) + 12) % 12;
    Row values(13, 0.0);
    values[0] = real(octave - 5) * 0.25;
    values[static_cast<std::size_t>(1 + pitch_class)] = 1.0;
    return values;
}

/// The places of a time signature's nine features: what its numerator makes of the metre, then its beat unit.
namespace meter_place {
// These numbers are column offsets within the feature, so renumbering them changes which input of
// the network a metre reaches.
constexpr std::size_t kDuple = 0;
constexpr std::size_t kTriple = 1;
constexpr std::size_t kQuadruple = 2;
constexpr std::size_t kCompound = 3;
constexpr std::size_t kOtherNumerator = 4;
constexpr std::size_t kHalf = 5;
constexpr std::size_t kQuarter = 6;
constexpr std::size_t kEighth = 7;
constexpr std::size_t kSixteenth = 8;  // and shorter
constexpr std::size_t kCount = 9;
}  // namespace meter_place

/// A numerator or a denominator, and the features it sets, one bit a place.
struct MeterFeatures {
    std::int64_t value;
    std::uint16_t places;
};

constexpr std::uint16_t place_bit(std::size_t place) {
    // The shift yields an unsigned int, hence the cast; nine places fit in sixteen bits.
    return static_cast<std::uint16_t>(1U << place);
}

// A numerator may set several places at once: 6 counts as duple and compound, 12 as duple,
// quadruple and compound.
constexpr std::array<MeterFeatures, 7> kNumeratorFeatures{{
    {2, place_bit(meter_place::kDuple)},
    {3, place_bit(meter_place::kTriple)},
    {4, place_bit(meter_place::kDuple) | place_bit(meter_place::kQuadruple)},
    {6, place_bit(meter_place::kDuple) | place_bit(meter_place::kCompound)},
    {9, place_bit(meter_place::kTriple) | place_bit(meter_place::kCompound)},
    {12, place_bit(meter_place::kDuple) | place_bit(meter_place::kQuadruple) | place_bit(meter_place::kCompound)},
    {24, place_bit(meter_place::kDuple) | place_bit(meter_place::kQuadruple) | place_bit(meter_place::kCompound)},
}};

constexpr std::array<MeterFeatures, 5> kDenominatorFeatures{{
    {2, place_bit(meter_place::kHalf)},
    {4, place_bit(meter_place::kQuarter)},
    {8, place_bit(meter_place::kEighth)},
    {16, place_bit(meter_place::kSixteenth)},
    {32, place_bit(meter_place::kSixteenth)},
}};

/// The places `value` sets in `table`, or `otherwise` for a value the table does not hold.
std::uint16_t meter_places(std::span<const MeterFeatures> table, std::int64_t value, std::uint16_t otherwise) {
    const auto entry = std::ranges::find(table, value, &MeterFeatures::value);
    return entry == table.end() ? otherwise : entry->places;
}

// Joins the two lookups into one bit set and spreads it over nine values. A signature of 6/8 sets
// places 0, 3 and 7. A numerator outside its table, such as 5, sets the place for other
// numerators, while a denominator outside its table sets nothing.
Row time_signature_vector(std::int64_t numerator, std::int64_t denominator) {
    const std::uint16_t places = meter_places(kNumeratorFeatures, numerator, place_bit(meter_place::kOtherNumerator)) |
                                 meter_places(kDenominatorFeatures, denominator, 0);
    Row values(meter_place::kCount, 0.0);
    for (std::size_t place = 0; place < meter_place::kCount; ++place) {
        if ((places & place_bit(place)) != 0) {
            values[place] = 1.0;
        }
    }
    return values;
}

/// One value per note, from a function of the note that cannot fail.
FeatureValue each_note(const Score& score, const std::function<Row(const ScoreNote&)>& row) {
    std::vector<Row> rows;
    rows.reserve(score.notes.size());
    for (const ScoreNote& note : score.notes) {
        rows.push_back(row(note));
    }
    return per_note(std::move(rows));
}

/// One value per note from the note and its measure's start and length.
base::Result<FeatureValue, FeatureError> each_note_in_measure(
    const Score& score, const std::function<double(const ScoreNote&, double start, double length)>& value) {
    std::vector<Row> rows;
    rows.reserve(score.notes.size());
    for (const ScoreNote& note : score.notes) {
        // TRY returns the error of the first note whose measure is out of range, and the rows
        // gathered so far are dropped.
        const auto [start, length] = TRY(measure_span(score, note));
        rows.push_back({value(note, real(start), real(length))});
    }
    return per_note(std::move(rows));
}

// The width of a per-note feature is read from its first row, so its rows are expected to be
// equally long.
std::size_t value_width(const FeatureValue& value) {
    if (const auto* constant = std::get_if<Constant>(&value)) {
        return constant->values.size();
    }
    const auto& rows = std::get<PerNote>(value).rows;
    return rows.empty() ? 1 : rows.front().size();
}

// A constant ignores r and gives the same row for every note. The reference points into value,
// which must outlive it.
const Row& row_of(const FeatureValue& value, std::size_t r) {
    if (const auto* constant = std::get_if<Constant>(&value)) {
        return constant->values;
    }
    return std::get<PerNote>(value).rows[r];
}

// Closes gaps in a list of indices, so that groups without notes leave no hole: 0, 1, 4, 5 becomes
// 0, 1, 2, 3. At the 4 the offset becomes 1 - 4 + 1 = -2, and it stays in force for the indices
// that follow. Counting starts from an assumed previous index of 0, so a list that opens with 3
// starts at 1.
std::vector<std::int64_t> compacted(const std::vector<std::size_t>& raw) {
    std::vector<std::int64_t> out;
    out.reserve(raw.size());
    std::int64_t previous = 0;
    std::int64_t offset = 0;
    for (const std::size_t index : raw) {
        const auto e = static_cast<std::int64_t>(index);
        if (e - previous >= 2) {
            offset += previous - e + 1;  // a jump of two or more advances by one
        }
        // The offset is zero or less, so an index that steps back after a jump could go negative:
        // 0, 4, 1 would end in -2 and is held at 0.
        out.push_back(std::max<std::int64_t>(e + offset, 0));
        previous = e;
    }
    return out;
}

}  // namespace

std::string FeatureError::message() const {
    switch (kind) {
        case FeatureErrorKind::UnknownFeature:
            return fmt::format("unknown score feature {}", base::quoted(subject));
        case FeatureErrorKind::LayoutMismatch:
            return fmt::format("feature layout mismatch for {}: computed {}, stats say {}", base::quoted(subject),
                               range_text(computed), range_text(expected));
        case FeatureErrorKind::InvalidScore:
            // Leaves the switch for the return below, which also gives a kind outside the
            // enumerators some text.
            break;
    }
    return "invalid score for feature extraction: " + subject;
}

FeatureValue per_note(std::vector<std::vector<double>> rows) {
    return PerNote{std::move(rows)};
}

// One-hot over the known names, compared exactly. A name that is not found takes the last slot, so
// the vector has exactly one 1. The name list must not be longer than the slots, as the position
// found is used as an index unchecked.
std::array<double, composer_slots> composer_vector(std::string_view composer) {
    std::array<double, composer_slots> slots{};
    const auto found = std::ranges::find(composer_names, composer);
    slots[found == composer_names.end() ? composer_slots - 1
                                        : static_cast<std::size_t>(found - composer_names.begin())] = 1.0;
    return slots;
}

// Measures are numbered from 1. With starts 0, 480 and 960, measure 2 gives 480 and 480; measure 3
// has no following start and borrows the length before it, giving 960 and 480. A score with a
// single measure yields length 0, which callers that divide must allow for.
base::Result<std::pair<std::int64_t, std::int64_t>, FeatureError> measure_span(const Score& score,
                                                                               const ScoreNote& note) {
    const auto count = static_cast<std::int64_t>(score.measure_starts.size());
    const std::int64_t m = note.measure;
    // Must come before the indexing below; with no measure starts at all it rejects every note.
    if (m > count || m < 1) {
        return base::fail(invalid_score(fmt::format("measure {} is outside the first part", m)));
    }
    const auto& starts = score.measure_starts;
    const std::int64_t start = starts[static_cast<std::size_t>(m - 1)];
    if (m < count) {
        return std::pair{start, starts[static_cast<std::size_t>(m)] - start};
    }
    // The last measure is as long as the one before it.
    return std::pair{start, count == 1 ? 0 : start - starts[static_cast<std::size_t>(m - 2)]};
}

// Computes one feature by name, before any normalisation. Values that belong to the whole score
// come back as a Constant, the others as one row per note.
base::Result<FeatureValue, FeatureError> raw_feature(const Score& score, std::string_view composer,
                                                     std::string_view name) {
    // The features qpm_primo and tempo_primo read the first note, which an empty score does not
    // have.
    base::invariant(!score.notes.empty(), "a score to perform has at least one note");
    // Dividing by the note's own divisions puts notes counted in different units on one scale: 480
    // of 480 and 24 of 24 are both 1. Zero divisions give an infinity or NaN here, which extract
    // turns into an error.
    const auto per_division = [](double value, const ScoreNote& note) { return value / real(note.divisions); };
    if (name == "midi_pitch") {
        return each_note(score, [](const ScoreNote& n) { return Row{real(n.pitch)}; });
    }
    if (name == "duration") {
        return each_note(score, [&](const ScoreNote& n) { return Row{per_division(real(n.duration), n)}; });
    }
    if (name == "beat_importance") {
        return each_note_in_measure(score, [](const ScoreNote& n, double start, double length) {
            return beat_importance((real(n.position) - start) / length, n.time_numerator);
        });
    }
    if (name == "measure_length") {
        return each_note_in_measure(score,
                                    [&](const ScoreNote& n, double, double length) { return per_division(length, n); });
    }
    if (name == "qpm_primo") {
        // Taken from the first note alone and shared by the whole score, whereas section_tempo
        // below applies the same logarithm to each note's own tempo.
        return Constant{{std::log(score.notes.front().tempo) / ln_10}};
    }
    if (name == "following_rest") {
        return each_note(score, [&](const ScoreNote& n) { return Row{per_division(real(n.following_rest), n)}; });
    }
    if (name == "distance_from_abs_dynamic") {
        return each_note(
            score, [&](const ScoreNote& n) { return Row{per_division(real(n.position) - n.abs_dynamic_position, n)}; });
    }
    if (name == "distance_from_recent_tempo") {
        return each_note(score, [&](const ScoreNote& n) {
            return Row{per_division(real(n.position) - n.recent_tempo_position, n)};
        });
    }
    if (name == "beat_position") {
        return each_note_in_measure(score, [](const ScoreNote& n, double start, double length) {
            return fraction_of(real(n.position) - start, length);
        });
    }
    if (name == "xml_position") {
        // Worked out once, outside the lambda, because it walks over the notes itself.
        const double length = piece_length(score);
        return each_note(score, [&](const ScoreNote& n) { return Row{fraction_of(real(n.position), length)}; });
    }
    if (name == "grace_order") {
        return each_note(score, [](const ScoreNote& n) { return Row{real(n.grace_order)}; });
    }
    if (name == "is_grace_note") {
        return each_note(score, [](const ScoreNote& n) { return Row{flag(n.is_grace)}; });
    }
    if (name == "preceded_by_grace_note") {
        return each_note(score, [](const ScoreNote& n) { return Row{flag(n.preceded_by_grace)}; });
    }
    if (name == "followed_by_fermata_rest") {
        return each_note(score, [](const ScoreNote& n) { return Row{flag(n.followed_by_fermata_rest)}; });
    }
    if (name == "section_tempo") {
        return each_note(score, [](const ScoreNote& n) { return Row{std::log(n.tempo) / ln_10}; });
    }
    if (name == "pitch") {
        return each_note(score, [](const ScoreNote& n) { return pitch_vector(n.pitch); });
    }
    if (name == "tempo") {
        return each_note(score, [](const ScoreNote& n) {
            return embedding::embed(n.tempo_words, embedding::tempo_table(), embedding::tempo_width);
        });
    }
    if (name == "dynamic") {
        return each_note(score, [](const ScoreNote& n) {
            return embedding::embed(n.dynamic_words, embedding::dynamic_table(), embedding::dynamic_width);
        });
    }
    if (name == "time_sig_vec") {
        return each_note(
            score, [](const ScoreNote& n) { return time_signature_vector(n.time_numerator, n.time_denominator); });
    }
    if (name == "slur_beam_vec") {
        return each_note(score, [](const ScoreNote& n) {
            // The order of the flags is the order of the feature's columns, so a new flag or a
            // swap changes the layout the weights were made for.
            return Row{flag(n.slur_start), flag(n.slur_continue), flag(n.slur_stop),
                       flag(n.beam_start), flag(n.beam_continue), flag(n.beam_stop)};
        });
    }
    if (name == "composer_vec") {
        const auto slots = composer_vector(composer);
        return Constant{{slots.begin(), slots.end()}};
    }
    if (name == "notation") {
        return each_note(score, [](const ScoreNote& n) {
            return Row{flag(n.trill),      flag(n.tenuto),        flag(n.accent), flag(n.staccato),   flag(n.fermata),
                       flag(n.arpeggiate), flag(n.strong_accent), flag(n.cue),    flag(n.grace_slash)};
        });
    }
    if (name == "tempo_primo") {
        const std::string& words = score.notes.front().tempo_words;
        // Two zeros keep the feature two columns wide when the first note has no tempo words; the
        // other branch keeps just the first two embedding values.
        if (words.empty()) {
            return Constant{{0.0, 0.0}};
        }
        const auto values = embedding::embed(words, embedding::tempo_table(), embedding::tempo_width);
        return Constant{{values[0], values[1]}};
    }
    return base::fail(FeatureError{FeatureErrorKind::UnknownFeature, std::string(name), {}, {}});
}

// Lays the features end to end in the order of keys, as half-open ranges: widths 1, 13 and 2 give
// [0, 1), [1, 14) and [14, 16). Each key must be present in values, since at() throws otherwise.
Layout layout(const std::vector<std::string>& keys, const std::map<std::string, FeatureValue>& values) {
    Layout columns;
    std::uint64_t next = 0;
    for (const std::string& key : keys) {
        const std::uint64_t width = value_width(values.at(key));
        columns.emplace_back(key, ColumnRange{next, next + width});
        next += width;
    }
    return columns;
}

NoteLocations note_locations(const Score& score) {
    std::vector<double> measure_starts;
    measure_starts.reserve(score.measure_starts.size());
    for (const std::int64_t start : score.measure_starts) {
        // Converted to doubles so that measures can be searched with the same call as beats and
        // tempo sections.
        measure_starts.push_back(real(start));
    }
    std::vector<std::size_t> beats;
    std::vector<std::size_t> measures;
    NoteLocations locations;
    for (const ScoreNote& note : score.notes) {
        const double position = real(note.position);
        beats.push_back(score::positions::binary_index(score.beat_positions, position));
        measures.push_back(score::positions::binary_index(measure_starts, position));
        locations.section.push_back(score::positions::binary_index(score.tempo_change_positions, position));
        // Negative voices are folded into voice 0.
        locations.voice.push_back(std::max<std::int64_t>(note.voice, 0));
    }
    // Only beats and measures have their gaps closed; sections keep the index the search returned.
    locations.beat = compacted(beats);
    locations.measure = compacted(measures);
    return locations;
}

base::Result<ScoreInput, FeatureError> extract(const Score& score, std::string_view composer,
                                               const stats::Stats& stats) {
    // A copy, because the unnormalised names are appended to it below and the stats are read-only.
    std::vector<std::string> keys = stats.input_keys;
    std::map<std::string, FeatureValue> values;
    for (const std::string& key : keys) {
        values.insert_or_assign(key, TRY(raw_feature(score, composer, key)));
    }
    // The network also reads some features unnormalised.
    for (const std::string_view name :
         {"midi_pitch", "duration", "beat_importance", "measure_length", "following_rest"}) {
        // Only features the stats ask for are duplicated; the others are not computed for this
        // purpose.
        const auto found = values.find(std::string(name));
        if (found == values.end()) {
            continue;
        }
        const std::string copy = fmt::format("{}_unnorm", name);
        values.insert_or_assign(copy, found->second);
        // Appending puts these columns behind those of the stats' own keys, whose positions
        // therefore do not move. The values stay raw later on unless the stats hold an entry under
        // the new name, because normalisation is looked up by name.
        keys.push_back(copy);
    }

    const Layout columns = layout(keys, values);
    // Compares computed ranges with recorded ones before anything is written, since shifted
    // columns would feed the network plausible but wrong values. A feature the stats have no range
    // for is not compared.
    if (const auto input = stats.key_to_dim.find("input"); input != stats.key_to_dim.end()) {
        for (const auto& [name, range] : columns) {
            const auto expected = input->second.find(name);
            if (expected != input->second.end() && expected->second != range) {
                return base::fail(FeatureError{FeatureErrorKind::LayoutMismatch, name, range, expected->second});
            }
        }
    }

    ScoreInput input;
    // The ranges leave no gaps, so the end of the last one is the total width.
    input.width = columns.empty() ? 0 : static_cast<std::size_t>(columns.back().second.second);
    const std::size_t rows = score.notes.size();
    input.features.assign(rows * input.width, 0.0F);
    for (const auto& [name, range] : columns) {
        const auto normalisation = stats.stats.find(name);
        const FeatureValue& value = values.at(name);
        const auto columns_here = static_cast<std::size_t>(range.second - range.first);
        for (std::size_t r = 0; r < rows; ++r) {
            const Row& row = row_of(value, r);
            // Limits the copy to the columns reserved for the feature; cells a shorter row does
            // not reach keep the 0 they were filled with.
            const std::size_t count = std::min(row.size(), columns_here);
            for (std::size_t c = 0; c < count; ++c) {
                // One mean and one deviation serve all columns of a feature. A pitch of 72 with
                // mean 64 and deviation 8 becomes 1; a deviation of 0 gives an infinity or NaN,
                // which the check below refuses.
                const double v = normalisation == stats.stats.end()
                                     ? row[c]
                                     : (row[c] - normalisation->second.mean) / normalisation->second.stds;
                // The network must never see a value that is not a number.
                if (!std::isfinite(v) || std::abs(v) > std::numeric_limits<float>::max()) {
                    // The range is tested on the double, before the cast to float. Notes are
                    // counted from 1 in the message.
                    return base::fail(invalid_score(
                        fmt::format("the feature {} of note {} is not a finite number", base::quoted(name), r + 1)));
                }
                // Row-major index: with width 10, row 2, a range starting at 3 and c = 1, the
                // value goes to 2 * 10 + 3 + 1 = 24.
                input.features[r * input.width + static_cast<std::size_t>(range.first) + c] = static_cast<float>(v);
            }
        }
    }
    input.locations = note_locations(score);
    return input;
}

}  // namespace quova_virtuoso::features
