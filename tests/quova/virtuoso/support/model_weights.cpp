/*
 * Lists the name and shape of each tensor in the network and fills them with reproducible
 * pseudo-random values. Small builders append the tensors of a linear layer, a recurrent direction
 * or an attention block, and model_tensor_shapes calls them in a fixed order. seeded_model walks
 * that list with a single generator, so the order also decides which values a tensor gets: moving
 * or inserting an entry changes the ones drawn after it.
 */
#include "quova/virtuoso/support/model_weights.h"

#include <cmath>
#include <string_view>

namespace quova_virtuoso_tests {

namespace {

// The weight is stored with outputs as rows, the reverse of the argument order here.
void add_linear(std::vector<TensorShape>& out, std::string_view prefix, std::uint64_t in, std::uint64_t outputs) {
    out.push_back({std::string(prefix) + ".weight", {outputs, in}});
    out.push_back({std::string(prefix) + ".bias", {outputs}});
}

// Each tensor stacks three blocks of hidden rows, for the reset gate, the update gate and the
// candidate state. Names follow PyTorch, for example "score_encoder.lstm.weight_ih_l0_reverse".
void add_direction(std::vector<TensorShape>& out, std::string_view prefix, std::uint64_t layer, std::string_view suffix,
                   std::uint64_t in, std::uint64_t hidden) {
    const auto name = [&](std::string_view part) {
        return std::string(prefix) + "." + std::string(part) + "_l" + std::to_string(layer) + std::string(suffix);
    };
    out.push_back({name("weight_ih"), {3 * hidden, in}});
    out.push_back({name("bias_ih"), {3 * hidden}});
    out.push_back({name("weight_hh"), {3 * hidden, hidden}});
    out.push_back({name("bias_hh"), {3 * hidden}});
}

void add_bidirectional(std::vector<TensorShape>& out, std::string_view prefix, std::uint64_t in, std::uint64_t layers) {
    for (std::uint64_t k = 0; k < layers; ++k) {
        // Layers after the first read both directions of the layer below, 2 * 256 = 512 values.
        add_direction(out, prefix, k, "", k == 0 ? in : 512, 256);
        add_direction(out, prefix, k, "_reverse", k == 0 ? in : 512, 256);
    }
}

// The size must be divisible by the heads. With 1024 and 8 the context vector is {8, 128, 1}.
void add_attention(std::vector<TensorShape>& out, std::string_view prefix, std::uint64_t size, std::uint64_t heads) {
    add_linear(out, std::string(prefix) + ".attention_net", size, size);
    out.push_back({std::string(prefix) + ".context_vector", {heads, size / heads, 1}});
}

}  // namespace

std::vector<TensorShape> model_tensor_shapes() {
    std::vector<TensorShape> out;
    add_linear(out, "note_embedder.fc", 84, 256);
    add_bidirectional(out, "score_encoder.lstm", 256, 2);
    add_bidirectional(out, "score_encoder.voice_net", 256, 2);
    add_attention(out, "score_encoder.beat_attention", 1024, 8);
    add_bidirectional(out, "score_encoder.beat_rnn", 1024, 2);
    add_attention(out, "score_encoder.measure_attention", 512, 8);
    add_bidirectional(out, "score_encoder.measure_rnn", 512, 1);
    add_linear(out, "performance_decoder.style_vector_expandor.0", 16, 256);
    // The input is a measure row of 512, the style of 256, 8 tempo values and the previous 2
    // outputs: 778 in all.
    add_direction(out, "performance_decoder.measure_decoder.rnn", 0, "", 778, 256);
    add_linear(out, "performance_decoder.measure_decoder.fc", 256, 2);
    add_attention(out, "performance_decoder.result_for_tempo_attention", 10, 1);
    // 1293 is a beat row of 512, a measure row with its outputs of 514, the tempo, 10 pooled note
    // results and the style of 256.
    add_direction(out, "performance_decoder.beat_tempo_forward", 0, "", 1293, 256);
    add_linear(out, "performance_decoder.beat_tempo_fc", 256, 1);
    // 2317 is a note row of 1024, 512 for the beat, 514 for the measure, 11 fed back and 256 for
    // the style.
    add_direction(out, "performance_decoder.output_lstm", 0, "", 2317, 256);
    add_linear(out, "performance_decoder.fc", 256, 10);
    return out;
}

float SeededValues::next(float scale) {
    // splitmix64
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd. A
    // unit of 0 maps to -scale and 0.5 maps to 0.
    const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
    return static_cast<float>((2.0 * unit - 1.0) * scale);
}

std::vector<float> SeededValues::many(std::size_t count, float scale) {
    std::vector<float> values(count);
    for (auto& value : values) {
        value = next(scale);
    }
    return values;
}

quova_virtuoso::weights::SafeTensors seeded_model(std::uint64_t seed) {
    SeededValues values(seed);
    quova_virtuoso::weights::SafeTensors model;
    for (const auto& [name, shape] : model_tensor_shapes()) {
        std::size_t count = 1;
        for (const auto dimension : shape) {
            count *= dimension;
        }
        // For a weight, shape[1] is the number of inputs: 84 inputs give a scale of about 0.109.
        // This keeps sums over wide inputs from growing with their width. Context vectors also
        // take this branch, with their head size as the divisor.
        const float scale = shape.size() >= 2 ? 1.0F / std::sqrt(static_cast<float>(shape[1])) : 0.1F;
        model.tensors[name] = quova_virtuoso::weights::Tensor{shape, values.many(count, scale)};
    }
    return model;
}

}  // namespace quova_virtuoso_tests
