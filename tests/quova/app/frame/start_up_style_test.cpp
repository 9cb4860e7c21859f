/*
 * Checks how the playback style is chosen at start-up from an optional requested name and whether
 * the pianist is installed.
 */
#include <gtest/gtest.h>

#include "quova/app/frame/start_up_style.h"

namespace {

using quova_app_frame::start_up_style;
using quova_performer::style::PlaybackStyle;

TEST(StartUpStyle, NamedStyleWinsElseThePianistWhenInstalled) {
    struct Case {
        std::optional<std::string_view> requested;
        bool pianist_installed;
        PlaybackStyle expected;
    };
    // A known name wins whether or not the pianist is installed. An unknown name counts as no name
    // at all, so both fall back to the pianist, or to Default without it.
    const Case cases[] = {
        {"jazz", false, PlaybackStyle::JazzSwing},        {"jazz", true, PlaybackStyle::JazzSwing},
        {"Baroque", true, PlaybackStyle::Baroque},        {"no such style", true, PlaybackStyle::AiPianist},
        {"no such style", false, PlaybackStyle::Default}, {std::nullopt, true, PlaybackStyle::AiPianist},
        {std::nullopt, false, PlaybackStyle::Default},
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_up_style(c.requested, c.pianist_installed), c.expected)
            << c.requested.value_or("(unset)") << " " << c.pianist_installed;
}

}  // namespace
