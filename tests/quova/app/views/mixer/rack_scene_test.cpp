/*
 * Installs the screenshot rack on scores of different sizes and checks how its output buses are
 * numbered. Members take the first buses and the three returns follow directly: one part gives bus
 * 0 and then 1 to 3, while five parts give 0 and 1 and then 2 to 4.
 */
#include "quova/app/views/mixer/rack_scene.h"

#include <gtest/gtest.h>

#include <vector>

#include "quova/app/shell/projection.h"

namespace quova_app_views_mixer {
namespace {

using quova_app_racks::RackMemberOutput;

quova_app_shell::ShellState score_of(std::size_t parts) {
    return quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(parts), 1);
}

TEST(RackScene, MembersForTheFirstTwoPartsAndReturnsOnTheBusesAfterThem) {
    for (std::size_t parts : {1u, 5u}) {
        auto shell = score_of(parts);
        install_screenshot_rack_scene(shell);
        ASSERT_EQ(shell.racks->size(), 1u);
        const auto& rack = shell.racks->front();
        // The scores of one and five parts lie on either side of the limit of two members.
        const std::size_t members = std::min<std::size_t>(parts, 2);
        ASSERT_EQ(rack.members.size(), members);
        for (std::size_t k = 0; k < members; ++k) {
            EXPECT_EQ(rack.members[k].part_index, k);
            EXPECT_EQ(std::get<RackMemberOutput::Bus>(rack.members[k].output.value).output_bus, k);
        }
        ASSERT_EQ(rack.returns.size(), 3u);
        for (std::size_t n = 0; n < 3; ++n)
            EXPECT_EQ(rack.returns[n].output_bus, members + n);
        EXPECT_TRUE(rack.returns[1].solo);
        EXPECT_TRUE(rack.returns[2].mute);
        // The meter is found by a pair of ids, and at throws if there is none.
        const auto& room = shell.rack_return_meters.at({9001, 9102});
        EXPECT_GT(room.right.level, room.left.level);
        EXPECT_GT(room.left.level, -60);
    }
}

TEST(RackScene, AnEmptyScoreGetsNoRack) {
    auto shell = score_of(0);
    install_screenshot_rack_scene(shell);
    // With no parts the list still exists and is merely empty, so the pointer can be followed.
    EXPECT_TRUE(shell.racks->empty());
    EXPECT_TRUE(shell.rack_return_meters.empty());
}

}  // namespace
}  // namespace quova_app_views_mixer
