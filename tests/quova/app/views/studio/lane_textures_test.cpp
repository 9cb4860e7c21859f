/*
 * Follows lane images from a finished strip response to textures on screen and back to freed
 * memory. An upload spreads its textures over frames and hands over a complete view state only
 * when the last one is made. Textures that are no longer needed wait in a queue that frees a
 * limited number in each frame, while the other memory goes to a thread that drops it. Old
 * textures must be gone before a new upload starts.
 */
#include "quova/app/views/studio/lane_textures.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/strip_budget.h"
#include "quova/app/views/studio/studio_lanes.h"

namespace quova_app_views_studio {
namespace {

/// One lane of `count` slices that all show one `width` by `height` image.
StripResponse response_of(std::size_t count, std::size_t width = 4, std::size_t height = 4) {
    // All slices share this one image, so 300 slices need little memory here, yet each still
    // becomes a texture of its own.
    auto image = std::make_shared<const gui::ColorImage>(width, height);
    std::vector<quova_render::LaneMeasure> measures;
    LaneSlices lane;
    lane.key = "P1";
    lane.name = "Flute";
    lane.content_height = double(height);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i * width);
        // Slices lie edge to edge with no inset: with width 4, measure 2 covers x 8 to 12 and
        // beats 8 to 12.
        measures.push_back({i, x, x + double(width), x, x + double(width), 4.0 * double(i), 4.0 * double(i + 1)});
        lane.slices.push_back({image, i, double(width)});
    }
    lane.measures = {"P1", std::make_shared<const std::vector<quova_render::LaneMeasure>>(std::move(measures))};
    StripResponse response;
    response.lanes.push_back(std::move(lane));
    response.revision = 7;
    // The window includes its last index, so 3 slices give 0 to 2. A count of 0 is handled apart,
    // because 0 - 1 would wrap to a huge index.
    response.window = {0, std::uint32_t(count ? count - 1 : 0)};
    response.bucket = 3;
    return response;
}

struct UploadFixture {
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};
};

TEST(LaneTextures, AnUploadOf300SlicesTakes256ThenTheRestAndInstallsInItsSecondFrame) {
    UploadFixture f;
    // Stopped after one frame, the upload must give back both the 256 textures already made and
    // the response it still holds, or they would never reach retirement.
    LaneViewUpload interrupted(response_of(300), 0);
    EXPECT_FALSE(interrupted.upload_frame(f.harness.ctx()));
    const auto parts = std::move(interrupted).into_retirement();
    EXPECT_EQ(parts.texture_count, 256u);
    EXPECT_TRUE(parts.cpu);

    LaneViewUpload upload(response_of(300), 0);
    EXPECT_FALSE(upload.fits_in_one_frame());
    EXPECT_FALSE(upload.upload_frame(f.harness.ctx()));
    // 300 - 256 leaves 44 slices, which fit the next frame. The answer depends on what is left and
    // not on the size of the whole set.
    EXPECT_TRUE(upload.fits_in_one_frame());
    auto state = upload.upload_frame(f.harness.ctx());
    ASSERT_TRUE(state);
    ASSERT_EQ(state->lanes.size(), 1u);
    const auto& textures = state->lanes[0].textures;
    ASSERT_EQ(textures.size(), 300u);
    EXPECT_EQ(textures.back().measure_index, 299u);
    // A 4 by 4 image at four bytes a pixel is 64 bytes; a fixed record cost is added for each
    // texture.
    EXPECT_EQ(textures.back().bytes, 4 * 4 * 4 + kTextureRecordBytes);
    EXPECT_TRUE(textures.back().texture.valid());
    EXPECT_EQ(state->grid.columns().size(), 300u);
    EXPECT_EQ(state->revision, 7u);
    EXPECT_EQ(state->bucket, 3);
    EXPECT_FALSE(state->stale);
    EXPECT_EQ(state->gpu_bytes, 300 * (4 * 4 * 4 + kTextureRecordBytes));
}

TEST(LaneTextures, AnEmptySetInstallsAnEmptyStateAtOnce) {
    UploadFixture f;
    LaneViewUpload upload(StripResponse{}, 0);
    // With no slices there is nothing to spread, so the first call already returns a state, empty
    // but valid.
    auto state = upload.upload_frame(f.harness.ctx());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->lanes.empty());
    EXPECT_TRUE(state->errors.empty());
    EXPECT_TRUE(state->grid.empty());
}

TEST(LaneTextures, TheSwapPeakIsAcceptedUpToItsLimitAndOneByteMoreIsAnError) {
    const StripResponse response = response_of(2);
    const StripCost cost = strip_response_cost(StripResponse(response));  // as the upload gets it, copied
    // The second constructor argument is the memory already in use during the swap. This value
    // brings the sum with the response's resident and GPU bytes exactly to the limit.
    const std::uint64_t room = kSwapPeakLimit - cost.resident_bytes - cost.gpu_bytes;
    UploadFixture f;

    LaneViewUpload at_limit(response, room);
    EXPECT_TRUE(at_limit.errors().empty());

    LaneViewUpload over(response, room + 1);
    ASSERT_EQ(over.errors().size(), 1u);
    EXPECT_EQ(over.errors()[0].lane_key, "P1");
    // The limit is written out as digits here, so a change to the constant fails this test until
    // the text is changed too.
    EXPECT_EQ(over.errors()[0].message,
              fmt::format("engraved lanes exceed swap peak: {} / 67108864 bytes", kSwapPeakLimit + 1));
    // An upload over the limit still completes, with no lanes, so the view gets a state instead of
    // waiting for one.
    auto state = over.upload_frame(f.harness.ctx());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->lanes.empty());

    // No lane can be named here, so the error falls back to a general key. The limit is already
    // used up, and even an empty response has a cost.
    LaneViewUpload unnamed(StripResponse{}, kSwapPeakLimit);
    ASSERT_EQ(unnamed.errors().size(), 1u);
    EXPECT_EQ(unnamed.errors()[0].lane_key, "score");
}

