// The real scores of the corpus, each laid out evenly and drawn: every onset's ink stands in the scene under its own
// key, every placed base symbol that has ink becomes one object, and the scene refers only to objects it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scene_fixture.h"
#include "support/corpus.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;

TEST(CorpusScene, RealScoresDrawEveryNoteheadOnceAndRelateOnlyObjectsTheSceneHolds) {
    const auto corpus = quova_tests::corpus_folder();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "scores")) {
        if (entry.path().extension() == ".musicxml") {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = stavel_musicxml::parse_str(text.str());
        ASSERT_TRUE(parsed.has_value()) << file;
        const testing::SceneFixture fixture(std::move(parsed->score), 4);
        const auto scene = fixture.build();
        std::size_t heads = 0;
        for (const auto& onset : fixture.prepared->onsets) {
            heads += onset.solved && onset.solved->noteheads ? onset.solved->noteheads->size() : 0;
        }
        EXPECT_EQ(testing::objects_of(scene.builder, ObjectClass::Notehead).size(), heads) << file;
        const std::size_t count = scene.builder.objects().size();
        for (const auto& relationship : scene.builder.relationships()) {
            ASSERT_LT(relationship.first, relationship.second) << file;
            ASSERT_LT(relationship.second, count) << file;
        }
        for (const auto& finding : scene.provenance) {
            ASSERT_LT(finding.moving, count) << file;
            ASSERT_LT(finding.obstacle, count) << file;
        }
    }
}

}  // namespace
}  // namespace stavel_layout::notation
