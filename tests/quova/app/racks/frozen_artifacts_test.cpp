/*
 * Checks how a rack's frozen outputs are joined with its members into one artifact set. A bank in
 * SharedMain mode gives a set marked as shared, here fed by a return, while the per-part bank and
 * the plain shared rack give one output for each member.
 */
#include "quova/app/racks/frozen_artifacts.h"

#include <gtest/gtest.h>

#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
namespace fr = quova_audio::frozen_rack;

fr::FrozenRackOutput to_return(std::uint64_t id) {
    return {fr::FrozenReturnDestination{.return_id = id}, quova_audio::shared_pcm::SharedPcm::from({0.0f, 0.0f})};
}

fr::FrozenRackOutput to_part(std::size_t part) {
    return {fr::FrozenPartDestination{part}, quova_audio::shared_pcm::SharedPcm::from({0.0f, 0.0f})};
}

TEST(FrozenArtifacts, SharedOutputBankCarriesEveryMemberInOrder) {
    // The parts are deliberately out of order: a set that sorted them would list 1, 4, 6 and fail
    // the comparison below.
    InstrumentRack rack = bank(7, 1, {member(4, 0, 0), member(1, 1, 0), member(6, 2, 0)});
    rack.bank->output_mode = BankOutputMode::SharedMain;
    rack.returns = {ret(1, 0)};
    auto set = frozen_rack_artifacts(rack, 48000, 2, {to_return(1)});
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(set->shared_output());
    EXPECT_EQ(std::vector<std::size_t>(set->members().begin(), set->members().end()),
              (std::vector<std::size_t>{4, 1, 6}));
    EXPECT_EQ(set->rack_id(), 7u);
}

TEST(FrozenArtifacts, PerPartRacksNameTheirOwnParts) {
    InstrumentRack per_part = bank(8, 1, {member(2, 0, 0), member(5, 1, 1)});
    InstrumentRack plain = shared(9, {member(3, 0, 0)});
    for (const InstrumentRack& rack : {per_part, plain}) {
        std::vector<fr::FrozenRackOutput> outputs;
        for (const RackMemberRoute& m : rack.members) {
            // Outputs are addressed by the member's part_index, not by its position in the rack:
            // the bank's two outputs go to parts 2 and 5, not 0 and 1.
            outputs.push_back(to_part(m.part_index));
        }
        auto set = frozen_rack_artifacts(rack, 44100, 2, std::move(outputs));
        ASSERT_TRUE(set.has_value());
        EXPECT_FALSE(set->shared_output());
        EXPECT_EQ(set->outputs().size(), rack.members.size());
    }
}

}  // namespace
