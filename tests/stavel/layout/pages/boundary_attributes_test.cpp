// The clefs, keys and times repeated or announced at system boundaries, and the room reserved for them.
#include <gtest/gtest.h>

#include "stavel/layout/pages/boundary_attributes.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::boundary_attrs {
namespace {

using testing::note;

BoundaryAttributePlan plan_of(const stavel_model::score::Score& score, std::vector<std::size_t> starts,
                              style::SystemMode mode = style::SystemMode::paged()) {
    const auto attributes = attributes::AttrMaps::build(score);
    return BoundaryAttributePlan::derive(score, starts, attributes, style::LayoutStyle{}, testing::leland(), mode);
}

TEST(BoundaryAttributes, LaterSystemsRepeatTheClefAndAnnounceChanges) {
    const std::string bar = note("C5", "whole", 16);
    const auto plain = testing::score_of({bar, bar, bar});
    const double clef = clef_width({}, style::LayoutStyle{}, testing::leland());
    const auto repeated = plan_of(plain, {0, 2});
    ASSERT_EQ(repeated.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(repeated.start_width, clef + 1.1);
    EXPECT_DOUBLE_EQ(repeated.entries[0].courtesy_width, 0.0);

    const auto changed =
        testing::score_of({bar, bar, testing::attributes("<clef><sign>F</sign><line>4</line></clef>") + bar});
    const auto courtesy = plan_of(changed, {0, 2});
    ASSERT_EQ(courtesy.entries.size(), 1u);
    const double courtesy_clef =
        0.8 * clef_width({stavel_model::music::ClefSign::F, 4}, style::LayoutStyle{}, testing::leland());
    EXPECT_DOUBLE_EQ(courtesy.entries[0].courtesy_clef_allowance, courtesy_clef + 0.55 + 0.15);
    EXPECT_DOUBLE_EQ(courtesy.entries[0].courtesy_width, courtesy_clef + 0.3 + 1.1);
    // The new system shows the change itself, not a start clef.
    EXPECT_TRUE(std::ranges::none_of(courtesy.entries[0].values, [](const BoundaryAttributeValue& v) {
        return v.role == BoundaryRole::Start && std::holds_alternative<stavel_model::music::Clef>(v.attribute);
    }));

    EXPECT_TRUE(plan_of(plain, {0}).entries.empty());
    EXPECT_TRUE(plan_of(plain, {0, 2}, style::SystemMode::continuous()).entries.empty());
}

}  // namespace
}  // namespace stavel_layout::boundary_attrs
