// The input of the current frame as widgets query it: pointer, keys, scrolling, typed text and time.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "gui/geometry.h"
#include "gui/input.h"

namespace gui {

/// A key with its modifiers, as shortcuts are written ("Ctrl+Enter").
struct KeyboardShortcut {
    Modifiers modifiers;
    Key key = Key::Unknown;
    bool operator==(const KeyboardShortcut&) const = default;
};

struct PointerState {
    std::optional<Vec2> latest_pos;
    /// Where the pointer was when it last interacted: kept while a button is held.
    std::optional<Vec2> interact_pos;
    Vec2 delta;
    std::optional<Vec2> press_origin;
    double press_start_time = 0;
    /// The current press has moved too far or lasted too long to be a click.
    bool has_moved_too_much_for_a_click = false;
    std::array<bool, kPointerButtonCount> down{};
    std::array<bool, kPointerButtonCount> pressed{};
    std::array<bool, kPointerButtonCount> released{};
    /// A release this frame completed a click of that button.
    std::array<bool, kPointerButtonCount> clicked{};
    /// 1 for a single click, 2 for a double click, 3 for a triple click.
    std::array<int, kPointerButtonCount> click_count{};
    std::array<double, kPointerButtonCount> last_click_time{-1e9, -1e9, -1e9};
    std::array<std::optional<Vec2>, kPointerButtonCount> last_click_pos{};
    std::array<int, kPointerButtonCount> click_streak{};
    /// The button that started the current press, for drags.
    std::optional<PointerButton> press_button;
};

class InputState {
  public:
    Rect screen_rect;
    float pixels_per_point = 1;
    double time = 0;
    /// Seconds since the previous frame, limited to a tenth of a second.
    float unstable_dt = 1.0f / 60.0f;
    bool focused = true;
    Modifiers modifiers;
    PointerState pointer;
    std::set<Key> keys_down;
    /// The events consumed in this frame, in order; widgets read and consume from them.
    std::vector<Event> events;
    /// The scroll of this frame in points.
    Vec2 raw_scroll_delta;
    /// Ctrl+wheel and pinch gestures, as a factor (1 for none).
    float zoom_delta = 1;
    /// Text being composed by an input method, if any.
    std::string ime_preedit;
    std::vector<std::string> hovered_files;
    std::vector<std::string> dropped_files;
    bool files_hovering = false;

    [[nodiscard]] bool key_pressed(Key k) const;
    [[nodiscard]] bool key_down(Key k) const { return keys_down.contains(k); }
    /// Presses (and repeats) of a key this frame.
    [[nodiscard]] int num_presses(Key k) const;
    /// Removes the presses of a key with exactly these modifiers from the events; answers how many there were.
    int count_and_consume_key(Modifiers mods, Key k);
    bool consume_key(Modifiers mods, Key k) { return count_and_consume_key(mods, k) > 0; }
    bool consume_shortcut(const KeyboardShortcut& s) { return consume_key(s.modifiers, s.key); }

    [[nodiscard]] std::optional<Vec2> hover_pos() const { return pointer.latest_pos; }
    [[nodiscard]] std::optional<Vec2> interact_pos() const {
        return pointer.interact_pos ? pointer.interact_pos : pointer.latest_pos;
    }
    [[nodiscard]] bool button_down(PointerButton b) const { return pointer.down[int(b)]; }
    [[nodiscard]] bool button_pressed(PointerButton b) const { return pointer.pressed[int(b)]; }
    [[nodiscard]] bool button_clicked(PointerButton b) const { return pointer.clicked[int(b)]; }
    [[nodiscard]] bool primary_down() const { return button_down(PointerButton::Primary); }
    [[nodiscard]] bool primary_pressed() const { return button_pressed(PointerButton::Primary); }
    [[nodiscard]] bool any_down() const;
    [[nodiscard]] bool any_pressed() const;
    [[nodiscard]] bool any_released() const;
    /// Any button completed a click this frame.
    [[nodiscard]] bool any_click() const;
    /// The held press has moved far enough to be a drag.
    [[nodiscard]] bool is_decidedly_dragging() const;
};

}  // namespace gui
