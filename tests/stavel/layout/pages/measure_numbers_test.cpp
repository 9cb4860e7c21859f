// Measure numbers at the start of systems.
#include <gtest/gtest.h>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

TEST(MeasureNumbers, ANumberAtASystemStartRisesOverTheKeyRatherThanPrintOnIt) {
    using testing::note;
    const std::string key =
        testing::attributes("<key><fifths>3</fifths></key><clef><sign>G</sign><line>2</line></clef>");
    const std::string bar = note("A4", "whole", 16);
    const auto score = testing::score_of({key + bar, bar, "<print new-system=\"yes\"/>" + bar, bar});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, testing::leland(), style.horizontal,
        {std::nullopt, style::SystemMode::paged_with_source_breaks()});
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_GE(layout->systems.size(), 2u);

    const auto& objects = *layout->scene.objects;
    const scene::PlacedObject* number = nullptr;
    for (const auto& object : objects) {
        const auto* source = object.key.source_id();
        if (source != nullptr && source->component == stavel_model::identity::ComponentKind::MeasureNumber) {
            number = &object;
        }
    }
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->owner.system, 1u);
    std::size_t beneath = 0;
    for (const auto& object : objects) {
        if (object.id == number->id || object.owner.system != 1 || object.owner.lane != 0 ||
            object.object_class == collision::ObjectClass::Staff ||
            object.object_class == collision::ObjectClass::Barline) {
            continue;
        }
        const auto& ink = object.shapes.shape.bounds();
        const auto& own = number->shapes.shape.bounds();
        if (ink.max_x < own.min_x || ink.min_x > own.max_x) {
            continue;
        }
        ++beneath;

        EXPECT_FALSE(number->shapes.shape.minimum_displacement_with_query_policy(
            object.shapes.shape, shape::MoveDirection::Up, shape::DisplacementQueryPolicy::WithApproximationError, 0.0))
            << "object " << object.id << " " << collision::debug_text(object.object_class);
    }
    EXPECT_GT(beneath, 0u);  // the number does stand over the opening
}

}  // namespace
}  // namespace stavel_layout
