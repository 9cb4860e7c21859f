// Preset paths in screenshot scripts compare by their plain letters.
#include "quova/app/frame/preset_screenshot.h"

#include <gtest/gtest.h>

namespace quova_app_frame {
namespace {

TEST(PresetScreenshot, NamesFoldToThePlainLettersNotFollowedByAnAccent) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Warm Pad", "Warm Pad"},
        {"Caf\xC3\xA9", "Caf"},   // a precomposed accented letter is dropped
        {"Cafe\xCC\x81", "Caf"},  // so is a letter that a combining accent follows
        {"Re\xCC\x81veil 2", "Rveil 2"},
        {"\xE6\x9F\x94 Soft", " Soft"},  // every other character is left out
        {"", ""},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(fold_preset_name(text), folded) << text;
}

}  // namespace
}  // namespace quova_app_frame
