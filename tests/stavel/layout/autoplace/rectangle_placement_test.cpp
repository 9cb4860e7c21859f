// Placed elements set as rectangles: marks at one onset side by side, tuplets lifted, level lines and lyric rows.
#include "stavel/layout/autoplace/rectangle_placement.h"

#include <gtest/gtest.h>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::autoplace {
namespace {

namespace kind = placed::kind;
using placed::PlacedElement;
using testing::leland;

// Two systems, starting at x 0 and x 100, so an element's x decides which one it falls in. A run
// rewrites the elements and the lanes in place, which is why the tests read results back from
// both.
struct Fixture {
    style::LayoutStyle style;
    std::vector<std::uint8_t> staves{1};
    std::vector<double> starts{0.0, 100.0};
    std::vector<placed::LaneFlags> lanes{1};

    RectanglePlacementInput input() const { return {staves, starts, false, style, leland(), {}}; }
    void run(std::vector<PlacedElement>& elements) { apply(elements, lanes, input()); }
};

// Heights count downwards from the top staff line at 0 to the bottom line at 4, so -2 stands above
// the staff and 7 below it.
PlacedElement words(double x, bool above, std::string text = "dolce") {
    return {kind::Text{std::move(text), above}, 0, x, above ? -2.0 : 7.0, 0};
}

PlacedElement note(double x, double y, bool stem_down) {
    kind::Note head;
    head.stem_down = stem_down;
    return {head, 0, x, y, 0};
}

TEST(RectanglePlacement, MarksAtOneOnsetStandSideBySide) {
    Fixture f;
    std::vector<PlacedElement> elements{words(10, true, "."), words(10, true, "molto"), words(10, true, "cresc."),
                                        words(30, true)};
    f.run(elements);
    EXPECT_DOUBLE_EQ(elements[0].x, 10.0);
    // The first is narrower than the minimum width it reserves.
    EXPECT_DOUBLE_EQ(elements[1].x, 10.0 + 1.2 + 0.25);
    // A mark starts 0.25 after the reserved width of the one before it, here the measured text, as
    // "molto" is wider than the 1.2 minimum.
    EXPECT_NEAR(elements[2].x, elements[1].x + leland().text_width("molto", 2.49) + 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(elements[3].x, 30.0);
}

// The shared line replaces the written heights and is set by the lowest ink under the group: a
// stem under one mark also lowers words at 40, far from it.
TEST(RectanglePlacement, DynamicsHairpinsAndLowerWordsShareOneLinePerStaffAndSystem) {
    Fixture f;
    std::vector<PlacedElement> elements{
        note(10, 2, true),  // its stem reaches 5.5 below the top line
        {kind::Dynamic{"p", false}, 0, 10, 6.0, 0},
        {kind::Hairpin{13, 20, true, false}, 0, 13, 6.5, 0},
        {kind::Dynamic{"f", false}, 0, 21, 6.0, 0},
        words(40, false),
        words(40, true),
        {kind::Dynamic{"p", false}, 0, 110, 6.0, 0},  // the next system
    };
    f.run(elements);
    // Note at 2, stem of 3.5, gap of 1.8: 7.3.
    const double line = 2 + 3.5 + 1.8;
    for (const std::size_t i : {1u, 2u, 3u, 4u}) {
        EXPECT_DOUBLE_EQ(elements[i].y, line) << i;
    }
    EXPECT_DOUBLE_EQ(elements[5].y, -2.0);
    // No note hangs below this system's staff, so the line is measured from the bottom staff line,
    // and the mark rises from 6.0 to 5.8.
    EXPECT_DOUBLE_EQ(elements[6].y, 4.0 + 1.8);
}

TEST(RectanglePlacement, TupletBracketsClearTheNotesAndTheStaff) {
    Fixture f;
    std::vector<PlacedElement> elements{
        {kind::Tuplet{0, 4, 1.0, 3, {}, {}, true}, 0, 0, 1.0, 0},       // no notes under it: lifted to −1.25
        {kind::Tuplet{20, 24, -5.0, 3, {}, {}, true}, 0, 20, -5.0, 0},  // already higher: left alone
        note(30, 3, false),
        {kind::Tuplet{29, 33, 0.0, 3, {}, {}, true}, 0, 29, 0.0, 0},
    };
    f.run(elements);
    EXPECT_DOUBLE_EQ(elements[0].y, -1.25);
    EXPECT_DOUBLE_EQ(std::get<kind::Tuplet>(elements[0].kind).end_y, -1.25);
    EXPECT_DOUBLE_EQ(elements[1].y, -5.0);
    // The stem points up from 3 to -0.5, and the bracket stands 1.25 above its tip, at -1.75.
    EXPECT_DOUBLE_EQ(elements[3].y, 3 - 3.5 - 1.25);
    // A lower bound: the stem tip 0.5 above the staff plus a 0.15 margin. Other ink may ask for
    // more.
    EXPECT_GE(f.lanes[0].above, 3.5 - 3 + 0.15);
}

TEST(RectanglePlacement, LyricVersesFormRowsAndTheLaneMakesRoomForThem) {
    Fixture f;
    std::vector<PlacedElement> elements{
        {kind::Lyric{"Ky", 1}, 0, 10, 0, 0},
        {kind::Lyric{"Glo", 3}, 0, 10, 0, 0},
        {kind::Lyric{"ri", 3}, 0, 20, 0, 0},
    };
    f.run(elements);
    EXPECT_DOUBLE_EQ(elements[0].y, 7.0);
    EXPECT_DOUBLE_EQ(elements[1].y, 10.2);
    EXPECT_DOUBLE_EQ(elements[2].y, 10.2);
    // Room is measured from the bottom staff line at 4 to 0.7 below the last row, giving 6.9.
    EXPECT_DOUBLE_EQ(f.lanes[0].below, 10.2 + 0.7 - 4.0);
}

TEST(RectanglePlacement, OnlyInkOutsideTheStaffGrowsTheLane) {
    Fixture f;
    LaneRects rects;
    // The rectangle lists both x values before both y values, unlike shape::Bounds. This one fills
    // the staff exactly, from 0 to 4, and adds no margin.
    add_lane_rect(rects, f.lanes, f.staves, 0, 0, {0, 1, 0, 4}, 4.0);
    EXPECT_EQ(f.lanes[0].above, 0.0);
    EXPECT_EQ(f.lanes[0].below, 0.0);
    // Reaching from -2 to 5, it sticks out 2 above and 1 below, each widened by 0.15.
    add_lane_rect(rects, f.lanes, f.staves, 0, 0, {0, 1, -2, 5}, 4.0);
    EXPECT_DOUBLE_EQ(f.lanes[0].above, 2.15);
    EXPECT_DOUBLE_EQ(f.lanes[0].below, 1.15);
    // The rectangle inside the staff is kept too, although it left the lane's size alone.
    EXPECT_EQ(rects.at({0, 0}).size(), 2u);
}

// Ink is found wherever it lies on the long line of the score: across any boundary of the regions that the
// placement looks it up by, or spanning thousands of staff spaces.
TEST(RectanglePlacement, TheLevelLineSeesAllInkUnderAMarkHoweverFarItReaches) {
    struct Case {
        const char* name;
        PlacedElement ink;
        double mark_x;
        double level;
    };
    // The last case is the counterpart: its note starts beyond the mark, so the level falls back
    // to the staff's 5.8 instead of the stem's 7.3.
    const Case cases[] = {
        {"a note just left of the mark's start", note(31.5, 2, true), 32.2, 2 + 3.5 + 1.8},
        {"a note far right of a mark's start", note(2000.5, 3, true), 1999.9, 3 + 3.5 + 1.8},
        {"a slur under the whole score", {kind::Slur{-5000, 5000, 6.0, false}, 0, -5000, 6.0, 0}, 2000, 6 + 2.7 + 1.8},
        {"ink past the mark's end", note(45, 2, true), 40, 4 + 1.8},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps lane growth from carrying over into the next.
        Fixture f;
        std::vector<PlacedElement> elements{c.ink, {kind::Dynamic{"p", false}, 0, c.mark_x, 6.0, 0}};
        f.run(elements);
        EXPECT_DOUBLE_EQ(elements[1].y, c.level) << c.name;
    }
}

}  // namespace
}  // namespace stavel_layout::autoplace
