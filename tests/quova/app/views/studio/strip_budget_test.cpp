/*
 * Checks how the memory of a strip response is counted and limited at three points: a preflight
 * estimate before any drawing, a running admission as slices are made, and a last check on the
 * finished response. The sums are written out term by term, so a change in the cost of a record
 * shows up as a failed number. Something over a limit becomes an error with a message and is not
 * cut down to fit.
 */
#include "quova/app/views/studio/strip_budget.h"

#include <gtest/gtest.h>

namespace quova_app_views_studio {
namespace {

using quova_source::part_extract::LaneSpec;

std::shared_ptr<const gui::ColorImage> image(std::size_t w, std::size_t h) {
    return std::make_shared<const gui::ColorImage>(w, h);
}

TEST(StripBudget, EmptyResponseCostsOnlyItsRecord) {
    const StripCost cost = strip_response_cost(StripResponse{});
    // This fixed cost is the first term of the larger CPU sums below.
    EXPECT_EQ(cost.cpu_bytes, 4192u);
    EXPECT_EQ(cost.gpu_bytes, 0u);
    EXPECT_EQ(cost.items, 0u);
}

TEST(StripBudget, SharedMeasureListsAndImagesCountOnceInMemoryButEverySliceOnTheGpu) {
    auto measures = std::make_shared<const std::vector<quova_render::LaneMeasure>>(10);
    const auto shared_image = image(1000, 200);
    StripResponse response;
    // Reserving exact sizes matters because capacity is what gets counted; spare room from growth
    // would change the sums.
    response.lanes.reserve(2);
    for (const char* key : {"P1", "P2"}) {
        LaneSlices lane;
        lane.measures = quova_render::LaneMeasures{"", measures};
        lane.slices.reserve(1);
        lane.slices.push_back(MeasureSlice{shared_image, 0, 1000});
        lane.key = key;
        response.lanes.push_back(std::move(lane));
    }
    const StripCost cost = strip_response_cost(response);
    EXPECT_EQ(cost.measures, 10u);
    // Each slice is 1000 × 200 × 4 = 800,000 bytes plus 4096 for its texture. Both lanes pay it,
    // as the shared image is uploaded twice.
    EXPECT_EQ(cost.gpu_bytes, 2u * 804'096u);
    EXPECT_EQ(cost.textures, 2u);
    // Counts the key and two empty strings for each of the two lanes. Even an empty string has a
    // capacity, which differs between standard libraries, so it is asked for and not written as a
    // number.
    const std::uint64_t texts = 2 * response.lanes[0].key.capacity() + 2 * std::string().capacity() * 2;
    // The measure list, 10 × 56 = 560 bytes, and the image appear once each although both lanes
    // point to them.
    EXPECT_EQ(cost.cpu_bytes, 4192u + 2 * 168 + texts + 2 * 24 + (16 + 560) + 800'064u);
    EXPECT_EQ(cost.items, 2u + 2 + 10);
}

TEST(StripBudget, OverLimitResponseBecomesOneErrorKeyedByItsFirstLaneOrError) {
    StripResponse many_lanes;
    many_lanes.window = {3, 9};
    // One lane more than the limit of 128.
    for (int i = 0; i < 129; ++i) {
        many_lanes.lanes.push_back(LaneSlices{.key = "L" + std::to_string(i)});
    }
    many_lanes.bands.resize(2);
    const StripResponse a = enforce_strip_delivery_budget(std::move(many_lanes));
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].lane_key, "L0");
    EXPECT_TRUE(a.lanes.empty() && a.bands.empty());
    // The window survives, so the receiver can still tell which request the error answers.
    EXPECT_EQ(a.window, (std::pair<std::uint32_t, std::uint32_t>{3, 9}));
    EXPECT_NE(a.errors[0].message.find("lanes=129 / 128"), std::string::npos);

    StripResponse many_errors;
    for (int i = 0; i < 200; ++i) {
        many_errors.errors.push_back(LaneError{"E" + std::to_string(i), "x"});
    }
    EXPECT_EQ(enforce_strip_delivery_budget(std::move(many_errors)).errors.at(0).lane_key, "E0");

    StripResponse fits;
    fits.errors.push_back(LaneError{"P1", "bad"});
    EXPECT_EQ(enforce_strip_delivery_budget(fits).errors.at(0).message, "bad");
}

TEST(StripBudget, AdmissionStopsAtTheGpuLimitAndReportsResidentBytesFirst) {
    StripMaterializationAdmission admission;
    // Each slice takes 4,004,096 GPU bytes, so four make 16,016,384 and stay under 16,777,216. The
    // fifth makes 20,020,480.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(admission.admit_slice(4'000'000)) << i;
    }
    const auto message = admission.admit_slice(4'000'000);
    ASSERT_TRUE(message);
    // The refused slice stays in the total, so the message reports the sum that broke the limit.
    // The resident figure holds both the CPU and the GPU copy, 8,004,160 for each slice.
    EXPECT_EQ(admission.gpu_bytes, 20'020'480u);
    EXPECT_EQ(message->rfind("engraved lanes exceed delivery limits: resident=40020800 / 33554432, GPU=20020480 / "
                             "16777216, textures=0, lanes=0 / 128",
                             0),
              0u);
}

TEST(StripBudget, PreflightChecksHeightsAndRetriesOnlyWhatShrinkingCanFix) {
    const std::vector<LaneSpec> lanes{LaneSpec{.id = "P1", .name = "Flute"}};
    const std::vector<std::int32_t> widths{100, 200};
    // The second extent runs from 5 back to 1. Drawing at a smaller scale would not turn it round,
    // so the failure is not retryable.
    const std::vector<LaneExtent> negative{{0, 10}, {5, 1}};
    const auto bad = preflight_strip_materialization(lanes, negative, widths, 2, 2.0, 2);
    ASSERT_TRUE(std::holds_alternative<PreflightFailure>(bad));
    EXPECT_EQ(std::get<PreflightFailure>(bad).message, "engraved lane has a non-finite pixel height");
    EXPECT_FALSE(std::get<PreflightFailure>(bad).retryable);

    const std::vector<LaneExtent> flat{{3, 3}};
    const auto zero = preflight_strip_materialization(lanes, flat, widths, 2, 2.0, 1);
    ASSERT_TRUE(std::holds_alternative<StripMaterializationAdmission>(zero));
    const auto& base = std::get<StripMaterializationAdmission>(zero);
    EXPECT_EQ(base.gpu_bytes, 0u);  // the base, not the trial run
    // The text term counts the id twice, 2 × 2, and the name once, 5.
    EXPECT_EQ(base.cpu_bytes, 4192u + 168 + 16 + 16 + 16 + 2 * 56 + 2 * 24 + (2 * 2 + 5));
    EXPECT_EQ(base.items, 1u + 2 + 2 + 1);

    const std::vector<LaneExtent> tall{{0, 1000}};
    // Two slices of 4000 by 1000 at four bytes a pixel need 32,000,000 bytes, over the GPU limit.
    // Smaller ones could fit, so a retry makes sense.
    const std::vector<std::int32_t> wide{4000, 4000};
    const auto big = preflight_strip_materialization(lanes, tall, wide, 40, 1.0, 1);
    ASSERT_TRUE(std::holds_alternative<PreflightFailure>(big));
    EXPECT_TRUE(std::get<PreflightFailure>(big).retryable);
    // A negative size gives the largest value, which fails every limit, where a wrapped product
    // might pass as small.
    EXPECT_EQ(slice_pixel_bytes(-1, 10), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace quova_app_views_studio
