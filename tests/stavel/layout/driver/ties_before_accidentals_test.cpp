// A tie into a chord that shows an accidental through the whole layout pass: the tie ends before the accidental
// instead of arching high over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using testing::chord_note;
using testing::leland;
using testing::note;
using testing::score_of;

std::string tied(std::string_view type) {
    return "<notations><tied type=\"" + std::string(type) + "\"/></notations>";
}

std::vector<const scene::PlacedObject*> of_class(const LayoutScore& layout, ObjectClass object_class) {
    std::vector<const scene::PlacedObject*> found;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == object_class) {
            found.push_back(&object);
        }
    }
    return found;
}

struct Case {
    std::string name;
    std::vector<std::string> measures;
};

TEST(TiesBeforeAccidentals, ATieEndsBeforeAnAccidentalOfTheChordItEndsOn) {
    const std::vector<Case> cases{
        // The tied note shows its sharp again after the barline.
        {"repeated sharp",
         {note("C#5", "whole", 16, tied("start")),
          note("C#5", "whole", 16, "<accidental>sharp</accidental>" + tied("stop"))}},
        // The tie ends on a chord whose upper note takes a natural just over the tie's path.
        {"natural in the chord",
         {note("E5", "half", 8, tied("start")) + note("E5", "quarter", 4, tied("stop")) +
          chord_note("G5", "quarter", 4, "<accidental>natural</accidental>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score_of(c.measures), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
        ASSERT_TRUE(layout) << layout.error().message();
        const auto ties = of_class(*layout, ObjectClass::Tie);
        const auto accidentals = of_class(*layout, ObjectClass::Accidental);
        const auto heads = of_class(*layout, ObjectClass::Notehead);
        ASSERT_EQ(ties.size(), 1u);
        ASSERT_FALSE(accidentals.empty());
        ASSERT_FALSE(heads.empty());
        const scene::PlacedObject& last = **std::ranges::max_element(
            accidentals, {}, [](const scene::PlacedObject* a) { return a->shapes.shape.bounds().min_x; });
        const double head_top =
            std::ranges::min(heads, {}, [](const scene::PlacedObject* h) { return h->shapes.shape.bounds().min_y; })
                ->shapes.shape.bounds()
                .min_y;
        const auto& arc = ties[0]->shapes.shape.bounds();
        EXPECT_LE(arc.max_x, last.shapes.shape.bounds().min_x);
        // A tie that arched over the accidental would climb well past the heads.
        EXPECT_GT(arc.min_y, head_top - 1.5);
    }
}

}  // namespace
}  // namespace stavel_layout
