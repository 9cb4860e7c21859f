// The brace chosen for a height, with the embedded font behind a filter that sets its alternates and boxes.
#include "stavel/layout/placement/brace_glyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../support/filtered_font.h"
#include "../support/score_fixture.h"

namespace stavel_layout::placed {
namespace {

// A box of the given height, one space wide.
metrics::GlyphMetrics box_of_height(double height) {
    return metrics::GlyphMetrics{{0.0, 0.0}, {1.0, height}, 1.0};
}

// Each name becomes an alternate of the plain brace, listed in the given order. The list is
// created even for no names, so the tests can offer a font whose list is present but empty. The
// plain brace is fixed at four spaces, which makes the stretch r of a target simply target / 4.
// Other boxes are set by the test itself.
testing::FilteredFont font_with_alternates(std::vector<std::string> names) {
    testing::FilteredFont font(testing::leland());
    font.alternates.emplace();
    for (auto& name : names) {
        font.alternates->push_back(metrics::GlyphAlternate{"brace", std::move(name), 0});
    }
    font.boxes["brace"] = box_of_height(4.0);
    return font;
}

TEST(BraceGlyphStrategy, APlainBraceStretchedWithoutAlternatesWidensLess) {
    const auto font = font_with_alternates({});
    const auto natural = brace_glyph_strategy(font, 4.0);
    EXPECT_EQ(natural.glyph, "brace");
    EXPECT_DOUBLE_EQ(natural.vertical_scale, 1.0);
    EXPECT_DOUBLE_EQ(natural.horizontal_scale, 1.0);

    // The stretch is 16 / 4 = 4. The height takes all of it, but the width takes only 4 to the
    // power 0.62, about 2.36, so a tall brace does not grow fat. Below a stretch of 1, as for the
    // target 2 further down, both scales stay equal.
    const auto tall = brace_glyph_strategy(font, 16.0);
    EXPECT_EQ(tall.glyph, "brace");
    EXPECT_DOUBLE_EQ(tall.vertical_scale, 4.0);
    EXPECT_NEAR(tall.horizontal_scale, 2.36, 0.005);

    const auto small = brace_glyph_strategy(font, 2.0);
    EXPECT_DOUBLE_EQ(small.horizontal_scale, 0.5) << "a shrunk brace is not damped";
}

TEST(BraceGlyphStrategy, TheAlternateForTheStretchScalesEvenly) {
    auto font = font_with_alternates({"braceSmall", "braceLarge", "braceLarger", "braceFlat"});
    font.boxes["braceSmall"] = box_of_height(3.0);
    font.boxes["braceLarge"] = box_of_height(12.0);
    font.boxes["braceLarger"] = box_of_height(20.0);
    font.boxes["braceFlat"] = box_of_height(24.0);
    // The glyph is picked by the stretch of the plain brace, while the scale is measured against
    // the picked glyph's own box. Target 30 has r = 7.5 and takes braceFlat, scaled by 30 / 24 =
    // 1.25. Target 8 has r = 2 and keeps the plain brace, yet its width is scaled by the full 2.0
    // because the font offers alternates.
    const struct {
        double target;
        std::string_view glyph;
        double scale;
    } cases[] = {
        {30.0, "braceFlat", 30.0 / 24.0},  {20.0, "braceLarger", 1.0},
        {16.0, "braceLarge", 16.0 / 12.0}, {8.0, "brace", 2.0},
        {5.0, "braceSmall", 5.0 / 3.0},
    };
    for (const auto& c : cases) {
        const auto chosen = brace_glyph_strategy(font, c.target);
        EXPECT_EQ(chosen.glyph, c.glyph) << c.target;
        EXPECT_DOUBLE_EQ(chosen.vertical_scale, c.scale) << c.target;
        EXPECT_DOUBLE_EQ(chosen.horizontal_scale, c.scale) << c.target;
    }
}

TEST(BraceGlyphStrategy, AnAlternateTheFontLacksFallsBackWithoutDamping) {
    // r = 5 prefers braceLarger, which the list does not offer; braceLarge is a candidate, so no damping.
    const auto listed_other = font_with_alternates({"braceLarge"});
    const auto chosen = brace_glyph_strategy(listed_other, 20.0);
    EXPECT_EQ(chosen.glyph, "brace");
    EXPECT_DOUBLE_EQ(chosen.vertical_scale, 5.0);
    EXPECT_DOUBLE_EQ(chosen.horizontal_scale, 5.0);

    // An alternate that resolves only through the plain brace is no candidate: the brace is damped.
    auto lacking = font_with_alternates({"braceLarger"});
    lacking.missing.insert("braceLarger");
    const auto fallback = brace_glyph_strategy(lacking, 20.0);
    EXPECT_EQ(fallback.glyph, "brace");
    EXPECT_DOUBLE_EQ(fallback.vertical_scale, 5.0);
    // Here the width scale is about 2.71 against a height scale of 5. In the case above, the same
    // target and the same glyph gave 5 for both, so the damping hangs on whether a usable
    // alternate exists, not on the glyph returned.
    EXPECT_NEAR(fallback.horizontal_scale, std::pow(5.0, 0.62), 1e-12);
}

TEST(BraceGlyphStrategy, UnusableTargetsAndMissingMetrics) {
    const auto font = font_with_alternates({});
    // A negative or NaN height must come back as zero scales rather than pass through the
    // division.
    for (const double target : {-3.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto chosen = brace_glyph_strategy(font, target);
        EXPECT_EQ(chosen.vertical_scale, 0.0);
        EXPECT_EQ(chosen.horizontal_scale, 0.0);
    }
    auto without_brace = font_with_alternates({});
    without_brace.missing.insert("brace");
    EXPECT_DOUBLE_EQ(brace_glyph_strategy(without_brace, 8.0).vertical_scale, 2.0) << "four spaces by default";
    // A box without height would divide by zero, so the natural height is held at 0.1 or more: 1.0
    // / 0.1 = 10.
    auto flat_brace = font_with_alternates({});
    flat_brace.boxes["brace"] = box_of_height(0.0);
    EXPECT_DOUBLE_EQ(brace_glyph_strategy(flat_brace, 1.0).vertical_scale, 10.0) << "at least a tenth of a space";
}

}  // namespace
}  // namespace stavel_layout::placed
