// The five built-in palettes of the interface, the process-wide active one, the interface fonts and the layout
// debugging switch.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/style.h"
#include "gui/text/fonts.h"

namespace quova_app_support::theme {

/// One palette: 105 words, colours as 0xRRGGBB standing for opaque colours, and five numbers (the bevel and
/// metal strengths in thousandths and the depth). The field order is the order of the words.
struct Palette {
    std::uint32_t bg;
    std::uint32_t spare_1;
    std::uint32_t panel;
    std::uint32_t panel_deep;
    std::uint32_t hover_fill;
    std::uint32_t control_fill;
    std::uint32_t outline;
    std::uint32_t border;
    std::uint32_t text;
    std::uint32_t text_secondary;
    std::uint32_t text_muted;
    std::uint32_t top_bar_top;
    std::uint32_t top_bar_bottom;
    std::uint32_t lcd_face;
    std::uint32_t lcd_text;
    std::uint32_t lcd_caption;
    std::uint32_t lcd_accent;
    std::uint32_t control_face;
    std::uint32_t key_face_bottom;
    std::uint32_t control_face_hi;
    std::uint32_t key_hover_bottom;
    std::uint32_t key_pressed_top;
    std::uint32_t key_pressed_bottom;
    std::uint32_t spare_23;
    std::uint32_t key_primary_top;
    std::uint32_t key_primary_bottom;
    std::uint32_t active_fill;
    std::uint32_t canvas_bg;
    std::uint32_t extreme_bg;
    std::uint32_t spare_29;
    std::uint32_t spare_30;
    std::uint32_t studio_band_1;
    std::uint32_t studio_band_2;
    std::uint32_t spare_33;
    std::uint32_t panel_raised;
    std::uint32_t chrome_tone_28;
    std::uint32_t track;
    std::uint32_t inset_fill;
    std::uint32_t bar_top;
    std::uint32_t bar_bottom;
    std::uint32_t assistant_tint;
    std::uint32_t assistant_tint_deep;
    std::uint32_t console_face;
    std::uint32_t console_deep;
    std::uint32_t spare_44;
    std::uint32_t track_button_top;
    std::uint32_t track_button_bottom;
    std::uint32_t track_button_active_top;
    std::uint32_t track_button_active_bottom;
    std::uint32_t button_edge;
    std::uint32_t spare_50;
    std::uint32_t parts_row;
    std::uint32_t parts_row_alt;
    std::uint32_t edge;
    std::uint32_t spare_54;
    std::uint32_t tint_blue;
    std::uint32_t tint_green;
    std::uint32_t tint_red;
    std::uint32_t spare_58;
    std::uint32_t spare_59;
    std::uint32_t chip_fill;
    std::uint32_t card_fill;
    std::uint32_t user_bubble;
    std::uint32_t user_bubble_edge;
    std::uint32_t agent_bubble;
    std::uint32_t agent_bubble_edge;
    std::uint32_t observation_fill;
    std::uint32_t rim;
    std::uint32_t spare_68;
    std::uint32_t spare_69;
    std::uint32_t spare_70;
    std::uint32_t paper;
    std::uint32_t paper_shade;
    std::uint32_t spare_73;
    std::uint32_t spare_74;
    std::uint32_t spare_75;
    std::uint32_t spare_76;
    std::uint32_t paper_edge;
    std::uint32_t warn;
    std::uint32_t accent;
    std::uint32_t violet;
    std::uint32_t cyan;
    std::uint32_t spare_82;
    std::uint32_t green;
    std::uint32_t danger;
    std::uint32_t orange;
    std::uint32_t yellow;
    std::uint32_t divider;
    std::uint32_t lcd_edge;
    std::uint32_t spare_89;
    std::uint32_t highlight;
    std::uint32_t shadow;
    std::uint32_t bevel_highlight_permille;
    std::uint32_t bevel_shadow_permille;
    std::uint32_t fader_track_top;
    std::uint32_t fader_track_bottom;
    std::uint32_t fader_slot;
    std::uint32_t cap_base;
    std::uint32_t knob_socket;
    std::uint32_t thumb_face;
    std::uint32_t chrome_tone_15;
    std::uint32_t knob_hover;
    std::uint32_t metal_highlight_permille;
    std::uint32_t metal_shadow_permille;
    std::uint32_t depth;

    /// Word n of the record, counted from 0 in field order.
    [[nodiscard]] std::uint32_t word(std::size_t n) const;
};
static_assert(sizeof(Palette) == 105 * sizeof(std::uint32_t));

struct NamedPalette {
    std::string_view name;
    Palette palette;
};

/// "Studio Dark", "Graphite", "Midnight" (dark) and "Zezizu", "Platinum" (light), in menu order.
extern const std::array<NamedPalette, 5> PALETTES;
constexpr std::size_t kFirstLightPalette = 3;

/// The index of the active palette, 0 to 4; written on the UI thread only.
extern std::atomic<std::size_t> ACTIVE_PALETTE;
[[nodiscard]] std::size_t active_index();
[[nodiscard]] const Palette& active_palette();
/// Whether the active palette is one of the light ones.
[[nodiscard]] bool active_is_light();
/// Makes a palette active; an index of 5 or more changes nothing and answers false.
bool set_active_index(std::size_t index);

/// The index of a palette by its exact name; the old name "Glacier" gives 3.
[[nodiscard]] std::optional<std::size_t> palette_index(std::string_view name);

/// An opaque toolkit colour from a palette word.
[[nodiscard]] gui::Color color(std::uint32_t rgb);

/// The toolkit's fonts with the application's families: "quova-ui", "quova-mono", "quova-wordmark",
/// "quova-icons" and "quova-vovidar", each falling back to the default fonts and then to the accidentals.
[[nodiscard]] gui::FontDefinitions font_definitions();
/// Registers `data` under `key` and makes `family` list it first, followed by the base family's fonts.
void add_alias_family(gui::FontDefinitions& fonts, const std::string& family, const std::string& key,
                      std::span<const std::uint8_t> data, const std::string& base);
/// The style with the application's text sizes and families, and labels that cannot be selected.
[[nodiscard]] gui::Style style_with_preferred_fonts(gui::Style style);
/// Readout digits as glyphs of the icon family: 0 to 9 at U+F120, "." at U+F11F, ":" at U+F11E, else a space.
[[nodiscard]] std::string lcd_digits(std::string_view text);

/// The regions the layout overlay can mark.
enum class DebugRegion : std::uint8_t {
    Transport,
    LeftRail,
    Ruler,
    Center,
    Vovidar,
    Source,
    Row,
    Lane,
    Control,
    Paper,
    Meter
};
[[nodiscard]] std::string_view debug_region_name(DebugRegion region);
/// On when QUOVA_DEBUG_LAYOUT is exactly "1", "on" or "true"; read once.
[[nodiscard]] bool debug_layout();

}  // namespace quova_app_support::theme
