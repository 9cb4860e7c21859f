// The texts that name the preset a rack last loaded: its label in the part's sound identity and the sentence
// that says where it came from.
#pragma once

#include <string>
#include <string_view>

#include "quova/app/presets/rack_preset.h"
#include "quova/app/support/i18n.h"

namespace quova_app_presets {

/// A folder numbered for sorting shows without its number: "01 - Strings" as "Strings", "07_Bass" as "Bass";
/// a name of digits only, or digits and separators only, shows unchanged.
[[nodiscard]] std::string folder_display_name(std::string_view folder);

/// "Folder · Name", or the name alone when the preset has no shown folder; "{} (edited)" once the rack's state
/// differs from the preset's.
[[nodiscard]] std::string preset_status_label(quova_app_support::i18n::Lang lang, const RackPreset& preset,
                                              bool state_differs);

/// "Factory preset {} loaded by Quova" or "Preset loaded by Quova from {}".
[[nodiscard]] std::string source_description(quova_app_support::i18n::Lang lang, const RackPreset& preset);

}  // namespace quova_app_presets
