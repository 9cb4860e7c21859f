// What the desktop tells the toolkit: a queue of input events and the state of the window, per frame.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gui/geometry.h"

namespace gui {

enum class Key : std::uint16_t {
    Unknown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Minus,
    Plus,
    Equals,
    Comma,
    Period,
    Slash,
    Backslash,
    Semicolon,
    Quote,
    OpenBracket,
    CloseBracket,
    Backtick,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

/// The held modifier keys. `command` is the platform's shortcut modifier: Ctrl on this system.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false;

    [[nodiscard]] constexpr bool any() const { return alt || ctrl || shift || command; }
    [[nodiscard]] constexpr bool is_none() const { return !any(); }
    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers shift_only() { return {false, false, true, false}; }
    static constexpr Modifiers command_only() { return {false, true, false, true}; }
    constexpr bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
inline constexpr int kPointerButtonCount = 3;

namespace event {
struct PointerMoved {
    Vec2 pos;
};
struct PointerButton {
    Vec2 pos;
    gui::PointerButton button = gui::PointerButton::Primary;
    bool pressed = false;
    Modifiers modifiers;
};
/// The pointer left the window.
struct PointerGone {};
/// A wheel or touchpad scroll, in points; positive y moves the content down (scrolling up).
struct Scroll {
    Vec2 delta;
    Modifiers modifiers;
};
/// A zoom gesture or Ctrl+wheel, as a factor.
struct Zoom {
    float factor = 1;
};
struct Key {
    gui::Key key = gui::Key::Unknown;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};
/// Text typed by the user, already composed (one or more characters, UTF-8).
struct Text {
    std::string text;
};
/// The clipboard shortcuts, as the desktop recognised them.
struct Copy {};
struct Cut {};
struct Paste {
    std::string text;
};
/// Input-method composition: the text being composed (empty when it ends), or the committed text.
struct ImePreedit {
    std::string text;
};
struct ImeCommit {
    std::string text;
};
struct WindowFocused {
    bool focused = false;
};
/// Files dropped onto the window, or hovering over it while being dragged in.
struct FilesDropped {
    std::vector<std::string> paths;
};
struct FilesHovered {
    bool hovering = false;
};
}  // namespace event

using Event = std::variant<event::PointerMoved, event::PointerButton, event::PointerGone, event::Scroll, event::Zoom,
                           event::Key, event::Text, event::Copy, event::Cut, event::Paste, event::ImePreedit,
                           event::ImeCommit, event::WindowFocused, event::FilesDropped, event::FilesHovered>;

/// The input of one frame. The context takes events from the front of `events` and leaves those that would
/// make a second press or release of the same button in one frame for the next frame, so a quick click is
/// never lost and a double click is seen as two clicks.
struct RawInput {
    /// The window's content area in points.
    Vec2 screen_size{1024, 768};
    /// Physical pixels per point (the window's scale factor times any zoom).
    float pixels_per_point = 1;
    /// Seconds since some fixed start, monotonic.
    double time = 0;
    bool focused = true;
    Modifiers modifiers;
    std::vector<Event> events;
};

}  // namespace gui
