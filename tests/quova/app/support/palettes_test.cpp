/*
 * Checks the built-in palette records, the theme that from_palette derives from them, and the font
 * tables. Fixed positions and colours are compared with literal values, so a reordered record or a
 * changed colour shows up here first.
 */
#include "quova/app/support/palettes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quova/app/support/ui_theme.h"

namespace {

namespace theme = quova_app_support::theme;
using gui::Color;
using quova_app_support::ui_theme::from_palette;

TEST(Palettes, IndexByExactNameWithTheOldNameOfZezizu) {
    EXPECT_EQ(theme::palette_index("Studio Dark"), 0u);
    EXPECT_EQ(theme::palette_index("Platinum"), 4u);
    EXPECT_EQ(theme::palette_index("Glacier"), 3u);
    EXPECT_EQ(theme::palette_index("studio dark"), std::nullopt);
    EXPECT_EQ(theme::palette_index("Platinum "), std::nullopt);
}

TEST(Palettes, WordsFollowTheRecordOrder) {
    const auto& dark = theme::PALETTES[0].palette;
    // word reads the record as a flat list of numbers, so moving a field shifts these positions.
    // 0x080c12 is red 8, green 12, blue 18, the bg expected from from_palette below.
    EXPECT_EQ(dark.word(0), 0x080c12u);
    EXPECT_EQ(dark.word(79), 0x4da3ffu);
    EXPECT_EQ(dark.word(92), 1000u);
    EXPECT_EQ(theme::PALETTES[3].palette.depth, 150u);
    EXPECT_EQ(theme::PALETTES[4].palette.metal_shadow_permille, 260u);
}

TEST(UiTheme, DarkPalettesGiveBlackTextOnPrimaryAndLightOnesWhite) {
    auto studio = from_palette(theme::PALETTES[0].palette);
    EXPECT_EQ(studio.bg, Color::rgb(8, 12, 18));
    EXPECT_EQ(studio.on_primary, Color::black());
    EXPECT_EQ(studio.on_accent, Color::black());
    auto zezizu = from_palette(theme::PALETTES[3].palette);
    EXPECT_EQ(zezizu.on_primary, Color::white());
    EXPECT_EQ(zezizu.chrome.depth, 150);
    EXPECT_EQ(zezizu.chrome.bevel_highlight_permille, 7000u);
    // Palette 0 and palette 3 are checked above and palette 4 below; the loop covers the two
    // between.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(from_palette(theme::PALETTES[i].palette).on_primary, Color::black()) << i;
    EXPECT_EQ(from_palette(theme::PALETTES[4].palette).on_primary, Color::white());
}

TEST(UiTheme, StudioDarkReproducesTheDarkChrome) {
    auto c = from_palette(theme::PALETTES[0].palette).chrome;
    auto d = quova_ui::theme::Chrome::dark();
    // Compares raw bytes, so a field added to Chrome is covered without being listed here.
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
}

TEST(UiTheme, ReadableTextOnExtremes) {
    EXPECT_EQ(quova_app_support::ui_theme::readable_text_on(Color::black()), Color::white());
    EXPECT_EQ(quova_app_support::ui_theme::readable_text_on(Color::white()), Color::black());
}

TEST(Fonts, ReadoutDigitsMapToIconGlyphs) {
    // A digit d becomes U+F120 + d, so 5 gives U+F125; the colon is U+F11E and the full stop
    // U+F11F.
    EXPECT_EQ(theme::lcd_digits("12:34.5"), "\uF121\uF122\uF11E\uF123\uF124\uF11F\uF125");
    // Each character without a glyph becomes one space, which keeps the number of places.
    EXPECT_EQ(theme::lcd_digits("-a"), "  ");
    EXPECT_EQ(theme::lcd_digits(""), "");
}

TEST(Fonts, ApplicationFamiliesFallBackToDefaultsThenAccidentals) {
    auto fonts = theme::font_definitions();
    const auto& mono = fonts.families.at("quova-mono");
    // Three entries leave room for at least one default between the family's own font and the
    // accidentals.
    ASSERT_GE(mono.size(), 3u);
    EXPECT_EQ(mono.front(), "JetBrains Mono");
    EXPECT_EQ(mono.back(), "quova-accidentals");
    EXPECT_EQ(fonts.families.at("proportional").front(), "DejaVu Sans");
}

}  // namespace
