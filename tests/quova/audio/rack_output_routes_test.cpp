/*
 * Pins down which sets of rack output routes are accepted and the exact wording of each refusal
 * tested here. The small builders make one route apiece, check() turns the validator's result into
 * a string, and a table compares that string with the expected text. The last test formats error
 * values directly, without building a rack.
 */
#include "quova/audio/rack_output_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quova_audio::rack_worker {
namespace {

RackOutputRoute bus_to_part(std::uint64_t bus, std::uint64_t part) {
    return {OutputBus{bus}, MemberPartDestination{part}};
}
RackOutputRoute bus_to_return(std::uint64_t bus, std::uint64_t id, float gain = 1.0f, float pan = 0.0f) {
    return {OutputBus{bus}, RackReturnDestination{id, gain, pan, false, false}};
}

// The default layout has three stereo buses, numbered 0 to 2, so bus 3 is the first one absent.
// Success becomes "valid", which lets accepted and refused rows share one comparison.
std::string check(std::vector<std::uint64_t> members, std::vector<RackOutputRoute> routes,
                  std::vector<std::size_t> buses = {2, 2, 2}) {
    auto result = validate_rack_output_routes(members, buses, routes);
    return result ? "valid" : result.error().message();
}

TEST(RackOutputRoutes, Validation) {
    RackOutputRoute all_to_7{AllBusesDownmix{}, MemberPartDestination{7}};
    struct Case {
        std::vector<std::uint64_t> members;
        std::vector<RackOutputRoute> routes;
        std::string expected;
    };
    // Members may all go without a direct destination when the rack feeds returns, as in the {7,
    // 8} row with two returns. Once one member is routed directly, the others need a route too:
    // the last row routes 8 and a return, and is refused for 7. The gain limit is inclusive: 2.0
    // passes and the next float above it fails.
    const std::vector<Case> cases = {
        {{7}, {}, "rack has no output destinations"},
        {{7}, {all_to_7}, "valid"},
        {{7, 8}, {all_to_7}, "all-buses compatibility output requires one member and no returns"},
        {{7}, {all_to_7, bus_to_return(0, 1)}, "all-buses compatibility output requires one member and no returns"},
        {{7, 8}, {bus_to_return(0, 1), bus_to_return(1, 2)}, "valid"},
        {{7}, {bus_to_return(0, 1, 2.0f, -1.0f), bus_to_return(1, 2, 0.0f, 1.0f)}, "valid"},
        {{7}, {bus_to_return(0, 4, std::nextafter(2.0f, 3.0f))}, "rack return 4 gain must be finite and within 0..=2"},
        {{7}, {bus_to_return(0, 4, -0.5f)}, "rack return 4 gain must be finite and within 0..=2"},
        {{7}, {bus_to_return(0, 4, NAN)}, "rack return 4 gain must be finite and within 0..=2"},
        {{7}, {bus_to_return(0, 4, 1.0f, 1.5f)}, "rack return 4 pan must be finite and within -1..=1"},
        {{7}, {bus_to_return(0, 0)}, "rack return id must be nonzero"},
        {{7}, {bus_to_return(0, 3), bus_to_return(1, 3)}, "rack return 3 has more than one output destination"},
        {{7, 8}, {bus_to_part(1, 7), bus_to_part(1, 8)}, "rack output bus 1 has more than one destination"},
        {{7}, {bus_to_part(3, 7)}, "rack output bus 3 is absent from the runtime layout"},
        {{7, 8}, {bus_to_part(0, 7), bus_to_part(1, 8), bus_to_part(2, 9)}, "rack output names nonmember part 9"},
        {{7}, {bus_to_part(0, 7), bus_to_part(1, 7)}, "rack part 7 has more than one output destination"},
        {{7, 8}, {bus_to_part(0, 8), bus_to_return(1, 1)}, "rack member part 7 has no output destination"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.members, c.routes), c.expected) << c.expected;
    }
    // Bus 1 exists in this layout but has zero channels, which gets a different message from a bus
    // that is absent.
    EXPECT_EQ(check({7}, {bus_to_part(1, 7)}, {2, 0}), "rack output bus 1 has no channels");
}

TEST(RackPrepareError, TextsNameTheirValuesInOrder) {
    EXPECT_EQ((RackPrepareError{RackPrepareErrorKind::CommandBudgetExceeded, 3, 4, 5}).message(),
              "rack needs 3 score events plus 4 reserved commands in one lap; capacity is 5");
    // The note id is the fourth value after the kind and may be negative; this text skips the two
    // zeros before it.
    EXPECT_EQ((RackPrepareError{RackPrepareErrorKind::ReusedNoteId, 2, 0, 0, -7}).message(),
              "part 2 reuses active note id -7");
    EXPECT_EQ((RackPrepareError{RackPrepareErrorKind::FrozenRateMismatch, 44100, 48000}).message(),
              "frozen rack artifacts were rendered at 44100 Hz but the device runs at 48000 Hz");
}

}  // namespace
}  // namespace quova_audio::rack_worker
