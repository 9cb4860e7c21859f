/*
 * Predicts eleven values per note, a tempo followed by ten note outputs, from the encoder's
 * embedding, a style vector and per-measure tempo rows. decode widens the style vector, runs a
 * recurrence over measures, then walks the notes with two further recurrences: one steps when a
 * beat begins and sets the tempo, the other steps on every note. Predictions feed back into later
 * steps, so notes must be handled in order. The GRU input weights are split by column: products
 * with inputs known beforehand are computed ahead of the loops, and only fed-back values are
 * multiplied inside them.
 */
#include "quova/virtuoso/model/decoder.h"

#include <fmt/format.h>

#include <map>
#include <numeric>

#include "base/invariant.h"
#include "quova/virtuoso/model/hierarchy.h"

namespace quova_virtuoso::net::decoder {

namespace {

constexpr std::size_t hidden = 256;
// The input weights of a GRU stack three blocks of rows, for the reset gate, the update gate and
// the candidate state, giving 768 values.
constexpr std::size_t gate_rows = 3 * hidden;
constexpr std::size_t style_width = 16;
constexpr std::size_t note_outputs = 10;

// Widths of the pieces that make up each GRU's input, in the order of the matching enum below;
// change one and the other must follow, or blocks are cut from the wrong columns. The measure
// input is 512 + 256 + 8 + 2 = 778 wide. The 514 in the next two lists is a 512-wide measure
// encoding plus its 2 decoded values, and the 11 is a tempo plus ten note outputs.
constexpr std::array<std::size_t, 4> measure_parts{512, 256, 8, 2};
constexpr std::array<std::size_t, 5> beat_parts{512, 514, 1, 10, 256};
constexpr std::array<std::size_t, 5> note_parts{1024, 512, 514, 11, 256};

// Which input part of each GRU holds what.
enum MeasurePart : std::size_t { MeasureEncoding, MeasureStyle, MeasureTempo, PreviousMeasure };
enum BeatPart : std::size_t { BeatEncoding, BeatMeasureRow, PreviousTempo, TempoContext, BeatStyle };
enum NotePart : std::size_t { NoteEncoding, NoteBeat, NoteMeasureRow, PreviousNote, NoteStyle };

void add_row(std::span<float> g, std::span<const float> x) {
    for (std::size_t j = 0; j < g.size(); ++j) {
        g[j] = x[j] + g[j];
    }
}

// g[j] = block row j · v + g[j]: the small products of the fed-back values.
void add_product(std::span<float> g, const tensor::Matrix& block, std::span<const float> v) {
    for (std::size_t j = 0; j < g.size(); ++j) {
        g[j] = tensor::dot(block.row(j), v) + g[j];
    }
}

// Matches rows whose values cancel out as well as rows of zeros.
bool sums_to_zero(std::span<const float> row) {
    float sum = -0.0F;
    for (const float value : row) {
        sum = sum + value;
    }
    return sum == 0.0F;
}

}  // namespace

base::Result<SplitInputGru, weights::WeightsError> SplitInputGru::load(const weights::SafeTensors& weights,
                                                                       std::string_view name,
                                                                       std::span<const std::size_t> parts) {
    // The parts must add up to the full input width, which is what the loaded weights are asked to
    // have.
    const std::size_t input = std::accumulate(parts.begin(), parts.end(), std::size_t{0});
    auto direction = TRY(gru::GruDirection::load(weights, name, 0, "", input, hidden));
    std::vector<tensor::Matrix> blocks;
    std::size_t start = 0;
    for (const std::size_t width : parts) {
        // Multiplying the whole matrix by a joined input equals the sum of each block times its
        // own part, so cutting it up leaves the result mathematically the same.
        blocks.push_back(direction.weight_ih().column_block(start, start + width));
        start += width;
    }
    return SplitInputGru(std::move(direction), std::move(blocks));
}

const tensor::Matrix& SplitInputGru::block(std::size_t part) const {
    base::invariant(part < blocks_.size(), "input part of a split GRU out of range");
    return blocks_[part];
}

// Projects an input that stays the same at every step. The input bias is folded in here, so
// exactly one part per GRU may go through this method; the other products are made without a bias.
std::vector<float> SplitInputGru::project_constant(std::size_t part, std::span<const float> v) const {
    const auto& weights = block(part);
    const auto bias = gru_.bias_ih();
    std::vector<float> out(weights.rows());
    for (std::size_t j = 0; j < out.size(); ++j) {
        out[j] = tensor::dot(weights.row(j), v);
        out[j] = bias[j] + out[j];
    }
    return out;
}

// TRY leaves at the first weight that fails to load, so a caller does not receive a half-filled
// decoder.
base::Result<PerformanceDecoder, weights::WeightsError> PerformanceDecoder::load(const weights::SafeTensors& weights) {
    PerformanceDecoder decoder;
    decoder.style_vector_expandor_ =
        TRY(linear::Linear::load(weights, "performance_decoder.style_vector_expandor.0", style_width, hidden));
    decoder.measure_decoder_rnn_ =
        TRY(SplitInputGru::load(weights, "performance_decoder.measure_decoder.rnn", measure_parts));
    decoder.measure_decoder_fc_ =
        TRY(linear::Linear::load(weights, "performance_decoder.measure_decoder.fc", hidden, 2));
    // Ten columns and a single head: it pools the note outputs of a beat, without their tempo.
    decoder.result_for_tempo_attention_ =
        TRY(attention::ContextAttention::load(weights, "performance_decoder.result_for_tempo_attention", 10, 1));
    decoder.beat_tempo_forward_ =
        TRY(SplitInputGru::load(weights, "performance_decoder.beat_tempo_forward", beat_parts));
    decoder.beat_tempo_fc_ = TRY(linear::Linear::load(weights, "performance_decoder.beat_tempo_fc", hidden, 1));
    // The stored name says lstm, but the weights are loaded as a GRU like the other two.
    decoder.output_lstm_ = TRY(SplitInputGru::load(weights, "performance_decoder.output_lstm", note_parts));
    decoder.fc_ = TRY(linear::Linear::load(weights, "performance_decoder.fc", hidden, note_outputs));
    return decoder;
}

tensor::Matrix PerformanceDecoder::decode_measures(const tensor::Matrix& measures, const tensor::Matrix& measure_tempo,
                                                   std::span<const float> style) const {
    const auto& rnn = *measure_decoder_rnn_;
    // Encodings and tempos are known for all measures at once, so they are projected in bulk; only
    // the previous output has to wait for the loop.
    const auto encoding = tensor::linear_rows(measures, rnn.block(MeasureEncoding), std::nullopt);
    const auto tempo = tensor::linear_rows(measure_tempo, rnn.block(MeasureTempo), std::nullopt);
    const auto constant = rnn.project_constant(MeasureStyle, style);
    std::vector<float> h(hidden, 0.0F);
    std::vector<float> g(gate_rows);
    std::vector<float> scratch(gate_rows);
    std::vector<float> previous(2, 0.0F);
    auto outputs = tensor::Matrix::zeros(measures.rows(), 2);
    for (std::size_t t = 0; t < measures.rows(); ++t) {
        // Copying the constant overwrites what the last step left in g, so it must precede the
        // additions.
        std::ranges::copy(constant, g.begin());
        add_row(g, encoding.row(t));
        add_row(g, tempo.row(t));
        add_product(g, rnn.block(PreviousMeasure), previous);
        rnn.gru().step(g, h, scratch);
        previous = measure_decoder_fc_.apply(h);
        std::ranges::copy(previous, outputs.row(t).begin());
    }
    // Empty measures are silenced only now: the recurrence above has already seen their values.
    for (std::size_t t = 0; t < measures.rows(); ++t) {
        const auto row = measures.row(t);
        // Tests each value, not the sum, so a row whose values merely cancel out keeps its
        // outputs.
        if (std::ranges::all_of(row, [](float v) { return v == 0.0F; })) {
            std::ranges::fill(outputs.row(t), 0.0F);
        }
    }
    // Joins the two decoded values to the 512 encoding columns, giving the 514-wide rows that
    // decode_notes expects.
    const tensor::Matrix* parts[] = {&measures, &outputs};
    return tensor::Matrix::concat_columns(parts);
}

base::Result<std::vector<PredictionRow>, NetError> PerformanceDecoder::decode_notes(
    const encoder::ScoreEmbedding& embedding, const tensor::Matrix& measure_rows, std::span<const float> style,
    std::span<const std::uint32_t> beats, std::span<const std::uint32_t> measures) const {
    const auto& beat_rnn = *beat_tempo_forward_;
    const auto& note_rnn = *output_lstm_;
    const auto beat_encoding = tensor::linear_rows(embedding.beats, beat_rnn.block(BeatEncoding), std::nullopt);
    const auto beat_measure = tensor::linear_rows(measure_rows, beat_rnn.block(BeatMeasureRow), std::nullopt);
    const auto beat_constant = beat_rnn.project_constant(BeatStyle, style);
    const auto note_encoding = tensor::linear_rows(embedding.notes, note_rnn.block(NoteEncoding), std::nullopt);
    const auto note_beat = tensor::linear_rows(embedding.beats, note_rnn.block(NoteBeat), std::nullopt);
    const auto note_measure = tensor::linear_rows(measure_rows, note_rnn.block(NoteMeasureRow), std::nullopt);
    const auto note_constant = note_rnn.project_constant(NoteStyle, style);

    std::map<std::uint32_t, std::vector<std::size_t>> notes_of_beat;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        // Indices are added in rising order, which lets the loop over a beat's notes stop at the
        // first one not yet decoded.
        notes_of_beat[beats[i]].push_back(i);
    }