TEST(LaneTextures, RetiredTexturesAreFreedWithinTheFrameBudgetLastMeasureFirst) {
    // Two limits apply in each frame and the first one reached ends it. Small textures stop at the
    // count: 1000 - 256 = 744. Large ones stop at the bytes: three of 5 MiB make 15 MiB, and a
    // fourth would make 20.
    struct Case {
        const char* name;
        std::size_t textures;
        std::uint64_t bytes;
        std::vector<std::uint64_t> left_after_each_frame;
    };
    const Case cases[] = {
        {"1000 small: 256 a frame", 1000, 64, {744, 488, 232, 0}},
        {"5 MiB each: three fit the 16 MiB", 7, 5 * 1024 * 1024, {4, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadFixture f;
        std::deque<std::vector<LaneTexture>> lanes(1);
        for (std::size_t i = 0; i < c.textures; ++i) {
            // The handle is empty; the budget goes by the stated byte size, so large textures can
            // be tested without making them.
            lanes[0].push_back(LaneTexture{i, 1, c.bytes, {}});
        }
        LaneTextureRetirement retirement;
        // The count is passed beside the lists and must match their contents, since pending_count
        // is compared with it as frames go by.
        retirement.enqueue(std::move(lanes), c.textures);
        for (const std::uint64_t left : c.left_after_each_frame) {
            retirement.drain_frame(f.harness.ctx());
            EXPECT_EQ(retirement.pending_count(), left);
        }
    }
}

TEST(LaneTextures, AReplacedStateGivesItsTexturesToTheQueueAndTheRestToTheThread) {
    UploadFixture f;
    LaneViewUpload upload(response_of(3), 0);
    auto state = upload.upload_frame(f.harness.ctx());
    ASSERT_TRUE(state);
    // Splits the state by where each part may be released: textures go by lane to the frame queue,
    // and the emptied state is kept whole behind an untyped pointer for the thread.
    auto parts = into_retirement(std::move(*state));
    EXPECT_EQ(parts.texture_count, 3u);
    ASSERT_EQ(parts.textures.size(), 1u);
    EXPECT_TRUE(parts.textures[0].front().texture.valid());
    auto* held = static_cast<LaneViewState*>(parts.cpu.get());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->lanes[0].key, "P1");
    EXPECT_TRUE(held->lanes[0].textures.empty());
}

TEST(LaneTextures, NoSetIsUploadedWhileRetiredTexturesWaitNorInTheFrameThatFreesTheLast) {
    UploadFixture f;
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(1), 1);
    StudioLanes studio;
    studio.upload.emplace(response_of(3), 0);
    // 300 waiting textures take two frames to free, 256 and then 44, which gives one frame that
    // ends with some left and one that frees the last.
    std::deque<std::vector<LaneTexture>> old(1);
    for (std::size_t i = 0; i < 300; ++i) {
        old[0].push_back(LaneTexture{i, 1, 64, {}});
    }
    studio.texture_retirement.enqueue(std::move(old), 300);

    EXPECT_TRUE(receive_lane_strips(studio, shell, f.harness.ctx()));  // 256 freed, 44 left
    EXPECT_EQ(studio.texture_retirement.pending_count(), 44u);
    EXPECT_TRUE(receive_lane_strips(studio, shell, f.harness.ctx()));  // the last freed; still nothing uploaded
    EXPECT_EQ(studio.texture_retirement.pending_count(), 0u);
    EXPECT_FALSE(studio.installed);
    // False means no more frames are needed: the three new textures fit one frame, so the set is
    // installed and the upload is cleared in the same call.
    EXPECT_FALSE(receive_lane_strips(studio, shell, f.harness.ctx()));
    ASSERT_TRUE(studio.installed);
    EXPECT_EQ(studio.installed->lanes[0].textures.size(), 3u);
    EXPECT_FALSE(studio.upload);
}

// Waits up to 500 times 10 ms, five seconds in all, and returns early once the value is gone.
bool expires_soon(const std::weak_ptr<int>& watched) {
    for (int i = 0; i < 500 && !watched.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return watched.expired();
}

TEST(LaneTextures, RetiredValuesAreDroppedOffTheCallingThreadAndAWaitingOneWhenTheOwnerGoes) {
    auto retirement = LaneCpuRetirement::spawn();
    ASSERT_TRUE(retirement);
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> first_watch = first;
    // A place must be admitted before a value is handed over. The value is moved in, so the test
    // keeps only a weak pointer and the thread's release is the last one.
    ASSERT_TRUE((*retirement)->admit());
    (*retirement)->retire(std::move(first));
    EXPECT_TRUE(expires_soon(first_watch));

    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> second_watch = second;
    ASSERT_TRUE((*retirement)->admit());
    (*retirement)->retire(std::move(second));
    // Destroys the owner straight after the hand-over, when the value may still be waiting; it
    // must be dropped all the same and not leaked.
    retirement->reset();
    EXPECT_TRUE(expires_soon(second_watch));
}

}  // namespace
}  // namespace quova_app_views_studio
