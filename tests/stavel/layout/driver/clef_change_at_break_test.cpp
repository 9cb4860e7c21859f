// A clef changed at the start of the bar that opens a system: the system before ends with the new clef, small, ahead
// of its closing barline, and the new system opens with it once, at full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using testing::attributes;
using testing::leland;
using testing::note;
using testing::score_of;

struct DrawnClef {
    std::string name;
    double size = 1.0;
    double x = 0.0;  ///< the glyph's origin on the continuous line of measures
    std::uint32_t system = 0;
    friend bool operator==(const DrawnClef&, const DrawnClef&) = default;
};

/// Every treble and bass clef the scene paints, with the system its object belongs to, left to right.
std::vector<DrawnClef> drawn_clefs(const LayoutScore& layout) {
    std::vector<DrawnClef> clefs;
    for (const scene::PaintPrimitive& paint : *layout.scene.paint) {
        const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry);
        if (glyph == nullptr || !glyph->name || (*glyph->name != "gClef" && *glyph->name != "fClef")) {
            continue;
        }
        const auto& objects = *layout.scene.objects;
        const auto owner = std::ranges::find(objects, paint.owner, &scene::PlacedObject::id);
        EXPECT_NE(owner, objects.end());
        if (owner != objects.end()) {
            clefs.push_back({std::string(*glyph->name), glyph->size, glyph->origin.x, owner->owner.system});
        }
    }
    std::ranges::stable_sort(clefs, {}, &DrawnClef::x);
    return clefs;
}

std::vector<DrawnClef> on_system(const std::vector<DrawnClef>& clefs, std::uint32_t system) {
    std::vector<DrawnClef> out;
    std::ranges::copy_if(clefs, std::back_inserter(out), [&](const DrawnClef& c) { return c.system == system; });
    return out;
}

TEST(ClefChangeAtBreak, StandsBeforeTheClosingBarlineAndOpensTheNextSystemOnce) {
    const std::string treble = attributes("<clef><sign>G</sign><line>2</line></clef>");
    const std::string bass = attributes("<clef><sign>F</sign><line>4</line></clef>");
    const std::string high = note("C5") + note("D5") + note("E5") + note("F5");
    const std::string low = note("C3") + note("D3") + note("E3") + note("F3");
    const std::string end_repeat =
        "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
    const style::LayoutStyle style;
    // With and without an end repeat at the break: the repeat's room before the barline once carried the clef into
    // the next system's part name.
    for (const std::string& closing : {std::string(), end_repeat}) {
        SCOPED_TRACE(closing.empty() ? "plain barline" : "end repeat");
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score_of({treble + high + closing, "<print new-system=\"yes\"/>" + bass + low, low}), style, leland(),
            style.horizontal, {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(layout) << layout.error().message();
        ASSERT_EQ(layout->systems.size(), 2U);
        const std::vector<DrawnClef> clefs = drawn_clefs(*layout);

        const std::vector<DrawnClef> first = on_system(clefs, 0);
        ASSERT_EQ(first.size(), 2U);
        EXPECT_EQ(first[0].name, "gClef");
        EXPECT_EQ(first[0].size, 1.0);
        EXPECT_EQ(first[1].name, "fClef");
        EXPECT_LT(first[1].size, 1.0);
        const LayoutMeasure& last = layout->measures[0];
        EXPECT_GT(first[1].x, last.x + last.segments.back().x) << "after the bar's last note";
        EXPECT_LT(first[1].x, layout->systems[0].x_end) << "before the closing barline";

        const std::vector<DrawnClef> second = on_system(clefs, 1);
        ASSERT_EQ(second.size(), 1U);
        EXPECT_EQ(second[0].name, "fClef");
        EXPECT_EQ(second[0].size, 1.0);
    }
}

}  // namespace
}  // namespace stavel_layout
