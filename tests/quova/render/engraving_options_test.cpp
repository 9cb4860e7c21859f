/*
 * Checks how paper size, notation size and break mode become the settings of the layout. Paper is
 * given in tenths of a millimetre, while the layout measures in staff spaces, so larger notation
 * leaves fewer spaces on the same sheet. A separate factor, points per staff space, turns layout
 * sizes back into printed ones. The stored spelling of a break mode is parsed on its own and
 * always yields a mode.
 */
#include "quova/render/engraving_options.h"

#include <gtest/gtest.h>

namespace quova_render {
namespace {

// The first three fields are inputs, the paper in tenths of a millimetre and the notation size in
// percent. The last three are the expected results in staff spaces.
struct SizeCase {
    std::uint32_t paper_width;
    std::uint32_t paper_height;
    std::uint32_t layout_scale;
    double system_width;
    double page_height;
    double page_width;
};

// At 100 percent a staff space is 5 points, so A4 width is 595.28 / 5 = 119.06 spaces. At 125
// percent it is 6.25 points, which leaves 95.24. The system width follows the same scale, 120 /
// 1.25 = 96.
TEST(EngravingOptions, PaperAndNotationSizeSetSystemPageWidthAndHeight) {
    const SizeCase cases[] = {
        {2100, 2970, 100, 120.0, 168.377953, 119.055118},       // A4 portrait
        {2100, 2970, 125, 96.0, 134.702362, 95.244094},         // larger notation: fewer spaces on the same paper
        {2970, 2100, 100, 169.714285, 119.055118, 168.377953},  // A4 landscape is wider than tall
        {2159, 2794, 100, 123.371428, 158.4, 122.4},            // Letter portrait
        {2100, 2970, 60, 200.0, 280.629921, 198.425196},       {2100, 2970, 160, 75.0, 105.236220, 74.409448},
        {2100, 2970, 10, 200.0, 280.629921, 198.425196},  // clamped to 60 %
        {2100, 2970, 500, 75.0, 105.236220, 74.409448},   // clamped to 160 %
    };
    for (const auto& c : cases) {
        EngravingOptions options;
        options.paper_width = c.paper_width;
        options.paper_height = c.paper_height;
        options.layout_scale = c.layout_scale;
        const auto style = options.native_layout_options();
        SCOPED_TRACE(testing::Message() << c.paper_width << "x" << c.paper_height << " at " << c.layout_scale);
        EXPECT_NEAR(style.system_width, c.system_width, 1e-4);
        EXPECT_NEAR(style.page_height, c.page_height, 1e-4);
        EXPECT_NEAR(style.page_width, c.page_width, 1e-4);
        EXPECT_FALSE(style.profile.part.has_value());
        // The overrides are reached through a pointer that is dereferenced here, so the options
        // must supply an empty set, not a null one.
        EXPECT_TRUE(style.horizontal.overrides->empty());
    }
}

// At its points per staff space the page is the paper, whatever the notation size: one scale across and down.
TEST(EngravingOptions, ThePageIsThePaperInPoints) {
    struct Paper {
        std::uint32_t width, height;
        double points_wide, points_high;
    };
    for (const Paper& paper : {Paper{2100, 2970, 595.28, 841.89}, Paper{2970, 2100, 841.89, 595.28},
                               Paper{2159, 2794, 612.0, 792.0}, Paper{2794, 2159, 792.0, 612.0}}) {
        // The notation size has to cancel out. At 137 percent a space is 6.85 points and the page
        // is about 86.9 spaces wide, which again makes 595.28 points.
        for (const std::uint32_t size : {60u, 100u, 137u}) {
            EngravingOptions options;
            options.paper_width = paper.width;
            options.paper_height = paper.height;
            options.layout_scale = size;
            const auto style = options.native_layout_options();
            SCOPED_TRACE(testing::Message() << paper.width << "x" << paper.height << " at " << size);
            // The expected points are rounded to two decimals, hence a tolerance of 0.005.
            EXPECT_NEAR(style.page_width * options.points_per_staff_space(), paper.points_wide, 0.005);
            EXPECT_NEAR(style.page_height * options.points_per_staff_space(), paper.points_high, 0.005);
        }
    }
}

TEST(EngravingOptions, BreakModesChooseTheSystemMode) {
    // The layout profile takes the mode as a raw byte, so these numbers are compared directly.
    const std::pair<PageBreakMode, std::uint8_t> cases[] = {
        {PageBreakMode::Automatic, 2}, {PageBreakMode::SourceBreaks, 3}, {PageBreakMode::Continuous, 0}};
    for (const auto& [mode, byte] : cases) {
        EngravingOptions options;
        options.breaks = mode;
        EXPECT_EQ(options.native_layout_options().profile.system_mode.value, byte);
    }
}

// Matching is exact: a capital letter or a leading space already makes the text unknown. Unknown
// and empty text fall back to automatic breaks and raise no error.
TEST(EngravingOptions, PersistedBreakSpellingsMatchExactly) {
    const std::pair<std::string_view, PageBreakMode> cases[] = {
        {"auto", PageBreakMode::Automatic},       {"automatic", PageBreakMode::Automatic},
        {"source", PageBreakMode::SourceBreaks},  {"line", PageBreakMode::SourceBreaks},
        {"encoded", PageBreakMode::SourceBreaks}, {"continuous", PageBreakMode::Continuous},
        {"none", PageBreakMode::Continuous},      {"Continuous", PageBreakMode::Automatic},
        {"", PageBreakMode::Automatic},           {" line", PageBreakMode::Automatic},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(page_break_mode_from_persisted(text), mode) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace quova_render
