#include "quova/render/engraving_options.h"

#include <gtest/gtest.h>

namespace quova_render {
namespace {

struct SizeCase {
    std::uint32_t paper_width;
    std::uint32_t paper_height;
    std::uint32_t layout_scale;
    double system_width;
    double page_height;
    double page_width;
};

TEST(EngravingOptions, PaperAndNotationSizeSetSystemPageWidthAndHeight) {
    const SizeCase cases[] = {
        {2100, 2970, 100, 120.0, 160.0, 122.4},               // A4 portrait
        {2100, 2970, 125, 96.0, 128.0, 97.92},                // larger notation: fewer spaces on the same paper
        {2970, 2100, 100, 169.714285, 113.131313, 173.1086},  // A4 landscape is wider than tall
        {2159, 2794, 100, 123.371428, 150.518518, 125.8388},  // Letter portrait
        {2100, 2970, 60, 200.0, 266.666666, 204.0},
        {2100, 2970, 160, 75.0, 100.0, 76.5},
        {2100, 2970, 10, 200.0, 266.666666, 204.0},  // clamped to 60 %
        {2100, 2970, 500, 75.0, 100.0, 76.5},        // clamped to 160 %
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
        EXPECT_TRUE(style.horizontal.overrides->empty());
    }
}

TEST(EngravingOptions, BreakModesChooseTheSystemMode) {
    const std::pair<PageBreakMode, std::uint8_t> cases[] = {
        {PageBreakMode::Automatic, 2}, {PageBreakMode::SourceBreaks, 3}, {PageBreakMode::Continuous, 0}};
    for (const auto& [mode, byte] : cases) {
        EngravingOptions options;
        options.breaks = mode;
        EXPECT_EQ(options.native_layout_options().profile.system_mode.value, byte);
    }
}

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
