// Regions larger than their box: vertical, horizontal or both, with scroll bars, a callback for the visible
// range of the content, and sticking to the bottom while new content arrives.
#pragma once

#include <functional>
#include <optional>

#include "gui/ui.h"

namespace gui {

/// What a scroll area remembers between frames.
struct ScrollState {
    Vec2 offset;
    /// The content size of the last frame.
    Vec2 content_size;
    /// The visible size of the last frame.
    Vec2 inner_size;
    /// The content was scrolled to its end at the last frame (for sticking to the bottom or right).
    bool scroll_stuck_to_end[2] = {false, false};
    /// A scroll bar is being dragged: the pointer's offset into its handle.
    std::optional<float> bar_drag_offset[2];
    [[nodiscard]] static std::optional<ScrollState> load(const Context& ctx, Id id);
    void store(Context& ctx, Id id) const;
};

struct ScrollAreaOutput {
    Id id;
    ScrollState state;
    Vec2 content_size;
    /// The visible rectangle of the box on screen.
    Rect inner_rect;
};

class ScrollArea {
  public:
    static ScrollArea vertical() { return ScrollArea(false, true); }
    static ScrollArea horizontal() { return ScrollArea(true, false); }
    static ScrollArea both() { return ScrollArea(true, true); }

    ScrollArea& id_salt(Id salt) {
        id_salt_ = salt;
        return *this;
    }
    template <class T>
    ScrollArea& id_salt(const T& salt) {
        id_salt_ = Id::of(salt);
        return *this;
    }
    ScrollArea& max_height(float h) {
        max_size_.y = h;
        return *this;
    }
    ScrollArea& max_width(float w) {
        max_size_.x = w;
        return *this;
    }
    ScrollArea& min_scrolled_height(float h) {
        min_scrolled_.y = h;
        return *this;
    }
    ScrollArea& min_scrolled_width(float w) {
        min_scrolled_.x = w;
        return *this;
    }
    /// Whether the box shrinks to its content on each axis (default yes).
    ScrollArea& auto_shrink(bool x, bool y) {
        auto_shrink_[0] = x;
        auto_shrink_[1] = y;
        return *this;
    }
    ScrollArea& auto_shrink(bool both) { return auto_shrink(both, both); }
    /// Opens the area at this offset this frame.
    ScrollArea& vertical_scroll_offset(float y) {
        offset_override_[1] = y;
        return *this;
    }
    /// Keeps the view at the end while it was at the end and the content grows.
    ScrollArea& stick_to_bottom(bool s) {
        stick_to_end_[1] = s;
        return *this;
    }

    /// Lays out all content.
    ScrollAreaOutput show(Ui& ui, const std::function<void(Ui&)>& body);
    /// The body receives the visible rectangle in content coordinates and draws only what lies in it; it must
    /// advance the region's cursor (or set its minimum size) to the full content size.
    ScrollAreaOutput show_viewport(Ui& ui, const std::function<void(Ui&, Rect)>& body);
    /// A list of `total_rows` rows of equal height; the body draws the half-open range of visible rows.
    ScrollAreaOutput show_rows(Ui& ui, float row_height, std::size_t total_rows,
                               const std::function<void(Ui&, std::size_t, std::size_t)>& body);

  private:
    ScrollArea(bool h, bool v) : enabled_{h, v} {}

    bool enabled_[2];
    std::optional<Id> id_salt_;
    Vec2 max_size_ = Vec2::infinity();
    Vec2 min_scrolled_{64, 64};
    bool auto_shrink_[2] = {true, true};
    std::optional<float> offset_override_[2];
    bool stick_to_end_[2] = {false, false};
};

}  // namespace gui
