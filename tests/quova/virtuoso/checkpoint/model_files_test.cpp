/*
 * Exercises the file layer under the conversion: a staging folder that lives as long as its
 * object, a one-call file write, and a buffered file that serves as the sink for a checkpoint's
 * weights. The weights test goes the full way from an archive in memory to a file on disk and back
 * through the safetensors loader.
 */
#include "quova/virtuoso/checkpoint/model_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quova/virtuoso/support/pickle_writer.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::checkpoint {
namespace {

namespace fs = std::filesystem;

// Returns an empty folder named after the test and the process. Nothing removes it automatically,
// so each test deletes it as its last step.
fs::path fresh_folder(const char* name) {
    const auto folder =
        fs::temp_directory_path() / (std::string("quova-model-files-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(ModelFiles, TheStagingFolderIsRemovedWithWhateverIsLeftInIt) {
    const auto model = fresh_folder("staging");
    // Declared outside the block so that the path can still be checked once the Staging object,
    // whose destructor removes the folder, is gone.
    fs::path staged;
    {
        auto staging = Staging::create(model);
        ASSERT_TRUE(staging.has_value()) << staging.error().message();
        staged = staging->path();
        EXPECT_TRUE(staged.filename().string().starts_with(".virtuosonet-convert-"));
        const std::string text = "{}";
        // Puts a file into the folder so that its removal has to cope with contents.
        ASSERT_TRUE(write_file(staged / "stats.json", std::as_bytes(std::span(text))).has_value());
        EXPECT_TRUE(fs::exists(staged / "stats.json"));
    }
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(model));
    const std::string text = "x";
    // The parent folder does not exist and write_file does not create it. The error must name the
    // full path of the file.
    const auto refused = write_file(model / "missing" / "stats.json", std::as_bytes(std::span(text)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(
        refused.error().message().starts_with("cannot access " + (model / "missing" / "stats.json").string() + ": "));
    fs::remove_all(model);
}

TEST(ModelFiles, TheCheckpointsTensorsAreWrittenThroughTheBufferAndReadBack) {
    std::vector<quova_virtuoso_tests::CheckpointTensor> tensors;
    std::vector<float> large(5000);
    // Multiples of 0.25 in this range are exact in a float, so the values read back can be
    // compared for equality.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<float>(i) * 0.25F;
    // 50 x 100 matches the 5000 values, 20,000 bytes, while the second tensor has only 12, so a
    // large and a small piece pass through the same file.
    tensors.push_back({"big", {50, 100}, large});
    tensors.push_back({"small", {3}, {1.0F, 2.0F, 3.0F}});
    const auto bytes = quova_virtuoso_tests::checkpoint_archive(tensors, {"velocity"});
    auto archive = base::ZipReader::open_bytes(bytes);
    ASSERT_TRUE(archive.has_value());
    const auto checkpoint = Checkpoint::read(*archive);
    ASSERT_TRUE(checkpoint.has_value()) << checkpoint.error().message();

    const auto folder = fresh_folder("weights");
    const auto path = folder / "virtuosonet.safetensors";
    auto file = BufferedFile::create(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(checkpoint->write_safetensors(*file).has_value());
    // Has to come before the load: until then, written bytes may still sit in the buffer and not
    // in the file.
    ASSERT_TRUE(file->sync_and_close().has_value());
    const auto weights = weights::SafeTensors::load(path);
    ASSERT_TRUE(weights.has_value()) << weights.error().message();
    EXPECT_EQ(weights->tensors.at("big").data, large);
    EXPECT_EQ(weights->tensors.at("small").shape, (std::vector<std::uint64_t>{3}));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quova_virtuoso::checkpoint
