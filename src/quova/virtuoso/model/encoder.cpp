/*
 * Turns note features into note, beat and measure rows, each coarser level computed from the finer
 * one's output. The encode method embeds the notes, hands run_voices to a worker while run_notes
 * runs on the calling thread, and sets the two results side by side. The order after that is
 * fixed: beat rows need pooled notes, and measure groups need finished beat rows because their
 * limits are beat row numbers. Input lengths that differ break an invariant, whereas groupings
 * that do not fit come back as a NetError.
 */
#include "quova/virtuoso/model/encoder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/invariant.h"
#include "quova/virtuoso/model/hierarchy.h"
#include "quova/virtuoso/model/scoped_worker.h"

namespace quova_virtuoso::net::encoder {

namespace {

constexpr std::size_t embedded_width = 256;
// Each GRU direction yields 256 values, so a bidirectional network yields 512. A note row joins
// two such networks (1024) and a beat row comes from one (512), so both row widths must change
// along with this value.
constexpr std::size_t hidden = 256;
constexpr std::size_t note_rows_width = 1024;
constexpr std::size_t beat_rows_width = 512;
constexpr std::size_t attention_heads = 8;

constexpr const char* voice_failure = "voice GRU worker panicked";

// The notes of each voice that occurs, in note order, by voice number; notes without a voice are left out.
std::map<std::uint32_t, std::vector<std::size_t>> notes_by_voice(std::span<const std::uint32_t> voices) {
    // For example, voices {2, 1, 0, 2} give 1: [1] and 2: [0, 3], and note 2 is in neither list.
    std::map<std::uint32_t, std::vector<std::size_t>> result;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (voices[i] != 0) {
            result[voices[i]].push_back(i);
        }
    }
    return result;
}

}  // namespace

ScoreEncoder::ScoreEncoder(linear::Linear note_embedder, gru::BidirectionalGru lstm, gru::BidirectionalGru voice_net,
                           attention::ContextAttention beat_attention, gru::BidirectionalGru beat_rnn,
                           attention::ContextAttention measure_attention, gru::BidirectionalGru measure_rnn)
    : note_embedder_(std::move(note_embedder)),
      lstm_(std::move(lstm)),
      voice_net_(std::move(voice_net)),
      beat_attention_(std::move(beat_attention)),
      beat_rnn_(std::move(beat_rnn)),
      measure_attention_(std::move(measure_attention)),
      measure_rnn_(std::move(measure_rnn)) {}

// TRY returns on the first load error, so an encoder exists only with all seven parts loaded. Each
// stage's input width must equal the output width of the stage that feeds it.
base::Result<ScoreEncoder, weights::WeightsError> ScoreEncoder::load(const weights::SafeTensors& weights) {
    auto note_embedder = TRY(linear::Linear::load(weights, "note_embedder.fc", input_width, embedded_width));
    auto lstm = TRY(gru::BidirectionalGru::load(weights, "score_encoder.lstm", embedded_width, hidden, 2));
    auto voice_net = TRY(gru::BidirectionalGru::load(weights, "score_encoder.voice_net", embedded_width, hidden, 2));
    auto beat_attention = TRY(
        attention::ContextAttention::load(weights, "score_encoder.beat_attention", note_rows_width, attention_heads));
    auto beat_rnn = TRY(gru::BidirectionalGru::load(weights, "score_encoder.beat_rnn", note_rows_width, hidden, 2));
    auto measure_attention = TRY(attention::ContextAttention::load(weights, "score_encoder.measure_attention",
                                                                   beat_rows_width, attention_heads));
    auto measure_rnn =
        TRY(gru::BidirectionalGru::load(weights, "score_encoder.measure_rnn", beat_rows_width, hidden, 1));
    return ScoreEncoder(std::move(note_embedder), std::move(lstm), std::move(voice_net), std::move(beat_attention),
                        std::move(beat_rnn), std::move(measure_attention), std::move(measure_rnn));
}

tensor::Matrix ScoreEncoder::run_notes(const tensor::Matrix& embedded, std::span<const std::uint32_t> voices) const {
    const auto without_voice = static_cast<std::size_t>(std::ranges::count(voices, 0U));
    if (without_voice == 0) {
        return lstm_.run(embedded);
    }
    const std::size_t kept = embedded.rows() - without_voice;
    const auto run = lstm_.run(embedded.first_rows(kept));
    // One row per note is kept even for the rows not run, because encode joins this matrix
    // column-wise with the voice-level rows. The flat copy fills the leading rows since both
    // matrices have the same width.
    auto result = tensor::Matrix::zeros(embedded.rows(), run.cols());
    std::ranges::copy(run.data(), result.data().begin());
    return result;
}

