/*
 * Keeps the number of the palette in use and builds the fonts and text styles the interface draws
 * with. Palette reads go through active_index, which checks the stored number before it is used to
 * index PALETTES, while set_active_index refuses a number outside the table. Font setup runs in a
 * fixed order: the two base families are filled first, then the application's families are derived
 * from them. The styles refer to those families by name, so they need the definitions built here.
 * Two environment variables take part: one replaces the interface font, the other turns on layout
 * debugging.
 */
#include "quova/app/support/palettes.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/dejavu_sans.h"
#include "assets/ibm_plex_sans_regular.h"
#include "assets/instrument_serif_italic.h"
#include "assets/jetbrains_mono_regular.h"
#include "assets/noto_music.h"
#include "assets/space_grotesk_light.h"
#include "base/invariant.h"
#include "base/utf8.h"
#include "quova/ui/fonts.h"

namespace quova_app_support::theme {

std::atomic<std::size_t> ACTIVE_PALETTE{0};

std::size_t active_index() {
    // Relaxed order is enough because the index is the only thing handed between threads; the
    // table it selects from is constant.
    std::size_t i = ACTIVE_PALETTE.load(std::memory_order_relaxed);
    base::invariant(i < PALETTES.size(), "the active palette is one of the five");
    return i;
}

// The reference points into the constant table, so one kept across a palette change goes on
// showing the earlier palette.
const Palette& active_palette() {
    return PALETTES[active_index()].palette;
}

bool active_is_light() {
    // Relies on the table listing its dark palettes first: indexes 0 to 2 are dark, 3 and 4 light.
    return active_index() >= kFirstLightPalette;
}

bool set_active_index(std::size_t index) {
    if (index >= PALETTES.size()) {
        return false;
    }
    ACTIVE_PALETTE.store(index, std::memory_order_relaxed);
    return true;
}

std::optional<std::size_t> palette_index(std::string_view name) {
    if (name == "Glacier") {
        return 3;
    }
    for (std::size_t i = 0; i < PALETTES.size(); ++i) {
        if (PALETTES[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

gui::Color color(std::uint32_t rgb) {
    return gui::Color::hex(rgb);
}

namespace {

// A file that cannot be opened and an empty one both give an empty vector, which ui_font_bytes
// takes as the sign to use the embedded font.
std::vector<std::uint8_t> read_whole_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

// The interface font: QUOVA_UI_FONT_PATH when it names a readable file, else the embedded IBM Plex Sans.
std::vector<std::uint8_t> ui_font_bytes() {
    const char* path = std::getenv("QUOVA_UI_FONT_PATH");
    if (path && *path && base::is_valid_utf8(path)) {
        auto bytes = read_whole_file(path);
        if (!bytes.empty()) {
            return bytes;
        }
    }
    auto embedded = quova_assets::ibm_plex_sans_regular();
    return {embedded.begin(), embedded.end()};
}

}  // namespace

// The base family's list is copied as it stands at the call, so fonts pushed to the base later do
// not reach the alias. With an unknown base the family holds `key` alone.
void add_alias_family(gui::FontDefinitions& fonts, const std::string& family, const std::string& key,
                      std::span<const std::uint8_t> data, const std::string& base) {
    fonts.add_font(key, data);
    std::vector<std::string> list{key};
    if (auto it = fonts.families.find(base); it != fonts.families.end()) {
        list.insert(list.end(), it->second.begin(), it->second.end());
    }
    fonts.families[family] = std::move(list);
}

gui::FontDefinitions font_definitions() {
    // The toolkit brings no fonts of its own: its default set is DejaVu Sans for both families, with the
    // system's fonts behind it.
    gui::FontDefinitions fonts;
    fonts.add_font("DejaVu Sans", quova_assets::dejavu_sans());
    fonts.push_to_family("proportional", "DejaVu Sans");
    fonts.push_to_family("monospace", "DejaVu Sans");
    fonts.system_fallback = true;

    // Accidentals in interface texts (♭ ♮ ♯ 𝄪 𝄫) come from Noto Music when the primary font lacks them.
    fonts.add_font("quova-accidentals", quova_assets::noto_music());
    // Must come before the alias families below, which would otherwise be copied without the
    // accidentals.
    fonts.push_to_family("proportional", "quova-accidentals");
    fonts.push_to_family("monospace", "quova-accidentals");

    std::vector<std::uint8_t> ui_font = ui_font_bytes();
    add_alias_family(fonts, std::string(quova_ui::fonts::kInterfaceFamily), "IBM Plex Sans", ui_font, "proportional");
    add_alias_family(fonts, std::string(quova_ui::fonts::kMonospaceFamily), "JetBrains Mono",
                     quova_assets::jetbrains_mono_regular(), "monospace");
    add_alias_family(fonts, "quova-wordmark", "Space Grotesk", quova_assets::space_grotesk_light(), "proportional");
    // No icon font is packaged for this system: the icon family is the proportional one, and readouts draw
    // their digits as vector segments.
    fonts.families["quova-icons"] = fonts.families["proportional"];
    add_alias_family(fonts, "quova-vovidar", "Instrument Serif Italic", quova_assets::instrument_serif_italic(),
                     "proportional");
    return fonts;
}

gui::Style style_with_preferred_fonts(gui::Style style) {
    style.text_styles[gui::TextStyle::Small] = quova_ui::fonts::ui_font(11);
    style.text_styles[gui::TextStyle::Body] = quova_ui::fonts::ui_font(13);
    style.text_styles[gui::TextStyle::Button] = quova_ui::fonts::ui_font(13);
    style.text_styles[gui::TextStyle::Heading] = gui::FontId{18, gui::FontFamily::named("quova-wordmark")};
    style.text_styles[gui::TextStyle::Monospace] = quova_ui::fonts::mono_font(13);
    style.interaction.selectable_labels = false;
    return style;
}

// Works byte by byte, so a two-byte UTF-8 character becomes two spaces. "1:05" gives U+F121,
// U+F11E, U+F120, U+F125.
std::string lcd_digits(std::string_view text) {
    std::string out;
    // The readout glyphs take three bytes each in UTF-8 and a space one, so this is the upper
    // bound.
    out.reserve(text.size() * 3);
    for (char c : text) {
        char32_t glyph = U' ';
        if (c >= '0' && c <= '9') {
            glyph = U'\uF120' + char32_t(c - '0');
        } else if (c == '.') {
            glyph = U'\uF11F';
        } else if (c == ':') {
            glyph = U'\uF11E';
        }
        base::append_utf8(out, glyph);
    }
    return out;
}

std::string_view debug_region_name(DebugRegion region) {
    // Indexed by the enumerator's value, so the names must stay in the order of DebugRegion, one
    // for each region.
    static constexpr std::string_view kNames[] = {"Transport", "LeftRail", "Ruler",   "Center", "Vovidar", "Source",
                                                  "Row",       "Lane",     "Control", "Paper",  "Meter"};
    return kNames[std::size_t(region)];
}

bool debug_layout() {
    // A local static is initialised once even when threads race to it; later changes to the
    // variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("QUOVA_DEBUG_LAYOUT");
        if (!v || !base::is_valid_utf8(v)) {
            return false;
        }
        std::string_view s(v);
        return s == "1" || s == "on" || s == "true";
    }();
    return on;
}

}  // namespace quova_app_support::theme
