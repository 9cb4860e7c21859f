// The form controls of the hardware look: painters of wells, LCD slabs, key caps and etched lines, the field
// label, the action key, the value field, the form slider and the combo field.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "faderly/theme.h"
#include "gui/frame.h"
#include "gui/response.h"
#include "gui/ui.h"

namespace faderly::form {

using theme::DawTheme;

/// The interaction flags every hardware-look painter takes.
struct ControlState {
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    bool disabled = false;
    static ControlState of(const gui::Response& r);
};

gui::Shape well_shape(const DawTheme& t, const gui::Rect& r, ControlState s, float corner_radius);
gui::ShapeIdx paint_well(gui::Painter& p, const DawTheme& t, const gui::Rect& r, ControlState s);
gui::Shape lcd_slab_shape(const DawTheme& t, const gui::Rect& r, ControlState s);
gui::Color lcd_ink(const DawTheme& t);
gui::Color led_unlit(const DawTheme& t);
void paint_cap(gui::Painter& p, const DawTheme& t, const gui::Rect& r, ControlState s, float corner_radius);
void paint_mini_cap(gui::Painter& p, const DawTheme& t, const gui::Rect& r, ControlState s);
gui::Vec2 keycap_width(gui::Painter& p, std::string_view text);
void paint_keycap(gui::Painter& p, const DawTheme& t, const gui::Rect& r, std::string_view text);
void paint_chevron(gui::Painter& p, gui::Color color, bool down, gui::Vec2 center, float half_width);
gui::Response etched_separator(gui::Ui& ui, const DawTheme& t);
void paint_etched_hline(gui::Painter& p, const DawTheme& t, float left, float right, float y);
/// One row of text cut with "…" to the width (at least 1 wide), breaking at any character.
std::shared_ptr<const gui::TextLayout> truncated_galley(gui::Painter& p, std::string_view text, const gui::FontId& font,
                                                        gui::Color color, float max_width);
/// Where the glyphs' bitmaps lie; (0, 0) to the text's size when nothing has ink.
gui::Rect ink_rect(const gui::TextLayout& layout);

struct FieldLabel {
    std::string_view text;
    DawTheme theme;
    float width = 0;
    FieldLabel(std::string_view t, float w) : text(t), width(w) {}
    gui::Response ui(gui::Ui& ui) const;
};

enum class KeyTone : std::uint8_t { Plain = 0, Primary = 1, Danger = 2 };

/// A key-cap push button with an optional LED.
struct ActionKey {
    std::string_view text;
    DawTheme theme;
    float min_width = 72;
    KeyTone tone = KeyTone::Plain;
    explicit ActionKey(std::string_view t) : text(t) {}
    gui::Response ui(gui::Ui& ui) const;
};

/// A number on an LCD slab: dragged horizontally, or clicked to type.
struct ValueField {
    double* value;
    double min, max;
    std::string_view suffix;
    unsigned decimals = 0;
    double speed;
    DawTheme theme;
    float width = 60;
    ValueField(double& v, double lo, double hi);
    gui::Response ui(gui::Ui& ui) const;
};

struct FormSliderOutput {
    gui::Response response;
    gui::Response value_response;
    bool changed = false;
    bool committed = false;
};

/// A groove with a lit fill, five ticks and a thumb cap, followed by a value field.
struct FormSlider {
    std::optional<float> width;
    double min, max;
    double* value;
    std::string_view suffix;
    unsigned decimals = 0;
    double step;
    std::optional<gui::Id> id_salt;
    DawTheme theme;
    float value_width = 60;
    FormSlider(double& v, double lo, double hi);
    /// Stores max(step, ε).
    FormSlider& set_step(double s);
    FormSliderOutput show(gui::Ui& ui) const;
};

struct ComboOutput {
    gui::Response response;
    /// The popup body ran in this pass.
    bool body_ran = false;
};

/// The drop-down selector: a recessed well with the current choice and a key cap with a chevron; its popup
/// runs the caller's body.
struct ComboField {
    std::optional<float> width;
    std::optional<float> popup_width;
    gui::Id id_salt;
    std::string_view text;
    DawTheme theme;

    template <class Salt>
    ComboField(const Salt& salt, std::string_view t) : id_salt(gui::Id::of(salt)), text(t) {}
    /// The id of this field's popup in a region: the region's id with the salt, then with "popup".
    [[nodiscard]] gui::Id popup_id(const gui::Ui& ui) const;
    ComboOutput show(gui::Ui& ui, const std::function<void(gui::Ui&)>& body) const;
};

}  // namespace faderly::form
