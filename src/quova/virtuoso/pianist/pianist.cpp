/*
 * Loads the network and its statistics from a folder, then turns MusicXML into a performance. The
 * score is parsed, its features extracted, the network's predictions denormalised and the result
 * rendered; the first step to fail ends the call with its error wrapped in a PianistError. The
 * same statistics go to the feature extraction and to the denormalising.
 */
#include "quova/virtuoso/pianist/pianist.h"

#include <array>
#include <cstddef>

#include "base/read_file.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso {

namespace {

// The largest statistics file that is read; the real one is a few kilobytes.
constexpr std::size_t max_stats_bytes = std::size_t{16} * 1024 * 1024;

// The type of the stage's error selects the alternative of the cause, so a new stage's error type
// must be added there.
template <class E>
PianistError because(E error) {
    return PianistError{std::move(error)};
}

}  // namespace

std::string PianistError::message() const {
    // Each alternative of the cause must offer message(), or this does not compile.
    return std::visit([](const auto& error) { return error.message(); }, cause);
}

base::Result<Pianist, PianistError> Pianist::load(const std::filesystem::path& folder) {
    // The lambda gives both failures one error type. The weights are destroyed when it returns, so
    // the network must not keep views into them.
    auto net = [&]() -> base::Result<net::VirtuosoNet, net::NetError> {
        auto weights = weights::SafeTensors::load(folder / weights_file_name);
        if (!weights) {
            return base::fail(net::NetError::from_weights(std::move(weights).error()));
        }
        return net::VirtuosoNet::from_weights(*weights);
    }();
    if (!net) {
        return base::fail(because(std::move(net).error()));
    }
    const auto stats_path = folder / stats_file_name;
    auto text = base::read_file(stats_path, max_stats_bytes);
    if (!text) {
        return base::fail(
            because(stats::StatsError{stats::StatsErrorKind::Read, stats_path.string(), text.error().detail}));
    }
    auto stats = stats::Stats::from_json(*text);
    if (!stats) {
        return base::fail(because(std::move(stats).error()));
    }
    return Pianist(std::move(*net), std::move(*stats));
}

base::Result<ScorePerformance, PianistError> Pianist::perform_score(
    std::string_view musicxml, std::string_view composer,
    std::span<const score::musicxml::PlayedMeasure> played) const {
    auto score = score::Score::parse(musicxml, played);
    if (!score) {
        return base::fail(because(std::move(score).error()));
    }
    auto input = features::extract(*score, composer, stats_);
    if (!input) {
        return base::fail(because(std::move(input).error()));
    }
    // Value-initialised to zeros, so every call hands the network the same style.
    const std::array<float, net::style_width> style{};
    auto predictions = net_.predict_flat(input->features, input->locations, style);
    if (!predictions) {
        return base::fail(because(std::move(predictions).error()));
    }
    auto features = perform::denormalize(*predictions, stats_);
    if (!features) {
        return base::fail(because(std::move(features).error()));
    }
    auto performance = perform::render_features(*score, *features);
    if (!performance) {
        return base::fail(because(std::move(performance).error()));
    }
    // The score is moved only now, after its last reader. It travels with the performance because
    // each performed note's note_index points into its note list.
    return ScorePerformance{std::move(*score), std::move(*performance)};
}

}  // namespace quova_virtuoso
