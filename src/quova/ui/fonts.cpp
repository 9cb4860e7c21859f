/*
 * Builds font ids from a point size and a family name copied into an owned string.
 */
#include "quova/ui/fonts.h"

#include <string>

namespace quova_ui::fonts {

gui::FontId ui_font(float points) {
    return gui::FontId{points, gui::FontFamily::named(std::string(kInterfaceFamily))};
}

gui::FontId mono_font(float points) {
    return gui::FontId{points, gui::FontFamily::named(std::string(kMonospaceFamily))};
}

}  // namespace quova_ui::fonts
