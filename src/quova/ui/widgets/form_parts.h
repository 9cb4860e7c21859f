// The small hardware-look parts of forms: text wells, LCD readouts and values, toggle, chevron and menu keys,
// the segmented well, the progress groove, navigation rows, status lenses, lamps, etched lines and captions.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/text_edit.h"
#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::form_parts {

// Per-call settings for text_well. The hint is a view, so its characters must stay alive through
// the call; an empty hint sets no hint at all.
struct TextWellOptions {
    std::string_view hint;
    bool password = false;
    bool mono = false;
    bool search = false;
};

// Settings for lcd_value. With the defaults the value shows no decimals and no prefix; `speed`
// scales how fast a drag changes it.
struct LcdValueSpec {
    std::string_view prefix;
    double speed = 1;
    unsigned decimals = 0;
};

// The numeric values index the accessible-name table in chevron_key_dir, so renumbering them
// changes what the keys announce.
enum class ChevronDir : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };
// Ok, Warn and Fault light the lens green, amber and red, while Off leaves it dark.
enum class LensStatus : std::uint8_t { Ok = 0, Off = 1, Warn = 2, Fault = 3 };

gui::FontId body_font(const gui::Ui& ui, float size);
gui::FontId mono_font(const gui::Ui& ui, float size);

// `salt` gives the editor its persistent id within `ui`, so keep it stable between frames to
// retain focus and cursor state. `text` is edited in place.
gui::Response text_well(gui::Ui& ui, const theme::Theme& t, gui::Id salt, std::string& text, const TextWellOptions& o,
                        float width);
gui::Response text_area_well(gui::Ui& ui, const theme::Theme& t, gui::Id salt, std::string& text, std::string_view hint,
                             gui::Vec2 size);
// Shorthand for lcd_readout_ex with full-strength ink.
gui::Response lcd_readout(gui::Ui& ui, const theme::Theme& t, std::string_view text, float width);
gui::Response lcd_readout_ex(gui::Ui& ui, const theme::Theme& t, std::string_view text, bool dim, float width);
// `range` holds the lower bound first, then the upper one, and `value` is written directly when
// the user drags or types.
gui::Response lcd_value(gui::Ui& ui, const theme::Theme& t, double& value, std::pair<double, double> range,
                        const LcdValueSpec& spec, float width);

// `min_width` is a lower limit; a longer label widens the key past it.
gui::Response toggle_key(gui::Ui& ui, const theme::Theme& t, std::string_view label, bool on, float min_width);
gui::Response chevron_key_dir(gui::Ui& ui, const theme::Theme& t, ChevronDir dir);
gui::Response chevron_key(gui::Ui& ui, const theme::Theme& t, bool up);
/// A key that opens a drop-down menu whose rows `body` draws; answers the key and whether the menu ran.
std::pair<gui::Response, bool> menu_key(gui::Ui& ui, const theme::Theme& t, std::string_view label,
                                        const std::function<void(gui::Ui&)>& body);

/// The clicked segment when it is not the selected one.
std::optional<std::size_t> segmented_well(gui::Ui& ui, const theme::Theme& t, std::string_view id_salt,
                                          std::span<const std::string_view> labels, std::size_t selected,
                                          float min_width);
// Takes a fraction from 0 to 1, not a percentage.
gui::Response progress_groove(gui::Ui& ui, const theme::Theme& t, float fraction, float width);
gui::Response nav_row(gui::Ui& ui, const theme::Theme& t, std::string_view label, bool selected);

// Allocates layout space and centres the lens in it; the paint functions below draw around a given
// point and reserve nothing.
gui::Response status_lens(gui::Ui& ui, const theme::Theme& t, LensStatus status, float height);
void paint_status_lens(gui::Painter& p, const theme::Theme& t, LensStatus status, float cx, float cy);
void paint_led_lens(gui::Painter& p, const theme::Theme& t, std::optional<gui::Color> lamp, float cx, float cy);
void paint_color_lamp(gui::Painter& p, const theme::Theme& t, gui::Color color, float cx, float cy);
void etched_hline(gui::Painter& p, const theme::Theme& t, float left, float right, float y);
void etched_vline(gui::Painter& p, const theme::Theme& t, float top, float bottom, float x);
gui::Response caption_row(gui::Ui& ui, const theme::Theme& t, std::string_view caption, bool monospace, float indent);
gui::Response menu_item(gui::Ui& ui, const theme::Theme& t, std::string_view text);
gui::Response menu_note(gui::Ui& ui, const theme::Theme& t, std::string_view text);

}  // namespace quova_ui::widgets::form_parts
