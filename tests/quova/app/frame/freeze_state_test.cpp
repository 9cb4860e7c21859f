// The application's frozen audio as its document host hands it to a save.
#include <gtest/gtest.h>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/document_host.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/native_app.h"

namespace quova_app_frame {
namespace {

TEST(FreezeState, ASaveWritesEachFrozenPartTheApplicationHolds) {
    NativeApp app;
    app.freeze = std::make_unique<FreezeState>();
    auto host = make_document_host(app);
    EXPECT_TRUE(host->part_freezes_to_save().empty());

    quova_app_freeze::FreezeStamp stamp;
    stamp.sample_rate = 48'000;
    stamp.channels = 2;
    ASSERT_TRUE(
        app.freeze->stems.install(2, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(960, 0.25f)), stamp));
    const auto saved = host->part_freezes_to_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].part, 2u);
    EXPECT_EQ(saved[0].sample_rate, 48'000u);
    EXPECT_EQ(saved[0].channels, 2u);
    EXPECT_EQ(saved[0].pcm.samples().size(), 960u);
}

}  // namespace
}  // namespace quova_app_frame
