// The result of laying out a widget: where it is and how the user interacted with it this frame.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/geometry.h"
#include "gui/id.h"
#include "gui/input.h"
#include "gui/layer.h"
#include "gui/widget_info.h"

namespace gui {

class Context;
class Ui;
enum class CursorIcon : std::uint8_t;

/// Which interactions a widget listens to. A widget that senses nothing still reports hovering.
struct Sense {
    bool clicks = false;
    bool drags = false;
    /// Takes keyboard focus (Tab reaches it; Enter or Space on it counts as a click).
    bool focusable = false;

    static constexpr Sense hover() { return {}; }
    static constexpr Sense click() { return {true, false, true}; }
    static constexpr Sense drag() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
    [[nodiscard]] constexpr Sense operator|(Sense o) const {
        return {clicks || o.clicks, drags || o.drags, focusable || o.focusable};
    }
    [[nodiscard]] constexpr bool interactive() const { return clicks || drags; }
    constexpr bool operator==(const Sense&) const = default;
};

/// Everything a widget learns from one frame's interaction, as a value. Responses of parts of a widget
/// combine with `union_with`.
class Response {
  public:
    Context* ctx = nullptr;
    LayerId layer;
    Id id;
    Rect rect;
    /// The rectangle that reacts to the pointer (may be larger than `rect`).
    Rect interact_rect;
    Sense sense;
    bool enabled = true;
    /// The pointer is over the widget and nothing covers it.
    bool contains_pointer = false;
    bool hovered_ = false;
    /// Drawn as hovered although the pointer is elsewhere (a row whose sub-menu is open).
    bool highlighted = false;
    bool clicked_[kPointerButtonCount] = {};
    /// Enter or Space on the focused widget, or an accessibility action: counts as a primary click.
    bool fake_primary_click = false;
    bool double_clicked_[kPointerButtonCount] = {};
    bool triple_clicked_[kPointerButtonCount] = {};
    bool drag_started_ = false;
    bool dragged_ = false;
    bool drag_stopped_ = false;
    /// A pointer button went down on the widget and has not been released.
    bool is_pointer_button_down_on_ = false;
    /// Where the pointer was when this widget was interacted with (pressed, clicked or dragged).
    std::optional<Vec2> interact_pointer_pos_;
    bool changed_ = false;

    [[nodiscard]] bool clicked() const { return fake_primary_click || clicked_[0]; }
    [[nodiscard]] bool clicked_by(PointerButton b) const { return clicked_[int(b)]; }
    [[nodiscard]] bool secondary_clicked() const { return clicked_[int(PointerButton::Secondary)]; }
    [[nodiscard]] bool double_clicked() const { return double_clicked_[0]; }
    [[nodiscard]] bool triple_clicked() const { return triple_clicked_[0]; }
    [[nodiscard]] bool hovered() const { return hovered_; }
    [[nodiscard]] bool is_pointer_button_down_on() const { return is_pointer_button_down_on_; }
    [[nodiscard]] bool drag_started() const { return drag_started_; }
    [[nodiscard]] bool drag_started_by(PointerButton b) const;
    [[nodiscard]] bool dragged() const { return dragged_; }
    [[nodiscard]] bool dragged_by(PointerButton b) const;
    [[nodiscard]] bool drag_stopped() const { return drag_stopped_; }
    [[nodiscard]] bool changed() const { return changed_; }
    [[nodiscard]] std::optional<Vec2> interact_pointer_pos() const { return interact_pointer_pos_; }
    /// The pointer position while hovered.
    [[nodiscard]] std::optional<Vec2> hover_pos() const;
    /// Pointer movement this frame while dragged.
    [[nodiscard]] Vec2 drag_delta() const;

    [[nodiscard]] bool has_focus() const;
    [[nodiscard]] bool gained_focus() const;
    /// The widget had keyboard focus at the start of this frame and has lost it.
    [[nodiscard]] bool lost_focus() const;
    void request_focus() const;
    void surrender_focus() const;

    void mark_changed() { changed_ = true; }
    /// Reports the widget's role, label and state for this frame (see `WidgetRecord`).
    void widget_info(const WidgetInfo& info) const;
    void widget_info(const std::function<WidgetInfo()>& make) const { widget_info(make()); }

    /// Shows a tooltip while hovered (after the style's delay) and the widget is enabled.
    const Response& on_hover_text(std::string_view text) const;
    /// Shows a tooltip while hovered even when the widget is disabled.
    const Response& on_hover_text_at_pointer(std::string_view text) const;
    const Response& on_disabled_hover_text(std::string_view text) const;
    const Response& on_hover_ui(const std::function<void(Ui&)>& body) const;
    const Response& on_hover_cursor(CursorIcon icon) const;
    /// Whether this widget's tooltip shows this frame.
    [[nodiscard]] bool should_show_hover_ui() const;

    /// Opens a context menu on a secondary click; the body draws its rows while it is open. Answers whether
    /// the menu is open.
    bool context_menu(const std::function<void(Ui&)>& body) const;

    /// Senses more on the same rectangle and id.
    [[nodiscard]] Response interact(Sense s) const;
    /// The union of two responses: either's interaction counts.
    [[nodiscard]] Response union_with(const Response& other) const;
};

}  // namespace gui
