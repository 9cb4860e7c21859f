/*
 * Feeds small racks to the validator and compares the faults it reports, including their order,
 * since callers get a list and not just a verdict. Some faults concern one rack alone, while
 * others depend on the racks before it, such as a part claimed twice or a total of returns that
 * grows too large. Most tests start from a valid rack and change one thing at a time, so an
 * expected fault can be traced to that change. The text forms of faults and rack names are checked
 * at the end.
 */
#include "quova/app/racks/rack_validation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
namespace f = quova_app_racks::fault;

// Drops the rack ids but keeps the order, for tests in which one rack is at fault.
std::vector<RackValidationFaultKind> kinds(const std::vector<InstrumentRack>& racks) {
    std::vector<RackValidationFaultKind> out;
    for (const RackValidationFault& fault : validate_racks(racks)) {
        out.push_back(fault.kind);
    }
    return out;
}

using Kinds = std::vector<RackValidationFaultKind>;

TEST(RackValidation, FaultsOfOneRackComeInCheckOrder) {
    EXPECT_TRUE(validate_racks({}).empty());
    EXPECT_TRUE(invalid_rack_ids({}).empty());

    // A default rack lacks path, class and members. All three faults are reported, so an early one
    // does not stop the later checks.
    InstrumentRack bare;
    bare.id = 1;
    EXPECT_EQ(kinds({bare}), (Kinds{f::EmptyPluginPath{}, f::InvalidExplicitClassId{}, f::EmptyMembers{}}));

    // A dedicated instrument may leave its class to the bundle; a second member makes it shared.
    InstrumentRack piano = dedicated(2, 0);
    EXPECT_TRUE(validate_racks(std::vector{piano}).empty());
    // The first member keeps its compatibility route, which is allowed only while it is alone; the
    // added one has explicit routes.
    piano.members.push_back(member(1, 0, 1));
    EXPECT_EQ(kinds({piano}), (Kinds{f::InvalidExplicitClassId{}, f::CompatibilityRouteMustBeDedicated{}}));

    // Faults come member by member, then return by return. The second member repeats part 0,
    // channel 4 and bus 1, and the third takes bus 2, which the first return then hits. The second
    // return has bus 3 to itself but reuses id 7.
    InstrumentRack messy = shared(3, {member(0, 4, 1), member(0, 4, 1), member(4096, 5, 2)});
    messy.members[1].event_bus = 2;
    messy.returns = {ret(7, 2), ret(7, 3)};
    messy.returns[0].gain = std::numeric_limits<float>::quiet_NaN();
    messy.returns[1].pan = -1.5f;
    EXPECT_EQ(kinds({messy}), (Kinds{f::DuplicatePart{0}, f::UnsupportedEventBus{2}, f::DuplicateMidiChannel{4},
                                     f::DuplicateOutputBus{1}, f::PartIndexOutOfRange{4096}, f::DuplicateOutputBus{2},
                                     f::InvalidReturnGain{7}, f::DuplicateReturnId{7}, f::InvalidReturnPan{7}}));
}

TEST(RackValidation, AudioUnitRacksMustBeDedicated) {
    using quova_audio::instrument_component::AudioUnitV2Component;
    auto unit = std::make_shared<const InstrumentComponent>(AudioUnitV2Component{.name = "Maker: Synth"});
    InstrumentRack rack = dedicated(1, 0);
    // The component takes the place of a bundle path, so an empty path is no fault here.
    rack.path.clear();
    rack.component = unit;
    EXPECT_TRUE(validate_racks(std::vector{rack}).empty());
    // The notice leaves out the maker before the colon.
    EXPECT_EQ(rack_notice_name(rack), "Synth");

    // Distinct parts, channels and buses rule out duplicate faults, so the one left is about the
    // rack not being dedicated.
    rack.members = {member(0, 0, 0), member(1, 1, 1)};
    EXPECT_EQ(kinds({rack}), (Kinds{f::AudioUnitMustBeDedicated{}}));
}

TEST(RackValidation, PartsClaimedByTwoRacksMakeBothInvalid) {
    std::vector racks{shared(1, {member(5, 0, 0)}), shared(2, {member(5, 0, 0)}), shared(3, {member(6, 0, 0)})};
    // The fault is put on the later rack, the one that finds part 5 taken. The set of invalid ids
    // names both claimants, and rack 3 stays out of it.
    EXPECT_EQ(validate_racks(racks), (std::vector<RackValidationFault>{{2, f::DuplicatePart{5}}}));
    EXPECT_EQ(invalid_rack_ids(racks), (std::set<RackId>{1, 2}));

    // Mending one fault while keeping another adds nothing new; claiming part 6 again does.
    std::vector mended{shared(1, {member(5, 0, 0)}), shared(2, {member(5, 0, 0)})};
    // Rack 2's clash over part 5 was already there before the edit, so it is not reported as new.
    EXPECT_TRUE(new_rack_faults(racks, mended).empty());
    mended.push_back(shared(3, {member(6, 0, 0), member(6, 1, 1)}));
    EXPECT_EQ(new_rack_faults(racks, mended), (std::vector<RackValidationFault>{{3, f::DuplicatePart{6}}}));

    // The last accepted part index; the next is out of range but claimed by nobody else.
    EXPECT_TRUE(validate_racks(std::vector{shared(1, {member(4095, 0, 0)})}).empty());
    EXPECT_EQ(kinds({shared(1, {member(4096, 0, 0)})}), (Kinds{f::PartIndexOutOfRange{4096}}));
}

