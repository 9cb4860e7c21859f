// A later pass takes the staff contacts of the pass before only for ink that stands where it stood against pieces
// of its staff that stand where they stood; whatever moved is measured again.
#include "stavel/layout/notation/staff_contact_memory.h"

#include <gtest/gtest.h>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/notation/staff_contacts.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;

/// A staff piece (one line's band) and a notehead in the same column, at the given heights.
scene::EngravingSceneBuilder column(double line_y, double head_y) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    collision::ObjectOwner owner;
    owner.measure = 0;
    owner.segment = 0;
    const auto add = [&](ObjectClass object_class, shape::Bounds box, std::uint32_t number) {
        const auto shape = *annotations::bounds_shape(box);
        const auto key = scene::ObjectKey::synthetic({std::nullopt, 0, 0, number, scene::SyntheticKind::BaseSymbol});
        ASSERT_TRUE(builder.insert_object(key, object_class, owner, {shape, shape}, nullptr, {}));
    };
    add(ObjectClass::Staff, {0, line_y - 0.06, 4, line_y + 0.06}, 0);
    add(ObjectClass::Notehead, {1, head_y - 0.5, 2.2, head_y + 0.5}, 1);
    return builder;
}

bool touches(const scene::EngravingSceneBuilder& builder) {
    return !builder.contact_allowances().empty();
}

TEST(StaffContactMemory, InkOrAPieceThatMovedIsMeasuredAgain) {
    struct Pass {
        double line_y;
        double head_y;
        bool touches;
    };
    // On its line, lifted off it, the same again, and the line moved up under it.
    const Pass passes[] = {{0.0, 0.0, true}, {0.0, -5.0, false}, {0.0, -5.0, false}, {-5.0, -5.0, true}};
    StaffContactMemory memory;
    for (const Pass& pass : passes) {
        auto remembered = column(pass.line_y, pass.head_y);
        register_staff_contacts(remembered, style::LayoutStyle{}, &memory);
        auto fresh = column(pass.line_y, pass.head_y);
        register_staff_contacts(fresh, style::LayoutStyle{});
        EXPECT_EQ(touches(remembered), pass.touches) << pass.line_y << " " << pass.head_y;
        EXPECT_EQ(remembered.relationships(), fresh.relationships()) << pass.line_y << " " << pass.head_y;
    }
}

}  // namespace
}  // namespace stavel_layout::notation
