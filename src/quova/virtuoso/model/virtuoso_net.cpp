/*
 * Checks a score's flat input and its note locations, then runs the encoder and the decoder on
 * them. predict_flat first rejects input of the wrong shape, converts the locations to group
 * numbers and encodes the notes. It then compares the measure numbers with the groups they form,
 * and only after that builds the per-measure tempo rows for the decoder. Each failure comes back
 * as a NetError, and no later step runs.
 */
#include "quova/virtuoso/model/virtuoso_net.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "quova/virtuoso/model/hierarchy.h"

namespace quova_virtuoso::net {

namespace {

// Input columns the measure-level decoder reads besides its encoding.
constexpr std::size_t measure_tempo_width = 8;
// A result row of eight values holds input column 4, then columns 77 and 78, then columns 27 to
// 31.
constexpr std::size_t first_note_tempo_column = 4;
constexpr std::size_t first_note_section_columns[] = {77, 78};
constexpr std::size_t group_row_first_column = 27;
constexpr std::size_t group_row_columns = 5;

NetError location_length(const char* name, std::size_t found, std::size_t expected) {
    NetError error;
    error.kind = NetErrorKind::LocationLength;
    error.detail = name;
    error.found = found;
    error.expected = expected;
    return error;
}

// Locations as the network's group numbers; a value outside the range of one cannot group notes.
template <class T>
base::Result<std::vector<std::uint32_t>, NetError> group_numbers(const std::vector<T>& values, const char* name) {
    std::vector<std::uint32_t> result;
    result.reserve(values.size());
    for (const T value : values) {
        // The range check comes before the narrowing cast, which would otherwise turn 4294967296
        // into group 0 without notice.
        if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max()) {
            return base::fail(NetError::inconsistent(fmt::format("{} location {} is out of range", name, value)));
        }
        result.push_back(static_cast<std::uint32_t>(value));
    }
    return result;
}

// Counts measures from the first note's number to the largest one: 3, 3, 4, 5 gives 5 − 3 + 1 = 3.
// The differences are signed, so a number below the first is negative and loses to 0 instead of
// wrapping around.
std::size_t measure_span(std::span<const std::uint32_t> measures) {
    std::int64_t largest = 0;
    for (std::size_t i = 1; i < measures.size(); ++i) {
        largest = std::max<std::int64_t>(largest, static_cast<std::int64_t>(measures[i]) - measures[0]);
    }
    return static_cast<std::size_t>(largest) + 1;
}

// Needs at least one input row and no more groups than input rows, since row g is read for every
// group. predict_flat makes sure of both before it calls.
tensor::Matrix measure_tempo(const tensor::Matrix& inputs, std::size_t groups) {
    auto result = tensor::Matrix::zeros(groups, measure_tempo_width);
    const auto first = inputs.row(0);
    for (std::size_t g = 0; g < groups; ++g) {
        auto row = result.row(g);
        // These three values come from the score's first note and are the same in every measure
        // row.
        row[0] = first[first_note_tempo_column];
        row[1] = first[first_note_section_columns[0]];
        row[2] = first[first_note_section_columns[1]];
        // The trained network was given these columns from row g, not from the group's first note.
        const auto source = inputs.row(g);
        std::copy_n(source.begin() + group_row_first_column, group_row_columns, row.begin() + 3);
    }
    return result;
}

}  // namespace

// Loads the encoder first and stops at its error, so a weights file that fits neither part reports
// the encoder's problem.
base::Result<VirtuosoNet, NetError> VirtuosoNet::from_weights(const weights::SafeTensors& weights) {
    auto encoder = encoder::ScoreEncoder::load(weights);
    if (!encoder) {
        return base::fail(NetError::from_weights(std::move(encoder).error()));
    }
    auto decoder = decoder::PerformanceDecoder::load(weights);
    if (!decoder) {
        return base::fail(NetError::from_weights(std::move(decoder).error()));
    }
    return VirtuosoNet(std::move(*encoder), std::move(*decoder));
}

base::Result<std::vector<decoder::PredictionRow>, NetError> VirtuosoNet::predict_flat(
    std::span<const float> inputs, const features::NoteLocations& locations, std::span<const float> style) const {
    constexpr std::size_t width = encoder::input_width;
    // Empty input passes this test, as 0 is a multiple of any width, and is reported as having no
    // notes just below.
    if (inputs.size() % width != 0) {
        NetError error;
        error.kind = NetErrorKind::RaggedInput;
        error.found = inputs.size();
        return base::fail(std::move(error));
    }
    if (inputs.empty()) {
        NetError error;
        error.kind = NetErrorKind::NoNotes;
        return base::fail(std::move(error));
    }
    const std::size_t n = inputs.size() / width;
    if (locations.beat.size() != n) {
        return base::fail(location_length("beat", locations.beat.size(), n));
    }
    if (locations.measure.size() != n) {
        return base::fail(location_length("measure", locations.measure.size(), n));
    }
    if (locations.section.size() != n) {
        return base::fail(location_length("section", locations.section.size(), n));
    }
    if (locations.voice.size() != n) {
        return base::fail(location_length("voice", locations.voice.size(), n));
    }
    const auto beats = TRY(group_numbers(locations.beat, "beat"));
    const auto measures = TRY(group_numbers(locations.measure, "measure"));
    const auto voices = TRY(group_numbers(locations.voice, "voice"));

    const auto matrix = tensor::Matrix::from_vec(n, width, std::vector<float>(inputs.begin(), inputs.end()));
    const auto embedding = TRY(encoder_.encode(matrix, beats, measures, voices));

    // The boundary list has one entry more than there are groups, because it also holds the end of
    // the last one.
    const std::size_t groups = hierarchy::group_boundaries(measures).size() - 1;
    const std::size_t span = n == 1 ? 1 : measure_span(measures);
    // A gap in the numbering shows up here: measures 0, 0, 2 span three, but a group starts only
    // on a rise of exactly one, so they form a single group. The second condition keeps
    // measure_tempo inside the input rows.
    if (span != groups || groups > n) {
        return base::fail(
            NetError::inconsistent(fmt::format("measure indices span {} measures but form {} groups", span, groups)));
    }
    return decoder_.decode(embedding, measure_tempo(matrix, groups), style, beats, measures);
}

}  // namespace quova_virtuoso::net
