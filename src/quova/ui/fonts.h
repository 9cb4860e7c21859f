// The application's two text families as the views ask for them: the interface face for words and the monospaced
// face for figures that must not shift as they change. The application registers both with the toolkit at start.
#pragma once

#include <string_view>

#include "gui/text/fonts.h"

namespace quova_ui::fonts {

/// The family of labels, buttons and body text (IBM Plex Sans).
inline constexpr std::string_view kInterfaceFamily = "quova-ui";
/// The family of readouts, revisions and code (JetBrains Mono).
inline constexpr std::string_view kMonospaceFamily = "quova-mono";

/// The interface face at a size in points.
[[nodiscard]] gui::FontId ui_font(float points);
/// The monospaced face at a size in points.
[[nodiscard]] gui::FontId mono_font(float points);

}  // namespace quova_ui::fonts