TEST(RackValidation, SharedMainBanksShareTheirFirstMainReturn) {
    // Member 1 and the return both sit on bus 2; outside the shared main mode this is a plain
    // clash.
    InstrumentRack rack = bank(1, 1, {member(0, 0, 0), member(1, 1, 2)});
    rack.returns = {ret(1, 2)};
    EXPECT_EQ(kinds({rack}), (Kinds{f::DuplicateOutputBus{2}}));

    rack = bank(1, 1, {member(0, 0, 0)});
    // This mode needs a return on bus 0 to carry the mix, and the rack has no returns yet.
    rack.bank->output_mode = BankOutputMode::SharedMain;
    EXPECT_EQ(kinds({rack}), (Kinds{f::SharedOutputWithoutMainReturn{}}));
    // The first return on bus 0 may share it with the member there. A second one may not, as the
    // next step shows.
    rack.returns = {ret(1, 0)};
    EXPECT_TRUE(validate_racks(std::vector{rack}).empty());
    rack.returns.push_back(ret(2, 0));
    EXPECT_EQ(kinds({rack}), (Kinds{f::DuplicateOutputBus{0}}));

    // Without a member on bus 0 the second main return is the first to enter the bus set.
    rack.members = {member(0, 0, 1)};
    EXPECT_TRUE(validate_racks(std::vector{rack}).empty());
    // Return 1 is exempt and return 2 entered bus 0 into the set, so return 3 is the one that
    // collides.
    rack.returns.push_back(ret(3, 0));
    EXPECT_EQ(kinds({rack}), (Kinds{f::DuplicateOutputBus{0}}));

    // With one output per part the exemption is gone, and a member and a return on bus 0 clash.
    rack.bank->output_mode = BankOutputMode::PerPart;
    rack.members = {member(0, 0, 0)};
    rack.returns = {ret(1, 0)};
    EXPECT_EQ(kinds({rack}), (Kinds{f::DuplicateOutputBus{0}}));
}

TEST(RackValidation, ReturnGainAndPanBounds) {
    // Written as bits to hit the last accepted gain exactly. The next float above it, one step
    // towards 2, must already be refused.
    const float loudest = std::bit_cast<float>(0x3FFF64C1u);
    struct Case {
        float gain;
        float pan;
        bool valid;
    };
    // Negative zero compares equal to zero and passes. Pan includes both ends, -1 and 1, while
    // infinity and NaN are refused.
    const Case cases[] = {
        {loudest, 0.0f, true},
        {std::nextafter(loudest, 2.0f), 0.0f, false},
        {-0.0f, 1.0f, true},
        {0.5f, -1.0f, true},
        {std::numeric_limits<float>::infinity(), 0.0f, false},
        {1.0f, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        // The member takes bus 0 and the return bus 1, so gain and pan are the only possible cause
        // of a fault.
        InstrumentRack rack = shared(1, {member(0, 0, 0)});
        rack.returns = {ret(1, 1)};
        rack.returns[0].gain = c.gain;
        rack.returns[0].pan = c.pan;
        EXPECT_EQ(validate_racks(std::vector{rack}).empty(), c.valid) << c.gain << " " << c.pan;
    }
}

TEST(RackValidation, ReturnCapacityRefusesOnlyTheRackThatOverflows) {
    auto with_returns = [](RackId id, std::size_t part, std::size_t count) {
        InstrumentRack rack = shared(id, {member(part, 0, 0)});
        for (std::size_t i = 0; i < count; ++i) {
            // Ids and buses start at 1, because bus 0 belongs to the member; no duplicate fault
            // can mix with the capacity fault.
            rack.returns.push_back(ret(static_cast<RackReturnId>(i + 1), static_cast<std::uint32_t>(i + 1)));
        }
        return rack;
    };
    // Rack 1 uses 3000 of 4096. Rack 2 would need 5000 and is refused without being counted, so
    // rack 3 brings the total to 4000 and fits.
    std::vector racks{with_returns(1, 0, 3000), with_returns(2, 1, 2000), with_returns(3, 2, 1000)};
    auto faults = validate_racks(racks);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], (RackValidationFault{2, f::ReturnTelemetryCapacityExceeded{5000, 4096}}));
    EXPECT_EQ(fault_kind_text(faults[0].kind), "ReturnTelemetryCapacityExceeded { required: 5000, capacity: 4096 }");
}

TEST(RackValidation, TextFormsOfKindsAndNames) {
    EXPECT_EQ(fault_kind_text(f::DuplicatePart{3}), "DuplicatePart { part_index: 3 }");
    // A return id is printed with its type name around it, while a part index is a bare number.
    EXPECT_EQ(fault_kind_text(f::InvalidReturnPan{2}), "InvalidReturnPan { return_id: RackReturnId(2) }");
    EXPECT_EQ(fault_kind_text(f::EmptyMembers{}), "EmptyMembers");

    InstrumentRack rack = bank(1, 3, {member(0, 0, 0)});
    rack.path = "/Library/Audio/Plug-Ins/VST3/Kontakt 7.vst3";
    rack.bank->name = "Strings";
    EXPECT_EQ(rack_notice_name(rack), "Strings (Bank 3) · Kontakt 7");
    // Without a name the bank number moves to the front and loses its brackets. The plug-in part
    // is the file name without folder or extension.
    rack.bank->name.reset();
    EXPECT_EQ(rack_notice_name(rack), "Bank 3 · Kontakt 7");
    // A rack with neither path nor bank must give an empty name instead of failing.
    InstrumentRack nameless;
    EXPECT_EQ(rack_notice_name(nameless), "");
}

}  // namespace
