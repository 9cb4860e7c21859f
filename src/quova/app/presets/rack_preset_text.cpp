/*
 * Turns a recorded rack preset into text for display. The status label joins the first folder,
 * stripped of its sorting number, to the preset name, and wraps the result when the state differs.
 * The source sentence depends on which alternative the preset's source holds. Translated sentences
 * are filled in through the same formatting call, in the language the caller passes.
 */
#include "quova/app/presets/rack_preset_text.h"

#include <algorithm>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_presets {

namespace {

[[nodiscard]] bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
[[nodiscard]] bool is_number_separator(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string folder_display_name(std::string_view folder) {
    const std::string_view trimmed = base::trim(folder);
    // The digit check on the first character also keeps names such as "- Pads" whole: separators
    // are dropped only after a number.
    if (trimmed.empty() || !is_ascii_digit(trimmed.front()) || std::ranges::all_of(trimmed, is_ascii_digit)) {
        return std::string(trimmed);
    }
    std::size_t at = 0;
    while (at < trimmed.size() && is_ascii_digit(trimmed[at])) {
        ++at;
    }
    // Only one run of digits goes, so "3.5 Pads" stops at index 2 and shows as "5 Pads".
    while (at < trimmed.size() && is_number_separator(trimmed[at])) {
        ++at;
    }
    // For "12 -" both loops run to the end at 4, and the whole text is returned so that the label
    // is not blank.
    return std::string(at == trimmed.size() ? trimmed : trimmed.substr(at));
}

std::string preset_status_label(quova_app_support::i18n::Lang lang, const RackPreset& preset, bool state_differs) {
    std::string label = preset.name;
    if (!preset.folders.empty()) {
        // A folder of white space only comes back empty and is left out together with its dot.
        if (const std::string folder = folder_display_name(preset.folders.front()); !folder.empty()) {
            label = folder + " \u00B7 " + preset.name;
        }
    }
    return state_differs ? quova_app_support::i18n::tr_fmt_in(lang, "{} (edited)", {label}) : label;
}

std::string source_description(quova_app_support::i18n::Lang lang, const RackPreset& preset) {
    return std::visit(base::overloaded{
                          [&](const AudioUnitFactoryPreset& factory) {
                              const std::string number = std::to_string(factory.number);
                              return quova_app_support::i18n::tr_fmt_in(lang, "Factory preset {} loaded by Quova",
                                                                        {number});
                          },
                          [&](const PresetFile& file) {
                              const std::string path = base::utf8_lossy(file.path.native());
                              return quova_app_support::i18n::tr_fmt_in(lang, "Preset loaded by Quova from {}", {path});
                          },
                      },
                      preset.source);
}

}  // namespace quova_app_presets
