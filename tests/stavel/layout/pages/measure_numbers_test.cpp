// Measure numbers at the start of systems.
#include <gtest/gtest.h>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

// The number rises over the opening it stands over: the key's sharps, and the top of a treble clef that ends just
// under the number's foot, which it keeps clear of sideways too.
TEST(MeasureNumbers, ANumberAtASystemStartRisesClearOfTheOpeningRatherThanPrintOnIt) {
    using testing::note;
    constexpr double kClearance = 0.25;  // above and beside the number
    // Three sharps put accidentals under the number; zero leaves the clef without them, so both
    // kinds of opening are tried.
    for (const std::string fifths : {"3", "0"}) {
        const std::string key =
            testing::attributes("<key><fifths>" + fifths + "</fifths></key><clef><sign>G</sign><line>2</line></clef>");
        const std::string bar = note("A4", "whole", 16);
        // Clef and key are written in the first bar only. The print element in the third bar opens
        // the second system, which the source-break mode honours.
        const auto score = testing::score_of({key + bar, bar, "<print new-system=\"yes\"/>" + bar, bar});
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, testing::leland(), style.horizontal,
            {std::nullopt, style::SystemMode::paged_with_source_breaks()});
        ASSERT_TRUE(layout) << layout.error().message();
        ASSERT_GE(layout->systems.size(), 2u);

        const auto& objects = *layout->scene.objects;
        // The search runs on to the end, so the last measure number found is the one tested; it
        // must belong to the second system, index 1.
        const scene::PlacedObject* number = nullptr;
        for (const auto& object : objects) {
            const auto* source = object.key.source_id();
            if (source != nullptr && source->component == stavel_model::identity::ComponentKind::MeasureNumber) {
                number = &object;
            }
        }
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->owner.system, 1u);
        // Only the sides are widened here: a number spanning x 2 to 3 reaches from 1.75 to 3.25.
        // The upward clearance is passed to the query below instead.
        shape::Bounds reach = number->shapes.shape.bounds();
        reach.min_x -= kClearance;
        reach.max_x += kClearance;
        const auto widened = annotations::bounds_shape(reach);
        ASSERT_TRUE(widened);
        std::size_t beneath = 0;
        for (const auto& object : objects) {
            // The number itself, other systems and lanes, staff lines and barlines don't count as
            // the opening.
            if (object.id == number->id || object.owner.system != 1 || object.owner.lane != 0 ||
                object.object_class == collision::ObjectClass::Staff ||
                object.object_class == collision::ObjectClass::Barline) {
                continue;
            }
            const auto& ink = object.shapes.shape.bounds();
            // Ink that merely touches the widened edge still counts as beneath, since both
            // comparisons are strict.
            if (ink.max_x < reach.min_x || ink.min_x > reach.max_x) {
                continue;
            }
            ++beneath;
            // A result here would mean the number still had to move up to keep its clearance.
            EXPECT_FALSE(widened->minimum_displacement_with_query_policy(
                object.shapes.shape, shape::MoveDirection::Up, shape::DisplacementQueryPolicy::WithApproximationError,
                kClearance))
                << "fifths " << fifths << ", object " << object.id << " " << collision::debug_text(object.object_class);
        }
        // Without this count the test would pass even if every object had been skipped.
        EXPECT_GT(beneath, 0u) << "fifths " << fifths << ": the number does stand over the opening";
    }
}

}  // namespace
}  // namespace stavel_layout
