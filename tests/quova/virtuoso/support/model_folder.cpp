/*
 * Builds a complete seeded checkpoint in memory and turns it into a model folder through the real
 * converter. full_checkpoint joins the seeded tensors with the statistics that write_stats
 * pickles, and can pad the archive to an exact size. write_model_folder puts those bytes in a
 * temporary file, converts it and removes it. The two key lists are both pickled into the
 * statistics and available to callers.
 */
#include "quova/virtuoso/support/model_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "quova/virtuoso/checkpoint/convert.h"
#include "quova/virtuoso/support/model_weights.h"
#include "quova/virtuoso/support/pickle_writer.h"

namespace quova_virtuoso_tests {

namespace {

// One row of the statistics table. The two numbers are pickled under the keys "mean" and "stds",
// and the table has a row for each of the eleven output keys.
struct FeatureStats {
    const char* name;
    double mean;
    double stds;
};

// Statistics that keep a seeded network's outputs near a plausible performance: about 100 quarters a minute,
// middling velocities, small shifts, the pedal half the time down.
constexpr FeatureStats feature_stats[] = {
    {"midi_pitch", 60.0, 12.0},        {"duration", 1.0, 1.0},         {"beat_tempo", 2.0, 0.1},
    {"velocity", 64.0, 12.0},          {"onset_deviation", 0.0, 0.02}, {"articulation", -0.1, 0.1},
    {"pedal_refresh_time", 0.0, 0.05}, {"pedal_cut_time", 0.0, 0.05},  {"pedal_at_start", 64.0, 40.0},
    {"pedal_at_end", 64.0, 40.0},      {"soft_pedal", 0.0, 10.0},      {"pedal_refresh", 40.0, 30.0},
    {"pedal_cut", 40.0, 30.0},
};

// Leaves exactly one dictionary on the pickle stack, which checkpoint_archive then stores under
// its own "stats" key. A mean is therefore found at stats, stats, feature name, mean.
void write_stats(PickleWriter& out) {
    out.empty_dict().text("stats").empty_dict().mark();
    for (const FeatureStats& f : feature_stats) {
        // The inner mark lies above the outer one, so this setitems takes only the two pairs of
        // the feature and leaves the outer mark for the final setitems.
        out.text(f.name).empty_dict().mark().text("mean").floating(f.mean).text("stds").floating(f.stds).setitems();
    }
    // The first call fills the feature dictionary, the second stores it under "stats" in the
    // enclosing one.
    out.setitems().setitem();
    out.text("input_keys").empty_list().mark();
    for (const auto& key : input_keys()) {
        out.text(key);
    }
    out.appends().setitem();
    out.text("output_keys").empty_list().mark();
    for (const auto& key : output_keys()) {
        out.text(key);
    }
    out.appends().setitem();
}

}  // namespace

// There are fewer keys than the 84 columns because some keys stand for several columns.
std::vector<std::string> input_keys() {
    return {"midi_pitch",
            "duration",
            "beat_importance",
            "measure_length",
            "qpm_primo",
            "following_rest",
            "distance_from_abs_dynamic",
            "distance_from_recent_tempo",
            "beat_position",
            "xml_position",
            "grace_order",
            "is_grace_note",
            "preceded_by_grace_note",
            "followed_by_fermata_rest",
            "pitch",
            "tempo",
            "dynamic",
            "time_sig_vec",
            "slur_beam_vec",
            "composer_vec",
            "notation",
            "tempo_primo"};
}

// The tempo comes first because a result row is the beat's tempo followed by the ten values of the
// note layer. Reordering the names would attach them to the wrong columns.
std::vector<std::string> output_keys() {
    return {"beat_tempo",         "velocity",       "onset_deviation", "articulation",
            "pedal_refresh_time", "pedal_cut_time", "pedal_at_start",  "pedal_at_end",
            "soft_pedal",         "pedal_refresh",  "pedal_cut"};
}

std::vector<std::uint8_t> full_checkpoint(std::uint64_t seed, std::size_t padded_to) {
    const auto model = seeded_model(seed);
    std::vector<CheckpointTensor> tensors;
    for (const auto& [name, shape] : model_tensor_shapes()) {
        tensors.push_back({name, std::vector<std::int64_t>(shape.begin(), shape.end()), model.tensors.at(name).data});
    }
    if (padded_to == 0) {
        return checkpoint_archive(tensors, write_stats);
    }
    // Stored entries grow byte for byte with their contents, so one measurement gives the padding's size.
    const std::string padding_name = "archive/padding";
    // Measuring with the entry present but empty already counts its name and headers. The payload
    // is then the plain difference, so padded_to must be at least this size: the subtraction is
    // unsigned.
    const auto empty = checkpoint_archive(tensors, write_stats, {{padding_name, {}}});
    EXPECT_LE(empty.size(), padded_to);
    return checkpoint_archive(tensors, write_stats,
                              {{padding_name, std::vector<std::uint8_t>(padded_to - empty.size(), 0x20)}});
}

// Returns void because a fatal gtest assertion needs that. Such a failure leaves only this
// function, and the caller carries on.
void write_model_folder(const std::filesystem::path& folder, std::uint64_t seed) {
    std::filesystem::create_directories(folder);
    // The checkpoint lies beside the folder, not in it: a folder "m" gets "m-checkpoint.pt" as its
    // neighbour.
    const auto checkpoint = folder.parent_path() / (folder.filename().string() + "-checkpoint.pt");
    {
        // The block closes the stream, and so flushes the file, before the converter opens it.
        const auto bytes = full_checkpoint(seed);
        std::ofstream out(checkpoint, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto converted = quova_virtuoso::checkpoint::convert_checkpoint(checkpoint, folder);
    ASSERT_TRUE(converted.has_value()) << converted.error().message();
    std::filesystem::remove(checkpoint);
}

}  // namespace quova_virtuoso_tests
