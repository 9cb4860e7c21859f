/*
 * Checks the projection of part rows, active racks and parked banks into a map that tells what
 * plays a part and what is wrong with its route. A small document supplies the input, and the
 * tests read the resulting map directly or as budgeted JSON. Parts keep their row order while
 * banks are sorted by number, so both are addressed by position.
 */
#include "quova/app/racks/part_map/part_map.h"

#include <gtest/gtest.h>

#include "quova/app/racks/rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
using namespace quova_app_racks_part_map;

struct Document {
    std::vector<PartRow> parts;
    std::vector<InstrumentRack> racks;
    std::vector<InstrumentRack> parked;
    // The 3 and 4 come back in the JSON as routing_revision and parts_revision.
    PartMapSource source() const { return {parts, racks, parked, {}, 3, 4}; }
};

Document orchestra() {
    Document doc;
    doc.parts = {{"Flute", "1", std::nullopt, std::nullopt, false},
                 {"Piano", "2", std::nullopt, std::nullopt, true},
                 {"Violin", "3", 2, std::nullopt, false},
                 {"Viola", "4", std::nullopt, std::nullopt, false},
                 {"Cello", "5", std::nullopt, std::nullopt, false}};
    // Violin and Viola both sit on zero-based channel 4 and so clash, while Cello has channel 6 to
    // itself. The Violin row also asks for channel 2, which disagrees with its wiring.
    InstrumentRack strings = bank(1, 2, {member(2, 4, 1), member(3, 4, 2), member(4, 6, 3)});
    strings.path = "/plugins/Kontakt 7.vst3";
    strings.bank->name = "Strings";
    InstrumentRack parked = bank(9, 1, {});
    parked.bank->unplaced.push_back(UnplacedSlot{.voice_key = "6", .midi = {RackMidiRoute::Explicit{0}}});
    doc.racks = {dedicated(5, 1), strings, shared(7, {member(9, 0, 0)})};
    doc.parked = {parked};
    return doc;
}

TEST(PartMap, PartsShowWhatPlaysThemAndWhatIsWrong) {
    const Document doc = orchestra();
    const PartMap map = project(doc.source(), {});
    ASSERT_EQ(map.parts.size(), 5u);
    EXPECT_EQ(map.parts[0].sound, PartSound(sound::GeneralMidi{}));
    EXPECT_EQ(map.parts[1].sound, PartSound(sound::Dedicated{"Piano", "VST3"}));
    EXPECT_EQ(map.parts[1].issues, (std::vector<RouteIssue>{issue::Frozen{}}));

    const PartRoute& violin = map.parts[2];
    EXPECT_EQ(violin.sound, PartSound(sound::Bank{2, "Strings", "Kontakt 7"}));
    // Channels and buses are stored from zero but shown from one: channel 4 reads as 5 and bus 1
    // as "Bus 2".
    EXPECT_EQ(violin.wired_channel, 5);
    EXPECT_EQ(violin.output, "Bus 2");
    EXPECT_EQ(violin.port, 0u);
    // Two members on one channel make the bank invalid as well.
    EXPECT_EQ(violin.issues, (std::vector<RouteIssue>{issue::Clash{"Viola"}, issue::Mismatch{2, 5}, issue::Faulted{}}));
    EXPECT_EQ(map.parts[3].issues, (std::vector<RouteIssue>{issue::Clash{"Violin"}, issue::Faulted{}}));
    EXPECT_EQ(map.parts[4].issues, (std::vector<RouteIssue>{issue::Faulted{}}));

    // The unnamed shared rack sorts first, the parked bank by its number.
    ASSERT_EQ(map.banks.size(), 3u);
    EXPECT_EQ(map.banks[0].number, 0);
    EXPECT_EQ(map.banks[0].admission, "grandfathered");
    EXPECT_EQ(map.banks[1].unplaced, (std::vector<std::string>{"6"}));
    EXPECT_TRUE(map.banks[1].parked);
    // Three members occupy only two distinct channels, 4 and 6.
    EXPECT_EQ(map.banks[2].used, 2);
}

TEST(PartMap, ReroutingMarksOnlyActiveBanksAndTheirParts) {
    // The temporary document dies at the end of this statement, so the map must hold its own
    // copies of what it shows.
    PartMap map = project(orchestra().source(), {});
    const std::uint16_t numbers[] = {1, 2};
    map.mark_rerouting(numbers);
    // Marking again must not add a second Rerouting issue to a part.
    map.mark_rerouting(numbers);
    EXPECT_FALSE(map.banks[1].rerouting);  // parked
    EXPECT_TRUE(map.banks[2].rerouting);
    EXPECT_EQ(map.parts[4].issues, (std::vector<RouteIssue>{issue::Faulted{}, issue::Rerouting{}}));
    EXPECT_EQ(map.parts[0].issues, std::vector<RouteIssue>{});
}

TEST(PartMap, CompactJsonWithinItsBudget) {
    Document doc;
    // A name of 70 letters is cut to 63 plus an ellipsis, 64 characters in all; the second name
    // has exactly 64 and stays whole.
    doc.parts = {{std::string(70, 'a'), std::nullopt, std::nullopt, std::nullopt, false},
                 {std::string(64, 'b'), "2", std::nullopt, std::nullopt, false}};
    InstrumentRack rack = bank(1, 1, {member(1, 0, 0)});
    rack.bank->output_mode = BankOutputMode::SharedMain;
    doc.racks = {rack};
    const PartMap map = project(doc.source(), {});
    const std::string full = map.context_json(kAssistantPartMapBudget);
    EXPECT_EQ(full.substr(0, 60), R"({"routing_revision":3,"parts_revision":4,"parts":[{"voice_ke)");
    EXPECT_NE(full.find(std::string(63, 'a') + "…\""), std::string::npos);
    EXPECT_NE(full.find("\"" + std::string(64, 'b') + "\""), std::string::npos);
    EXPECT_NE(full.find(R"("rerouting":false,"shared_output":true})"), std::string::npos);
    EXPECT_EQ(full.find("omitted"), std::string::npos);

    // One byte too few costs a part first, and the bank is still listed.
    const std::string tight = map.context_json(full.size() - 1);
    EXPECT_NE(tight.find(R"("parts_omitted":1,"banks":[{)"), std::string::npos);
    EXPECT_LE(tight.size(), full.size() - 1);
    // A budget below the size of the empty frame still gives complete JSON, longer than the 10
    // asked for, with the counts recording what was left out.
    EXPECT_EQ(map.context_json(10), R"({"routing_revision":3,"parts_revision":4,"parts":[],"parts_omitted":2,)"
                                    R"("banks":[],"banks_omitted":1})");

    Document empty;
    empty.parts = {{"Flute", std::nullopt, std::nullopt, std::nullopt, false}};
    EXPECT_NE(project(empty.source(), {}).context_json(kAssistantPartMapBudget).find(R"("kind":"general_midi")"),
              std::string::npos);
}

}  // namespace
