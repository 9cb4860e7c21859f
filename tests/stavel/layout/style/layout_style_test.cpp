/*
 * Checks how the effective style follows from a given style, the font's beam gap and the system
 * mode. Continuous layout passes the style through apart from the beam gap, while every other mode
 * tried here overrides margins, indents and text distances. The last case covers the debug text of
 * option errors.
 */
#include "stavel/layout/style/layout_style.h"

#include <gtest/gtest.h>

#include "stavel/layout/spacing/horizontal_options.h"

namespace stavel_layout::style {
namespace {

TEST(LayoutStyle, ContinuousLayoutKeepsTheStyleButTakesTheFontsBeamGap) {
    LayoutStyle style;
    style.first_system_indent = 3.0;
    const LayoutStyle effective = effective_style(style, 0.8, SystemMode::continuous());
    EXPECT_EQ(effective.beam_gap, 0.8);
    EXPECT_EQ(effective.first_system_indent, 3.0);
    EXPECT_EQ(effective.left_margin, style.left_margin);
    EXPECT_EQ(effective.below_staff_text_offset, 5.6);

    // Without a gap from the font, the style's own 0.75 stays.
    EXPECT_EQ(effective_style(style, std::nullopt, SystemMode::continuous()).beam_gap, 0.75);
}

TEST(LayoutStyle, EveryNonContinuousModeTakesThePagedSettings) {
    LayoutStyle style;
    // Both values differ on purpose from what the result would otherwise hold: the page margin
    // must turn up as the left margin, and the staff height must enter the text offset, 3.0 + 1.0
    // = 4.0.
    style.page_margin = 9.25;
    style.staff_height = 3.0;
    // 200 is no named mode, and it still has to count as paged because it is not continuous.
    for (const std::uint8_t mode : {1, 2, 3, 200}) {
        const LayoutStyle effective = effective_style(style, std::nullopt, SystemMode{mode});
        EXPECT_EQ(effective.first_system_indent, 6.0);
        EXPECT_EQ(effective.last_system_fill_threshold, 0.5);
        EXPECT_EQ(effective.left_margin, 9.25);
        EXPECT_EQ(effective.dynamics_extra, 2.0);
        EXPECT_EQ(effective.lyrics_extra, 2.4);
        EXPECT_EQ(effective.tempo_extra, 6.0);
        EXPECT_EQ(effective.below_staff_text_offset, 3.0 + 0.9 + 0.1);
        EXPECT_EQ(effective.subsequent_system_indent, style.subsequent_system_indent);
    }
}

TEST(LayoutStyle, SystemModeBits) {
    EXPECT_FALSE(SystemMode::continuous().packs_pages());
    EXPECT_TRUE(SystemMode::paged().packs_pages());
    EXPECT_FALSE(SystemMode::paged().honours_source_breaks());
    EXPECT_TRUE(SystemMode::paged_with_source_breaks().honours_source_breaks());
    // Mode 1 honours source breaks without packing pages, so the two answers are independent. Not
    // being continuous does not imply that pages are packed.
    EXPECT_TRUE(SystemMode{1}.honours_source_breaks());
    EXPECT_FALSE(SystemMode{1}.packs_pages());
    EXPECT_FALSE(SystemMode{1}.is_continuous());
}

TEST(HorizontalOptionsError, DebugTextNamesTheVariantAndItsFields) {
    using namespace stavel_layout::spacing;
    // The text gives the variant's name and then its fields in order, so renaming a field changes
    // the message.
    EXPECT_EQ(debug_text_of(HorizontalOptionsError{options_error::UnknownMeasure{12, 10}}),
              "UnknownMeasure { measure: 12, measure_count: 10 }");
    EXPECT_EQ(debug_text_of(HorizontalOptionsError{options_error::InvalidWidth{3}}), "InvalidWidth { measure: 3 }");
}

}  // namespace
}  // namespace stavel_layout::style
