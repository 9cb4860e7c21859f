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

    // A clef changed at the break is drawn before the closing barline of the system before, not as a courtesy
    // after it: the new system opens with it as its start clef, and a key change there still gets its courtesy.
    const std::string bass = "<clef><sign>F</sign><line>4</line></clef>";
    const auto changed = testing::score_of({bar, bar, testing::attributes(bass) + bar});
    const auto at_break = plan_of(changed, {0, 2});
    ASSERT_EQ(at_break.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(at_break.entries[0].courtesy_width, 0.0);
    const double bass_clef = clef_width({stavel_model::music::ClefSign::F, 4}, style::LayoutStyle{}, testing::leland());
    EXPECT_DOUBLE_EQ(at_break.start_width, bass_clef + 1.1);
    ASSERT_EQ(at_break.entries[0].values.size(), 1u);
    EXPECT_EQ(at_break.entries[0].values[0].role, BoundaryRole::Start);
    EXPECT_EQ(std::get<stavel_model::music::Clef>(at_break.entries[0].values[0].attribute).sign,
              stavel_model::music::ClefSign::F);

    const auto with_key =
        testing::score_of({bar, bar, testing::attributes("<key><fifths>2</fifths></key>" + bass) + bar});
    const auto key_courtesy = plan_of(with_key, {0, 2});
    ASSERT_EQ(key_courtesy.entries.size(), 1u);
    EXPECT_GT(key_courtesy.entries[0].courtesy_width, 1.1);
    EXPECT_TRUE(std::ranges::none_of(key_courtesy.entries[0].values, [](const BoundaryAttributeValue& v) {
        return v.role == BoundaryRole::Courtesy && std::holds_alternative<stavel_model::music::Clef>(v.attribute);
    }));

    EXPECT_TRUE(plan_of(plain, {0}).entries.empty());
    EXPECT_TRUE(plan_of(plain, {0, 2}, style::SystemMode::continuous()).entries.empty());
}

}  // namespace
}  // namespace stavel_layout::boundary_attrs
