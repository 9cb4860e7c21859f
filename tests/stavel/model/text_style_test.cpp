/*
 * Checks how text styles are layered, what a default style resolution holds and how a manual
 * position becomes a coordinate. In an overlay the fields set in the argument win and the others
 * come from the style it is called on.
 */
#include "stavel/model/text_style.h"

#include <gtest/gtest.h>

#include "stavel/model/position.h"

namespace stavel_model::notation {
namespace {

TEST(TextStyle, OverlaidTakesEachSetFieldAndWholeLists) {
    TextStyle lower;
    lower.font_family = {"Times"};
    lower.font_weight = FontWeight::Bold;
    lower.enclosure = TextEnclosure::Circle;
    lower.placement = Placement::Below;

    // An empty family list counts as unset, so Times survives while the size is taken over.
    TextStyle no_families;
    no_families.font_size = PointSize{12.0};
    const TextStyle kept = lower.overlaid(no_families);
    EXPECT_EQ(kept.font_family, std::vector<std::string>{"Times"});
    EXPECT_EQ(kept.font_size, FontSize{PointSize{12.0}});
    EXPECT_EQ(kept.font_weight, FontWeight::Bold);

    TextStyle two_families;
    two_families.font_family = {"Helvetica", "Arial"};
    two_families.enclosure = TextEnclosure::None;
    const TextStyle replaced = lower.overlaid(two_families);
    EXPECT_EQ(replaced.font_family, (std::vector<std::string>{"Helvetica", "Arial"}));
    // An explicit "no enclosure" wins over the lower style's circle.
    EXPECT_EQ(replaced.enclosure, TextEnclosure::None);
    EXPECT_EQ(replaced.placement, Placement::Below);
}

// Nothing is authored here, so only the resolved style names a font, and its size stays open.
TEST(TextStyleResolution, DefaultDrawsWithTheEngraverFont) {
    const TextStyleResolution resolution;
    EXPECT_EQ(resolution.authored, TextStyle{});
    EXPECT_EQ(resolution.effective, TextStyle{});
    EXPECT_EQ(resolution.resolved.font_family, std::vector<std::string>{"Academico"});
    EXPECT_EQ(resolution.resolved.font_style, FontStyle::Normal);
    EXPECT_EQ(resolution.resolved.font_weight, FontWeight::Normal);
    EXPECT_FALSE(resolution.resolved.font_size.has_value());
    EXPECT_TRUE(resolution.fallbacks.empty());
}

TEST(ManualPosition, ResolvesDefaultFromOriginAndAddsRelative) {
    ManualPosition relative_only;
    relative_only.relative_x = 2.0;
    // Without a default coordinate the second argument is the base: 10 + 2 = 12, and the origin of
    // 100 plays no part.
    EXPECT_DOUBLE_EQ(relative_only.resolve_x(100.0, 10.0), 12.0);

    ManualPosition both = relative_only;
    both.default_x = 5.0;
    // A default counts from the origin, 100 + 5 + 2 = 107, so the -40 below changes nothing.
    EXPECT_DOUBLE_EQ(both.resolve_x(100.0, 10.0), 107.0);
    EXPECT_DOUBLE_EQ(both.resolve_x(100.0, -40.0), 107.0);

    ManualPosition vertical;
    vertical.default_y = -3.0;
    // 1 + (-3) = -2; with neither value set, the second argument comes back unchanged.
    EXPECT_DOUBLE_EQ(vertical.resolve_y(1.0, 50.0), -2.0);
    EXPECT_DOUBLE_EQ(ManualPosition{}.resolve_y(1.0, 50.0), 50.0);
}

}  // namespace
}  // namespace stavel_model::notation