    const std::size_t notes = embedding.notes.rows();
    const std::size_t beat_count = embedding.beats.rows();
    const std::size_t measure_count = embedding.measures.rows();
    std::vector<float> hb(hidden, 0.0F);
    std::vector<float> hn(hidden, 0.0F);
    std::vector<float> g(gate_rows);
    std::vector<float> scratch(gate_rows);
    // Place 0 holds the tempo of the current beat and the other ten the outputs of the latest
    // note. All start at zero, so the first step sees no history.
    PredictionRow feedback{};
    std::vector<PredictionRow> result(notes, PredictionRow{});
    std::size_t beat_row = 0;
    std::size_t measure_row = 0;
    for (std::size_t i = 0; i < notes; ++i) {
        // The beat recurrence steps only when the beat index rises; notes with the same index
        // share its tempo. The measure row is also refreshed only here, so it is the one of the
        // note that opened the beat.
        if (i == 0 || beats[i] > beats[i - 1]) {
            std::vector<float> context(note_outputs, 0.0F);
            // Also keeps beats[i] - 1 from wrapping round, as the indices are unsigned. Without
            // notes in the beat numbered one lower, the context stays zero.
            if (i > 0 && beats[i] > 0) {
                std::vector<float> previous_rows;
                std::size_t count = 0;
                if (const auto found = notes_of_beat.find(beats[i] - 1); found != notes_of_beat.end()) {
                    for (const std::size_t k : found->second) {
                        if (k >= i) {
                            break;
                        }
                        // Skips the tempo in place 0, leaving the ten columns the attention was
                        // loaded for.
                        previous_rows.insert(previous_rows.end(), result[k].begin() + 1, result[k].end());
                        ++count;
                    }
                }
                if (count > 0) {
                    context = result_for_tempo_attention_->attend(
                        tensor::Matrix::from_vec(count, note_outputs, std::move(previous_rows)));
                }
            }
            // Rows are counted from the first note's beat: with a first index of 4, index 6 reads
            // row 2. The comparison comes first because the unsigned difference would otherwise
            // wrap.
            beat_row = beats[i] >= beats[0] ? beats[i] - beats[0] : 0;
            measure_row = measures[i] >= measures[0] ? measures[i] - measures[0] : 0;
            // Both checks must pass before the rows are read below.
            if (beat_row >= beat_count) {
                return base::fail(NetError::inconsistent(fmt::format(
                    "beat index {} out of range: the encoder produced {} beat groups", beat_row, beat_count)));
            }
            if (measure_row >= measure_count) {
                return base::fail(NetError::inconsistent(
                    fmt::format("measure index {} out of range: the encoder produced {} measure groups", measure_row,
                                measure_count)));
            }
            std::ranges::copy(beat_constant, g.begin());
            add_row(g, beat_encoding.row(beat_row));
            add_row(g, beat_measure.row(measure_row));
            // At this point feedback still holds the previous beat's tempo; it is replaced after
            // the step.
            add_product(g, beat_rnn.block(PreviousTempo), std::span<const float>(feedback.data(), 1));
            add_product(g, beat_rnn.block(TempoContext), context);
            beat_rnn.gru().step(g, hb, scratch);
            feedback[0] = beat_tempo_fc_.apply(hb)[0];
        }
        std::ranges::copy(note_constant, g.begin());
        add_row(g, note_encoding.row(i));
        add_row(g, note_beat.row(beat_row));
        add_row(g, note_measure.row(measure_row));
        // The note step sees the new tempo of its own beat together with the outputs of the note
        // before, which is why the beat step comes first.
        add_product(g, note_rnn.block(PreviousNote), feedback);
        note_rnn.gru().step(g, hn, scratch);
        const auto outputs = fc_.apply(hn);
        // Starts at place 1 to leave the beat's tempo in place for the notes that follow.
        std::ranges::copy(outputs, feedback.begin() + 1);
        result[i] = feedback;
    }
    for (std::size_t i = 0; i < notes; ++i) {
        // Blanked after the loop, because the rows decoded for these notes have already served as
        // feedback for later ones.
        if (sums_to_zero(embedding.notes.row(i))) {
            result[i] = PredictionRow{};
        }
    }
    return result;
}

