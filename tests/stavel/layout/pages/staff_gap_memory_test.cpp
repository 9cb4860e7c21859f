// Staff gaps measured again in a later pass take the shift kept from the pass before only over the same ink.
#include "stavel/layout/pages/staff_gap_memory.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "stavel/layout/geometry/shape_fixtures.h"

namespace stavel_layout::pages {
namespace {

using collision::ObjectClass;
using collision::ObjectId;
using collision::ObjectOwner;
using collision::Skyline;
using collision::SkylineEntry;
using collision::SkylineKey;
using collision::SkylineSide;
using shape::testing::box;

constexpr double kClearance = 0.5;

SkylineEntry entry(ObjectId id, const shape::EngravingShape& shape, std::uint8_t owner_staff = 0) {
    return {{ObjectOwner{.staff = owner_staff}, id, ObjectClass::Other}, shape, 0};
}

Skyline skyline(SkylineKey key, std::vector<SkylineEntry> entries) {
    return {key, shape::share(std::move(entries))};
}

// A skyline's entries are shared, so a change is made to a list of its own.
void change(Skyline& skyline, const std::function<void(std::vector<SkylineEntry>&)>& edit) {
    std::vector<SkylineEntry> entries = *skyline.entries;
    edit(entries);
    skyline.entries = shape::share(std::move(entries));
}

// The upper side of the lower staff and the lower side of the staff above, every shape built afresh.
struct Gap {
    Skyline upper_side = skyline(SkylineKey{0, 0, 1, SkylineSide::Above}, {entry(3, box(0.5, 1, 2.5, 1.5))});
    Skyline lower_side =
        skyline(SkylineKey{0, 0, 0, SkylineSide::Below}, {entry(1, box(0, 0, 1, 2)), entry(2, box(2, 0, 3, 5))});
    [[nodiscard]] std::optional<double> measured() const {
        return upper_side.required_score_space_shift_below(lower_side, kClearance);
    }
};

// One pass notes its gap against its probe's skylines and hands the list over; the memory keeps the gap for the next
// pass.
StaffGapMemory kept_after_one_pass() {
    StaffGapMemory memory;
    const Gap first;
    std::vector<Skyline> skylines{first.upper_side, first.lower_side};
    memory.note(skylines[0], skylines[1], kClearance, first.measured());
    memory.hold(std::move(skylines));
    memory.keep_for_next_pass();
    return memory;
}

TEST(StaffGapMemory, AGapOverTheSameInkTakesTheKeptShiftAndOtherInkIsMeasuredAgain) {
    const StaffGapMemory memory = kept_after_one_pass();
    ASSERT_EQ(memory.kept(), 1u);
    const Gap same;
    ASSERT_TRUE(memory.recall(same.upper_side, same.lower_side, kClearance));
    EXPECT_EQ(*memory.recall(same.upper_side, same.lower_side, kClearance), same.measured());

    struct Case {
        const char* change;
        std::function<void(Gap&)> apply;
        bool recalled;
    };
    const std::vector<Case> cases{
        {"an entry one step of the last bit lower",
         [](Gap& g) {
             change(g.lower_side, [](auto& entries) { entries[1].shape = box(2, 0, 3, std::nextafter(5.0, 6.0)); });
         },
         false},
        {"an entry of another object",
         [](Gap& g) { change(g.lower_side, [](auto& entries) { entries[0].participant.id = 9; }); }, false},
        {"one more entry",
         [](Gap& g) { change(g.upper_side, [](auto& entries) { entries.push_back(entry(4, box(9, 0, 10, 1))); }); },
         false},
        {"an entry fewer", [](Gap& g) { change(g.lower_side, [](auto& entries) { entries.pop_back(); }); }, false},
        {"the gap below another staff", [](Gap& g) { g.upper_side.key.staff = 2; }, false},
        // Ink gathered for another staff never counts in spacing.
        {"ink of another staff added",
         [](Gap& g) { change(g.upper_side, [](auto& entries) { entries.push_back(entry(5, box(0, 0, 30, 30), 1)); }); },
         true},
    };
    for (const Case& c : cases) {
        Gap gap;
        c.apply(gap);
        EXPECT_EQ(memory.recall(gap.upper_side, gap.lower_side, kClearance).has_value(), c.recalled) << c.change;
    }
    EXPECT_FALSE(memory.recall(same.upper_side, same.lower_side, 0.25));
}

TEST(StaffGapMemory, OnlyTheLastKeptPassIsRecalled) {
    StaffGapMemory memory = kept_after_one_pass();
    const Gap same;
    // A pass that noted nothing keeps nothing, and a cleared memory holds nothing.
    memory.keep_for_next_pass();
    EXPECT_FALSE(memory.recall(same.upper_side, same.lower_side, kClearance));
    memory = kept_after_one_pass();
    memory.clear();
    EXPECT_FALSE(memory.recall(same.upper_side, same.lower_side, kClearance));
}

}  // namespace
}  // namespace stavel_layout::pages
