/*
 * Checks three helpers that placement relies on: the boxes of ledger lines, the x where each
 * system begins, and which kinds count as base symbols. The ledger tests feed a line count, a head
 * and font defaults through one function and tell an empty list, meaning no lines are needed, from
 * no result, meaning the input cannot be used. Coordinates are in staff spaces with y growing
 * downward from the top line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"

namespace stavel_layout::placed {
namespace {

metrics::EngravingDefaults ledger_defaults(double thickness, double extension) {
    metrics::EngravingDefaults defaults;
    defaults.leger_line_thickness = thickness;
    defaults.leger_line_extension = extension;
    return defaults;
}

TEST(LedgerLineBounds, OneBoxPerLineBeyondTheStaff) {
    const auto defaults = ledger_defaults(0.2, 0.4);
    // A positive count goes above the staff. The head spans 1.0 to 2.2 and the extension adds 0.4
    // at both ends, giving 0.6 to 2.6; the first line is centred on -1 with half its 0.2 thickness
    // on either side.
    const auto above = PlacedElement::ledger_line_bounds(2, 5, defaults, 1.0, 1.2);
    ASSERT_TRUE(above);
    ASSERT_EQ(above->size(), 2u);
    EXPECT_EQ((*above)[0], (shape::Bounds{0.6, -1.1, 2.6, -0.9}));
    EXPECT_NEAR((*above)[1].min_y, -2.1, 1e-12);

    // The bottom line of five lies at y 4, so the lines below are centred on 5 and 6.
    const auto below = PlacedElement::ledger_line_bounds(-2, 5, defaults, 1.0, 1.2);
    ASSERT_TRUE(below);
    EXPECT_NEAR((*below)[0].min_y, 4.9, 1e-12);
    EXPECT_NEAR((*below)[1].max_y, 6.1, 1e-12);

    // -128 is the least value of a signed byte, and its magnitude does not fit in one.
    EXPECT_EQ(PlacedElement::ledger_line_bounds(-128, 5, defaults, 0.0, 1.0)->size(), 128u);
    EXPECT_TRUE(PlacedElement::ledger_line_bounds(0, 5, defaults, 1.0, 1.2)->empty());
}

TEST(LedgerLineBounds, UnusableHeadOrFontGivesNone) {
    const auto defaults = ledger_defaults(0.2, 0.4);
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, defaults, 1.0, 0.0));
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, defaults, 1.0, -1.0));
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, defaults, INFINITY, 1.0));
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, ledger_defaults(0.0, 0.4), 1.0, 1.0));
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, ledger_defaults(0.2, NAN), 1.0, 1.0));
    // Both values are finite, but their sum overflows a double to infinity.
    EXPECT_FALSE(PlacedElement::ledger_line_bounds(1, 5, defaults, 1e308, 1e308));
}

TEST(SystemXStarts, TheFirstMeasureOfEverySystem) {
    std::vector<LayoutMeasure> measures(5);
    const std::uint32_t systems[] = {0, 0, 1, 1, 2};
    for (std::size_t i = 0; i < measures.size(); ++i) {
        measures[i].x = 10.0 * static_cast<double>(i);
        measures[i].system = systems[i];
    }
    // Measures 0, 2 and 4 open systems 0, 1 and 2, so their x values 0, 20 and 40 are kept.
    EXPECT_EQ(system_x_starts(measures), (std::vector<double>{0.0, 20.0, 40.0}));
    EXPECT_TRUE(system_x_starts({}).empty());
}

TEST(PlacedKind, BeamsClearBaseSymbolsButNotNotes) {
    EXPECT_TRUE(is_base_symbol(kind::Rest{}));
    EXPECT_TRUE(is_base_symbol(kind::NoteEquals{}));
    EXPECT_TRUE(is_base_symbol(kind::TwoNumberTime{}));
    EXPECT_FALSE(is_base_symbol(kind::Note{}));
    EXPECT_FALSE(is_base_symbol(kind::Barline{}));
    EXPECT_FALSE(is_base_symbol(kind::Lyric{}));
}

}  // namespace
}  // namespace stavel_layout::placed