tensor::Matrix ScoreEncoder::run_voices(const tensor::Matrix& embedded, std::span<const std::uint32_t> voices) const {
    const auto& layers = voice_net_.layers();
    // The width is derived from the first layer, two directions of 256 giving 512, so that the
    // zero matrix can be allocated before a worker has finished.
    const std::size_t width = layers.empty() ? 0 : 2 * layers.front().forward.hidden();
    auto result = tensor::Matrix::zeros(embedded.rows(), width);
    const auto groups = notes_by_voice(voices);
    // The workers hold references into groups, which is declared first and therefore destroyed
    // last. The unique_ptr lets the vector store workers without their having to be movable.
    std::vector<std::unique_ptr<ScopedWorker<tensor::Matrix>>> workers;
    workers.reserve(groups.size());
    for (const auto& [voice, indices] : groups) {
        workers.push_back(std::make_unique<ScopedWorker<tensor::Matrix>>(
            [this, &embedded, &indices] {
                // The voice's notes are packed into consecutive rows, so the GRU state passes from
                // one note of the voice straight to the next, however many notes of other voices
                // lie between.
                auto gathered = tensor::Matrix::zeros(indices.size(), embedded.cols());
                for (std::size_t j = 0; j < indices.size(); ++j) {
                    std::ranges::copy(embedded.row(indices[j]), gathered.row(j).begin());
                }
                return voice_net_.run(gathered);
            },
            voice_failure));
    }
    std::size_t next = 0;
    // Walking the same unchanged map again pairs each result with its indices, as workers were
    // added in this order. Only this thread writes to result; with indices [0, 3], rows 0 and 1 of
    // the run go to rows 0 and 3.
    for (const auto& [voice, indices] : groups) {
        const auto run = workers[next++]->join();
        for (std::size_t j = 0; j < indices.size(); ++j) {
            std::ranges::copy(run.row(j), result.row(indices[j]).begin());
        }
    }
    return result;
}

base::Result<ScoreEmbedding, NetError> ScoreEncoder::encode(const tensor::Matrix& features,
                                                            std::span<const std::uint32_t> beats,
                                                            std::span<const std::uint32_t> measures,
                                                            std::span<const std::uint32_t> voices) const {
    base::invariant(
        beats.size() == features.rows() && measures.size() == features.rows() && voices.size() == features.rows(),
        "every note has a beat, a measure and a voice");
    const auto embedded =
        tensor::linear_rows(features, note_embedder_.weight, std::span<const float>(note_embedder_.bias));
    // The lambda refers to embedded, which must stay alive and unchanged until the join below.
    ScopedWorker<tensor::Matrix> voice_path([this, &embedded, voices] { return run_voices(embedded, voices); },
                                            voice_failure);
    const auto note_level = run_notes(embedded, voices);
    const auto voice_level = voice_path.join();
    const tensor::Matrix* halves[] = {&note_level, &voice_level};
    auto notes = tensor::Matrix::concat_columns(halves);

    const auto beat_groups = hierarchy::group_boundaries(beats);
    auto pooled_beats = beat_attention_.pool_groups(notes, beat_groups);
    if (!pooled_beats) {
        return base::fail(NetError::inconsistent("beat groups do not cover the notes"));
    }
    auto beat_rows = hierarchy::run_packed(beat_rnn_, *pooled_beats);

    // Rows that are entirely zero are subtracted from the row count, which moves the end of the
    // last measure group forward so that it stops before that many trailing beat rows.
    const std::size_t empty_beats = hierarchy::zero_rows(beat_rows);
    const auto measure_groups = hierarchy::measure_boundaries_in_beats(beats, measures, beat_rows.rows() - empty_beats);
    if (!measure_groups) {
        return base::fail(NetError::inconsistent("beat index precedes the first beat"));
    }
    auto pooled_measures = measure_attention_.pool_groups(beat_rows, *measure_groups);
    if (!pooled_measures) {
        return base::fail(NetError::inconsistent("measure groups do not cover the beats"));
    }
    auto measure_rows = hierarchy::run_packed(measure_rnn_, *pooled_measures);
    return ScoreEmbedding{std::move(notes), std::move(beat_rows), std::move(measure_rows)};
}

}  // namespace quova_virtuoso::net::encoder
