/*
 * Checks how readout_layout shares a width between a mark, an alternative and one of several
 * captions, ordered from longest to shortest. It gives up caption length first, then the
 * alternative, then the mark, and cuts text as a last resort.
 */
#include "quova/app/views/mixer/route_readout.h"

#include <gtest/gtest.h>

namespace quova_app_views_mixer {
namespace {

RouteReadout three_captions(std::optional<float> alternative) {
    RouteReadout r;
    r.captions = {"Grand Piano · Bank 2", "Grand Piano", "Piano"};
    r.caption_widths = {80, 60, 40};
    if (alternative) {
        r.alternative = "ch 3";
        r.alternative_width = *alternative;
    }
    return r;
}

TEST(RouteReadout, TheMarkAndAlternativeTakePrecedenceOverALongerCaption) {
    struct Case {
        std::optional<float> alternative;
        float available;
        ReadoutMark mark;
        std::size_t caption;
    };
    // With 20 for the alternative, the 60 wide caption is taken over the 80 one so that everything
    // fits in 100. At 60, even the shortest caption (40) fills the 100 and leaves the mark no
    // room, so the alternative goes and the 80 caption returns.
    const Case cases[] = {
        {20, 100, ReadoutMark::Full, 1},
        {60, 100, ReadoutMark::MarkOnly, 0},
        {60, 50, ReadoutMark::None, 2},
        {std::nullopt, 70, ReadoutMark::None, 1},
    };
    for (const Case& c : cases) {
        const ReadoutLayout layout = readout_layout(three_captions(c.alternative), c.available);
        EXPECT_EQ(layout.mark, c.mark) << c.available;
        EXPECT_EQ(layout.caption, c.caption) << c.available;
        EXPECT_FALSE(layout.elided);
    }
}

TEST(RouteReadout, NothingFittingCutsTheLastCaptionAndDropsTheMark) {
    const ReadoutLayout layout = readout_layout(three_captions(20.0f), 30);
    EXPECT_EQ(layout.mark, ReadoutMark::None);
    EXPECT_EQ(layout.caption, std::size_t{2});
    EXPECT_TRUE(layout.elided);
    EXPECT_FLOAT_EQ(layout.width, 30);
    // Without captions there is no index to give, so the result is empty and not 0.
    EXPECT_FALSE(readout_layout(RouteReadout{}, 30).caption);
}

}  // namespace
}  // namespace quova_app_views_mixer
