// Rehearsal marks through the whole layout pass: a mark over a tuplet stands beyond the tuplet's number, which
// keeps its place by the beam.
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
using stavel_model::identity::ComponentKind;
using testing::leland;
using testing::note;
using testing::score_of;

// Twelve divisions to the quarter, so that a triplet eighth lasts a whole number of them.
constexpr int kQuarter = 12;

std::string triplet_eighth(std::string_view pitch, std::string_view beam, std::string_view tuplet) {
    std::string extra =
        "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
        "</time-modification><beam number=\"1\">" +
        std::string(beam) + "</beam>";
    if (!tuplet.empty()) {
        extra += "<notations><tuplet type=\"" + std::string(tuplet) + "\"/></notations>";
    }
    return note(pitch, "eighth", kQuarter / 3, extra);
}

TEST(RehearsalMarks, AMarkOverATupletStandsBeyondItsNumber) {
    const auto score = score_of(std::vector<std::string>{
        "<attributes><divisions>12</divisions></attributes><direction placement=\"above\"><direction-type>"
        "<rehearsal>A</rehearsal></direction-type></direction>" +
        triplet_eighth("D4", "begin", "start") + triplet_eighth("E4", "continue", "") +
        triplet_eighth("F4", "end", "stop") + note("G4", "quarter", kQuarter) + note("G4", "half", 2 * kQuarter)});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    const scene::PlacedObject* tuplet = nullptr;
    const scene::PlacedObject* mark = nullptr;
    double beam_top = 1e9;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Tuplet) {
            tuplet = &object;
        } else if (object.object_class == ObjectClass::Text && source != nullptr &&
                   source->component.kind() == ComponentKind::Rehearsal) {
            mark = &object;
        } else if (object.object_class == ObjectClass::Beam) {
            beam_top = std::min(beam_top, object.shapes.shape.bounds().min_y);
        }
    }
    ASSERT_NE(tuplet, nullptr);
    ASSERT_NE(mark, nullptr);
    const auto& number = tuplet->shapes.shape.bounds();
    EXPECT_LT(mark->shapes.shape.bounds().max_y, number.min_y);
    // The number stands just over the beam, not lifted over the mark.
    EXPECT_GT(number.max_y, beam_top - 1.5);
}

}  // namespace
}  // namespace stavel_layout
