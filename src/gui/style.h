// The look of widgets: text styles, spacing and colours, copied and changed per region.
#pragma once

#include <map>
#include <optional>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/shape.h"
#include "gui/text/fonts.h"

namespace gui {

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };

/// How one interaction state of a widget is drawn.
struct WidgetVisuals {
    /// Background of framed widgets (buttons, checkbox boxes).
    Color bg_fill;
    /// Background of widgets that are lightly framed (menu rows, selectable labels).
    Color weak_bg_fill;
    Stroke bg_stroke;
    CornerRadius corner_radius = CornerRadius::same(2);
    /// Text and icon colour.
    Stroke fg_stroke;
    /// Growth of the background beyond the widget's rectangle.
    float expansion = 0;
    [[nodiscard]] Color text_color() const { return fg_stroke.color; }
};

struct Widgets {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    /// A widget whose popup or menu is open.
    WidgetVisuals open;
};

struct Selection {
    Color bg_fill;
    Stroke stroke;
};

struct TextCursorStyle {
    Stroke stroke;
    bool blink = true;
    float on_duration = 0.5f;
    float off_duration = 0.5f;
};

struct Visuals {
    bool dark_mode = true;
    /// Replaces every text colour when set.
    std::optional<Color> override_text_color;
    /// Colour of hint texts and other weak text; none derives it from the text colour.
    std::optional<Color> weak_text_color;
    Widgets widgets;
    Selection selection;
    Color hyperlink_color;
    Color faint_bg_color;
    /// The background of text fields.
    Color extreme_bg_color;
    Color code_bg_color;
    Color warn_fg_color;
    Color error_fg_color;
    CornerRadius window_corner_radius = CornerRadius::same(6);
    Shadow window_shadow;
    Color window_fill;
    Stroke window_stroke;
    CornerRadius menu_corner_radius = CornerRadius::same(6);
    Color panel_fill;
    Shadow popup_shadow;
    TextCursorStyle text_cursor;
    /// Dims disabled widgets: their colours are taken at this opacity.
    float disabled_alpha = 0.5f;
    /// The stroke separators and frame borders of non-interactive regions use.
    [[nodiscard]] Stroke noninteractive_stroke() const { return widgets.noninteractive.bg_stroke; }
    [[nodiscard]] Color text_color() const;
    [[nodiscard]] Color weak_text() const;

    static Visuals dark();
    static Visuals light();
};

/// How the scroll bars that float over a scroll area's edge look.
struct ScrollBarStyle {
    /// The handle is never shorter than this.
    float handle_min_length = 16;
    /// The handle's width while neither hovered nor dragged; none for 0.6 of the bar's width.
    std::optional<float> collapsed_width;
    /// The bar's opacity while hovered or dragged (1 while dormant).
    float interact_opacity = 1;
    /// Room between the bar and the area's outer edge.
    float outer_margin = 0;
    /// Width the content gives up for the bar, which floats over the content beside that room.
    float allocated_width = 0;
};

struct Spacing {
    /// Space between consecutive widgets of a region.
    Vec2 item_spacing{8, 3};
    Margin window_margin = Margin::same(6);
    Vec2 button_padding{4, 1};
    Margin menu_margin = Margin::same(6);
    /// Minimum size of an interactive widget; its height is the height of a usual row.
    Vec2 interact_size{40, 18};
    float slider_width = 100;
    float text_edit_width = 280;
    float icon_width = 14;
    float icon_spacing = 4;
    float tooltip_width = 500;
    float menu_width = 400;
    float scroll_bar_width = 8;
    ScrollBarStyle scroll_bar;
};

struct Interaction {
    /// Seconds the pointer must rest before a tooltip shows.
    float tooltip_delay = 0.5f;
    /// Whether plain labels can be selected with the pointer.
    bool selectable_labels = true;
    /// Presses closer together than this count as a double click (seconds).
    double double_click_delay = 0.3;
    /// A press that moves less than this (points) and ends within `max_click_duration` is a click.
    float max_click_distance = 6;
    double max_click_duration = 0.8;
};

struct Style {
    std::map<TextStyle, FontId> text_styles;
    /// The text style of widgets that ask for none.
    std::optional<TextStyle> override_text_style;
    Spacing spacing;
    Interaction interaction;
    Visuals visuals;
    /// Seconds a fade or slide takes.
    float animation_time = 1.0f / 12.0f;
    /// Labels wrap by default (false: they extend).
    bool wrap_labels = true;

    [[nodiscard]] FontId font(TextStyle s) const;
    Style();
};

}  // namespace gui
