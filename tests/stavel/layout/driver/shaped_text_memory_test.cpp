// The texts of a layout are shaped once: the font is asked once for each run, and the run kept for it is the one the
// font shapes.
#include "stavel/layout/driver/shaped_text_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::pipeline {
namespace {

using stavel_layout::testing::FilteredFont;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;

// What a caller reads of a run: its advances and extents, and each glyph's place and ink.
std::vector<double> measures_of(const metrics::ShapedTextRun& run) {
    std::vector<double> out{run.advance_x, run.advance_y, run.ascent, run.descent};
    for (const metrics::ShapedTextGlyph& glyph : *run.glyphs) {
        out.insert(out.end(), {glyph.x_offset, glyph.y_offset, glyph.x_advance, glyph.y_advance,
                               static_cast<double>(glyph.glyph_id), static_cast<double>(glyph.cluster)});
    }
    return out;
}

TEST(ShapedTextMemory, EachRunIsShapedOnceAndKeptAsTheFontShapesIt) {
    const FilteredFont font(leland());
    const ShapedTextMemory memory(font);
    const auto request = metrics::ShapeTextRequest::unstyled("cresc.", font.text_style_id(), font.text_face_id(), 1.0);
    ASSERT_TRUE(request);
    const auto first = memory.shape_text_request(*request);
    const auto again = memory.shape_text_request(*request);
    EXPECT_EQ(font.texts_shaped, 1);
    EXPECT_EQ(measures_of(again), measures_of(first));
    EXPECT_EQ(measures_of(first), measures_of(leland().shape_text_request(*request)));

    auto larger = *request;
    larger.size = 1.5;
    auto other = *request;
    other.text = std::make_shared<const std::string>("dim.");
    EXPECT_NE(measures_of(memory.shape_text_request(larger)), measures_of(first));
    EXPECT_NE(measures_of(memory.shape_text_request(other)), measures_of(first));
    EXPECT_EQ(font.texts_shaped, 3);

    EXPECT_EQ(measures_of(memory.shape_text("12", 1.2)), measures_of(leland().shape_text("12", 1.2)));
    (void)memory.shape_text("12", 1.2);
    EXPECT_EQ(font.texts_shaped, 4);

    // An absent text or list is a request of its own, whatever the font makes of it; a list of the same features,
    // none here, is the same request.
    auto absent = *request;
    absent.text = nullptr;
    auto empty = *request;
    empty.text = std::make_shared<const std::string>();
    auto no_features = *request;
    no_features.features = nullptr;
    auto no_feature = *request;
    no_feature.features = std::make_shared<const std::vector<metrics::TextFeature>>();
    for (const auto* asked : {&absent, &empty, &no_features, &no_feature, &absent, &no_feature}) {
        (void)memory.shape_text_request(*asked);
    }
    EXPECT_EQ(font.texts_shaped, 7);
}

std::string words(std::string_view text) {
    return "<direction placement=\"above\"><direction-type><words>" + std::string(text) +
           "</words></direction-type></direction>";
}

// How many runs the font shapes for a layout of the bars.
int texts_shaped_for(const std::vector<std::string>& bars) {
    const FilteredFont font(leland());
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(bars), style, font, style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return font.texts_shaped;
}

// A word written in every bar is shaped once for the whole layout, as if it stood in one bar alone.
TEST(ShapedTextMemory, AWordRepeatedInEveryBarIsShapedOnce) {
    const std::string bar = note("G4", "whole", 16);
    const std::string marked = words("dolce") + note("G4", "whole", 16);
    EXPECT_EQ(texts_shaped_for({marked, bar, bar, bar}), texts_shaped_for({marked, marked, marked, marked}));
}

}  // namespace
}  // namespace stavel_layout::pipeline
