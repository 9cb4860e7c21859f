/*
 * Runs convert_checkpoint on real files and judges it by its result and by what is on disk
 * afterwards. Success must leave a weights file and a statistics file in the model folder and keep
 * unrelated files there; a failure must leave the folder absent, or exactly as it was. Each test
 * works inside its own temporary folder, writes a checkpoint into it, converts, and then compares
 * file names and contents.
 */
#include "quova/virtuoso/checkpoint/convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "quova/virtuoso/support/model_folder.h"
#include "quova/virtuoso/support/pickle_writer.h"

namespace quova_virtuoso::checkpoint {
namespace {

namespace fs = std::filesystem;
using quova_virtuoso_tests::PickleWriter;

// Owns a temporary folder for the length of one test. The process id in its name keeps test
// processes running side by side apart. Copying is forbidden because the first copy destroyed
// would delete the folder under the other.
struct Place {
    explicit Place(const std::string& name)
        : root(fs::path(::testing::TempDir()) / ("convert-" + name + "-" + std::to_string(::getpid()))) {
        // Clears what an earlier process with the same id may have left, so the test starts with
        // an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Replaces a file of the same name, which lets a loop reuse one path. The stream is closed as
    // the function returns, so the bytes are written out before the caller opens the path.
    fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto path = root / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path root;
};

// Lists direct children only, files and folders alike, including names that begin with a dot.
// Comparing the whole set therefore also reveals anything left over.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a difference
// in the comparison and not as an exception.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A model folder that holds an earlier model and something of the user's.
fs::path earlier_model(const Place& place) {
    const auto model = place.root / "model";
    fs::create_directories(model);
    std::ofstream(model / "virtuosonet.safetensors") << "earlier weights";
    std::ofstream(model / "stats.json") << "earlier stats";
    std::ofstream(model / "notes.txt") << "mine";
    return model;
}

// The exact set of names rules out additional entries as well as missing ones. notes.txt is
// checked by name, the two model files by content too.
void expect_untouched(const fs::path& model) {
    EXPECT_EQ(names_in(model), (std::set<std::string>{"notes.txt", "stats.json", "virtuosonet.safetensors"}));
    EXPECT_EQ(text_of(model / "virtuosonet.safetensors"), "earlier weights");
    EXPECT_EQ(text_of(model / "stats.json"), "earlier stats");
}

TEST(ConvertCheckpoint, WritesBothFilesIntoANewFolderAndReplacesOnlyThem) {
    const Place place("success");
    const auto checkpoint = place.put("checkpoint.pt", quova_virtuoso_tests::full_checkpoint(9));
    // Neither a nor b exists yet, so the conversion has to create the parent folders as well.
    const auto created = place.root / "a" / "b" / "model";
    const auto converted = convert_checkpoint(checkpoint, created);
    ASSERT_TRUE(converted.has_value()) << converted.error().message();
    EXPECT_EQ(names_in(created), (std::set<std::string>{"stats.json", "virtuosonet.safetensors"}));
    EXPECT_TRUE(text_of(created / "stats.json").starts_with("{\n  \""));

    const auto model = earlier_model(place);
    ASSERT_TRUE(convert_checkpoint(checkpoint, model).has_value());
    EXPECT_EQ(names_in(model), (std::set<std::string>{"notes.txt", "stats.json", "virtuosonet.safetensors"}));
    // The same checkpoint must give the same statistics text in both folders, which also proves
    // that "earlier stats" was replaced.
    EXPECT_EQ(text_of(model / "stats.json"), text_of(created / "stats.json"));
}

TEST(ConvertCheckpoint, FailuresBeforeTheFolderIsNeededCreateNothing) {
    const Place place("early");
    const auto missing = place.root / "missing.pt";
    const auto model = place.root / "model";
    EXPECT_EQ(convert_checkpoint(missing, model).error().kind, CheckpointErrorKind::Io);
    EXPECT_THAT(convert_checkpoint(missing, model).error().message(),
                ::testing::StartsWith("cannot access " + missing.string() + ": "));

    PickleWriter w;
    // A pickle that parses and has a state_dict, though an empty one, so the lack of statistics is
    // what stops it.
    w.proto(2).empty_dict().text("state_dict").empty_dict().setitem().stop();
    const auto no_stats = place.put("no-stats.pt", quova_virtuoso_tests::archive({{"archive/data.pkl", w.bytes()}}));
    EXPECT_EQ(convert_checkpoint(no_stats, model).error().message(), "unexpected checkpoint layout: no stats");
    // Covers all three calls above, since they share this target folder.
    EXPECT_FALSE(fs::exists(model));
}

TEST(ConvertCheckpoint, ALaterFailureLeavesTheEarlierModelAndNoStagingFolder) {
    const Place place("late");
    const auto model = earlier_model(place);
    // A tensor that can be read and written without trouble but is not one the network asks for,
    // so failure comes only when the result is checked.
    const std::vector<quova_virtuoso_tests::CheckpointTensor> tiny{{"fc.weight", {2, 2}, {1, 2, 3, 4}}};
    struct Case {
        std::vector<std::uint8_t> checkpoint;
        const char* starts;
    };
    // Each case gets further than the one before: writing the weights, checking the statistics,
    // loading the model. The second also uses the tiny weights, which would not load, yet the
    // statistics error is expected, so statistics are judged first. The safetensors format
    // reserves the name __metadata__ in its header.
    const Case cases[] = {
        // The weights file cannot hold a tensor of that name.
        {quova_virtuoso_tests::checkpoint_archive({{"__metadata__", {1}, {1}}}, {"velocity"}), "cannot access "},
        // An output without statistics.
        {quova_virtuoso_tests::checkpoint_archive(
             tiny,
             [](PickleWriter& out) {
                 // Each setitem takes a key and a value off the stack and leaves the outer dict on
                 // top for the next pair. The result lists "velocity" as an output while stats is
                 // empty.
                 out.empty_dict().text("stats").empty_dict().setitem();
                 out.text("input_keys").empty_list().setitem();
                 out.text("output_keys").empty_list().mark().text("velocity").appends().setitem();
             }),
         "converted statistics are invalid: "},
        // Weights that are not the network's.
        {quova_virtuoso_tests::checkpoint_archive(tiny, {"velocity"}), "converted model does not load: "},
    };
    for (const Case& c : cases) {
        // Every round overwrites the same checkpoint file and reuses the same model folder, so the
        // check at the end of a round also guards the starting state of the next.
        const auto checkpoint = place.put("checkpoint.pt", c.checkpoint);
        const auto converted = convert_checkpoint(checkpoint, model);
        ASSERT_FALSE(converted.has_value()) << c.starts;
        EXPECT_THAT(converted.error().message(), ::testing::StartsWith(c.starts));
        expect_untouched(model);
    }
}

}  // namespace
}  // namespace quova_virtuoso::checkpoint
