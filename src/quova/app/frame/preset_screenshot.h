// The preset part of documentation screenshot scripting: the first track is given the named instrument plug-in,
// a preset from the library or a factory preset is loaded into it, and the preset browser is opened on a search.
#pragma once

#include <string>
#include <string_view>

namespace quova_app_frame {

struct NativeApp;

/// One step of the preset screenshot script a frame, while QUOVA_SCREENSHOT_PRESET_PLUGIN names a plug-in.
void tick_preset_screenshot(NativeApp& app);

/// A preset path component as the script compares it: its ASCII characters, less any that a combining
/// diacritical mark follows.
[[nodiscard]] std::string fold_preset_name(std::string_view text);

}  // namespace quova_app_frame
