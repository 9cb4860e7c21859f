/*
 * Computes the network's recurrent layers, attention pooling and decoder with plain loops, as a
 * readable counterpart to check results against. Weights are looked up by tensor name and copied
 * into rows and vectors, from which the dense, GRU and attention pieces are built. decode first
 * runs over all measures, then walks the notes once, taking a beat step whenever the beat number
 * rises and a note step each time. Its hidden states and previous outputs carry over from step to
 * step, so the notes must come in playing order.
 */
#include "quova/virtuoso/support/reference_net.h"

#include <algorithm>
#include <cmath>

namespace quova_virtuoso_tests::reference {

namespace {

using quova_virtuoso::weights::SafeTensors;

// Splits the flat data into rows as wide as the second dimension; a one-dimensional tensor becomes
// a single row. A missing name throws from at().
Rows tensor_rows(const SafeTensors& w, const std::string& name) {
    const auto& t = w.tensors.at(name);
    const std::size_t cols = t.shape.size() >= 2 ? t.shape[1] : t.data.size();
    Rows rows;
    for (std::size_t r = 0; r * cols < t.data.size(); ++r) {
        rows.emplace_back(t.data.begin() + static_cast<std::ptrdiff_t>(r * cols),
                          t.data.begin() + static_cast<std::ptrdiff_t>((r + 1) * cols));
    }
    return rows;
}

Vector tensor_vector(const SafeTensors& w, const std::string& name) {
    const auto& t = w.tensors.at(name);
    return Vector(t.data.begin(), t.data.end());
}

// The length of x decides how many columns are read, so it must not exceed the width of a weight
// row.
Vector affine(const Rows& weight, const Vector& bias, const Vector& x) {
    Vector out(weight.size());
    for (std::size_t o = 0; o < weight.size(); ++o) {
        double sum = bias[o];
        for (std::size_t k = 0; k < x.size(); ++k) {
            sum += weight[o][k] * x[k];
        }
        out[o] = sum;
    }
    return out;
}

double sigmoid(double v) {
    return 1.0 / (1.0 + std::exp(-v));
}

Vector join(std::initializer_list<const Vector*> parts) {
    Vector out;
    for (const Vector* part : parts) {
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

struct Dense {
    Rows weight;
    Vector bias;
    [[nodiscard]] Vector apply(const Vector& x) const { return affine(weight, bias, x); }
};

Dense dense(const SafeTensors& w, const std::string& prefix) {
    return {tensor_rows(w, prefix + ".weight"), tensor_vector(w, prefix + ".bias")};
}

// Tests each element exactly, and holds for an empty vector too. Pooling and the end of decode
// test the row's sum instead, under which a row such as (1, -1) also counts as zero.
bool all_zero(const Vector& v) {
    return std::ranges::all_of(v, [](double x) { return x == 0.0; });
}

}  // namespace

Rows rows_of(const quova_virtuoso::tensor::Matrix& m) {
    Rows rows;
    for (std::size_t r = 0; r < m.rows(); ++r) {
        rows.emplace_back(m.row(r).begin(), m.row(r).end());
    }
    return rows;
}

// The three blocks of each product are the reset gate, the update gate and the candidate. The
// reset gate scales the hidden product after its bias is added, as PyTorch does, not the state
// before it. An update gate of 1 keeps the old state unchanged.
Vector Gru::step(const Vector& x, const Vector& h) const {
    const std::size_t hidden = h.size();
    const Vector gi = affine(w_ih, b_ih, x);
    const Vector gh = affine(w_hh, b_hh, h);
    Vector next(hidden);
    for (std::size_t i = 0; i < hidden; ++i) {
        const double r = sigmoid(gi[i] + gh[i]);
        const double z = sigmoid(gi[hidden + i] + gh[hidden + i]);
        const double n = std::tanh(gi[2 * hidden + i] + r * gh[2 * hidden + i]);
        next[i] = (1.0 - z) * n + z * h[i];
    }
    return next;
}

Rows Gru::run(const Rows& x, bool reverse) const {
    Rows out(x.size());
    Vector h(w_hh.empty() ? 0 : w_hh[0].size(), 0.0);
    for (std::size_t k = 0; k < x.size(); ++k) {
        // In reverse, three rows are read as 2, 1, 0, but each state is stored at its own row's
        // index. Forward and backward outputs therefore line up without a flip.
        const std::size_t t = reverse ? x.size() - 1 - k : k;
        h = step(x[t], h);
        out[t] = h;
    }
    return out;
}

Gru gru(const SafeTensors& w, const std::string& prefix, int layer, const std::string& suffix) {
    const auto name = [&](const char* part) { return prefix + "." + part + "_l" + std::to_string(layer) + suffix; };
    return {tensor_rows(w, name("weight_ih")), tensor_rows(w, name("weight_hh")), tensor_vector(w, name("bias_ih")),
            tensor_vector(w, name("bias_hh"))};
}

Rows bidirectional(const SafeTensors& w, const std::string& prefix, int layers, const Rows& x) {
    Rows current = x;
    for (int k = 0; k < layers; ++k) {
        // Both directions must finish before the loop below overwrites current, which is their
        // shared input. The joined rows, twice the hidden width, feed the next layer.
        const Rows forward = gru(w, prefix, k, "").run(current, false);
        const Rows backward = gru(w, prefix, k, "_reverse").run(current, true);
        for (std::size_t t = 0; t < current.size(); ++t) {
            current[t] = join({&forward[t], &backward[t]});
        }
    }
    return current;
}

// The context vector is read flat, so head h owns the elements from h * head_size on, matching the
// columns it scores.
Attention attention(const SafeTensors& w, const std::string& prefix, std::size_t heads) {
    return {tensor_rows(w, prefix + ".attention_net.weight"), tensor_vector(w, prefix + ".attention_net.bias"),
            tensor_vector(w, prefix + ".context_vector"), heads};
}

// Each head runs its own softmax over the rows and averages its own slice of the columns. The
// weights apply to the input rows themselves; the projection only serves to score them. No rows
// give a zero vector, which decode relies on for the first beat.
Vector Attention::pool(const Rows& x, bool mask_zero_rows) const {
    const std::size_t size = weight.size();
    const std::size_t head_size = size / heads;
    Vector out(size, 0.0);
    if (x.empty()) {
        return out;
    }
    Rows scores(x.size(), Vector(heads));
    for (std::size_t t = 0; t < x.size(); ++t) {
        Vector a = affine(weight, bias, x[t]);
        double row_sum = 0.0;
        for (double v : x[t])
            row_sum += v;
        for (std::size_t h = 0; h < heads; ++h) {
            double s = 0.0;
            for (std::size_t k = h * head_size; k < (h + 1) * head_size; ++k) {
                s += std::tanh(a[k]) * context[k];
            }
            // A masked row's score is so low that its weight vanishes beside any ordinary row. If
            // all rows are masked, their scores are equal and they share the weight evenly.
            scores[t][h] = mask_zero_rows && row_sum == 0.0 ? -1e10 : s;
        }
    }
    for (std::size_t h = 0; h < heads; ++h) {
        // Subtracting the largest score keeps exp from overflowing and makes the total at least 1.
        // Two scores of 1000 become exp(0) / 2 = 0.5 each.
        double largest = -INFINITY;
        for (const auto& s : scores)
            largest = std::max(largest, s[h]);
        double total = 0.0;
        for (const auto& s : scores)
            total += std::exp(s[h] - largest);
        for (std::size_t t = 0; t < x.size(); ++t) {
            const double weight_t = std::exp(scores[t][h] - largest) / total;
            for (std::size_t k = h * head_size; k < (h + 1) * head_size; ++k) {
                out[k] += weight_t * x[t][k];
            }
        }
    }
    return out;
}

Rows decode(const SafeTensors& w, const quova_virtuoso::net::encoder::ScoreEmbedding& embedding,
            const Rows& measure_tempo, const Vector& style, const std::vector<std::uint32_t>& beats,
            const std::vector<std::uint32_t>& measures) {
    const std::string p = "performance_decoder";
    const Rows notes = rows_of(embedding.notes);
    const Rows beat_rows = rows_of(embedding.beats);
    const Rows measure_rows = rows_of(embedding.measures);
    const Vector s = dense(w, p + ".style_vector_expandor.0").apply(style);

    const Gru measure_gru = gru(w, p + ".measure_decoder.rnn", 0, "");
    const Dense measure_fc = dense(w, p + ".measure_decoder.fc");
    Rows q(measure_rows.size());
    {
        Vector h(256, 0.0);
        Vector previous(2, 0.0);
        Rows outputs(measure_rows.size());
        for (std::size_t t = 0; t < measure_rows.size(); ++t) {
            h = measure_gru.step(join({&measure_rows[t], &s, &measure_tempo[t], &previous}), h);
            // The raw output is fed back even after an all-zero measure; only the copy kept in
            // outputs is zeroed.
            previous = measure_fc.apply(h);
            outputs[t] = all_zero(measure_rows[t]) ? Vector(2, 0.0) : previous;
        }
        for (std::size_t t = 0; t < measure_rows.size(); ++t) {
            // Each measure row now carries its two outputs behind it, and both later stages read
            // it in this form.
            q[t] = join({&measure_rows[t], &outputs[t]});
        }
    }

    const Gru beat_gru = gru(w, p + ".beat_tempo_forward", 0, "");
    const Dense beat_fc = dense(w, p + ".beat_tempo_fc");
    const Attention tempo_attention = attention(w, p + ".result_for_tempo_attention", 1);
    const Gru note_gru = gru(w, p + ".output_lstm", 0, "");
    const Dense note_fc = dense(w, p + ".fc");

    Vector hb(256, 0.0);
    Vector hn(256, 0.0);
    Vector tempo(1, 0.0);
    Vector previous_note(10, 0.0);
    // A row holds the beat's tempo and then the ten note values.
    Rows results(notes.size(), Vector(11, 0.0));
    std::size_t b = 0;
    std::size_t m = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // A beat number that stays equal or falls takes no beat step, so the tempo, b and m of the
        // last step stay in use. The measure is therefore picked up only where a beat begins.
        if (i == 0 || beats[i] > beats[i - 1]) {
            Rows previous_beat;
            for (std::size_t k = 0; k < i; ++k) {
                // Only the beat numbered one lower counts: going from beat 3 to 5 finds no notes
                // and pools to zeros. The test for 0 keeps the unsigned subtraction from wrapping.
                if (beats[i] > 0 && beats[k] == beats[i] - 1) {
                    // Skips the tempo column, as the attention is ten wide.
                    previous_beat.emplace_back(results[k].begin() + 1, results[k].end());
                }
            }
            const Vector context = tempo_attention.pool(previous_beat, true);
            // Beat numbers may start anywhere, so the first note's number is the origin: with a
            // start at 12, beat 14 reads row 2.
            b = beats[i] >= beats[0] ? beats[i] - beats[0] : 0;
            m = measures[i] >= measures[0] ? measures[i] - measures[0] : 0;
            hb = beat_gru.step(join({&beat_rows.at(b), &q.at(m), &tempo, &context, &s}), hb);
            tempo = beat_fc.apply(hb);
        }
        // The note sees the tempo of its own beat but the ten values of the note before it, which
        // are zeros for the first note.
        const Vector feedback = join({&tempo, &previous_note});
        hn = note_gru.step(join({&notes[i], &beat_rows[b], &q[m], &feedback, &s}), hn);
        previous_note = note_fc.apply(hn);
        results[i] = join({&tempo, &previous_note});
    }
    // Blank note rows are cleared only after the loop, so their raw results still took part in the
    // feedback and in the pooling of the next beat.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        double sum = 0.0;
        for (double v : notes[i])
            sum += v;
        if (sum == 0.0) {
            results[i] = Vector(11, 0.0);
        }
    }
    return results;
}

}  // namespace quova_virtuoso_tests::reference