base::Result<std::vector<PredictionRow>, NetError> PerformanceDecoder::decode(
    const encoder::ScoreEmbedding& embedding, const tensor::Matrix& measure_tempo, std::span<const float> style,
    std::span<const std::uint32_t> beats, std::span<const std::uint32_t> measures) const {
    // Wrong lengths here count as a programming error, whereas a mismatch between measure groups
    // and tempo rows is returned as an error below.
    base::invariant(beats.size() == embedding.notes.rows() && measures.size() == embedding.notes.rows(),
                    "every note has a beat and a measure");
    base::invariant(style.size() == style_width, "the style vector has 16 values");
    // Widened once from 16 to 256 values and used by all three recurrences.
    const auto expanded = style_vector_expandor_.apply(style);
    // Must hold before decode_measures, which reads one tempo row for each measure.
    if (measure_tempo.rows() != embedding.measures.rows()) {
        return base::fail(NetError::inconsistent(fmt::format("{} measure groups but {} measure tempo rows",
                                                             embedding.measures.rows(), measure_tempo.rows())));
    }
    const auto measure_rows = decode_measures(embedding.measures, measure_tempo, expanded);
    return decode_notes(embedding, measure_rows, expanded, beats, measures);
}

}  // namespace quova_virtuoso::net::decoder
