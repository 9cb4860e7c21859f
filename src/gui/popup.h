// Popups attached to a widget: open state in the window's popup memory, placement beside the anchor, and
// the rules that close them; and tooltips.
#pragma once

#include <functional>
#include <optional>

#include "gui/frame.h"
#include "gui/ui.h"

namespace gui {

enum class PopupCloseBehavior : std::uint8_t {
    /// Any click, inside or outside, closes it (after the click has been handled).
    CloseOnClick,
    /// Only a click outside closes it.
    CloseOnClickOutside,
    /// Only Escape or the body close it.
    IgnoreClicks,
};

/// What a popup is for: a menu gets the menu style and menu bookkeeping (sub-menus); a plain popup not.
enum class PopupKind : std::uint8_t { Popup, Menu, Tooltip };

class Popup {
  public:
    /// A popup of kind `kind` anchored to a widget; its open state is keyed by `id`.
    Popup(Id id, const Response& anchor, PopupKind kind);
    /// The id a popup attached to a widget gets by default: the widget's id combined with "popup".
    static Id default_id(Id widget) { return widget.with("popup"); }

    /// The preferred alignment: which point of the anchor the popup's matching point is placed at.
    Popup& align(Align2 a) {
        align_ = a;
        return *this;
    }
    Popup& gap(float g) {
        gap_ = g;
        return *this;
    }
    Popup& width(float w) {
        width_ = w;
        return *this;
    }
    Popup& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    Popup& close_behavior(PopupCloseBehavior b) {
        close_ = b;
        return *this;
    }
    /// Toggles the open state when the anchor was clicked this frame.
    Popup& toggle_on_click(bool t = true) {
        toggle_on_click_ = t;
        return *this;
    }
    /// Opens it (for example on a secondary click).
    Popup& open(bool o) {
        open_now_ = o;
        return *this;
    }
    Popup& layout(Layout l) {
        layout_ = l;
        return *this;
    }

    /// Shows the popup when it is open; answers the body's result then.
    std::optional<InnerResponse<void>> show(const std::function<void(Ui&)>& body);

    static bool is_open(const Context& ctx, Id id);
    static void open_id(Context& ctx, Id id);
    static void toggle_id(Context& ctx, Id id);

  private:
    Id id_;
    Response anchor_;
    PopupKind kind_;
    Align2 align_ = Align2::LeftBottom;
    float gap_ = 0;
    std::optional<float> width_;
    std::optional<Frame> frame_;
    PopupCloseBehavior close_ = PopupCloseBehavior::CloseOnClick;
    bool toggle_on_click_ = false;
    bool open_now_ = false;
    Layout layout_ = Layout::top_down_justified(Align::Min);
};

/// Shows a tooltip area beside `anchor` with the body (used by `Response::on_hover_ui`).
void show_tooltip_for(Context& ctx, Id id, Rect anchor, const std::function<void(Ui&)>& body);

}  // namespace gui
