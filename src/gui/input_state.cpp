/*
 * Answers widgets' questions about the current frame from its event list and the per-button
 * pointer flags. Key queries scan the events, and consuming a key erases its presses, so whoever
 * asks first takes them and later queries find none.
 */
#include "gui/input_state.h"

namespace gui {

namespace {
template <class F>
int count_keys(const std::vector<Event>& events, F&& match) {
    int n = 0;
    for (const auto& e : events) {
        if (auto k = std::get_if<event::Key>(&e); k && match(*k)) {
            ++n;
        }
    }
    return n;
}
}  // namespace

bool InputState::key_pressed(Key k) const {
    return num_presses(k) > 0;
}

int InputState::num_presses(Key k) const {
    // Auto-repeats arrive as pressed events and count too; modifiers are ignored.
    return count_keys(events, [k](const event::Key& e) { return e.key == k && e.pressed; });
}

int InputState::count_and_consume_key(Modifiers mods, Key k) {
    int n = 0;
    std::erase_if(events, [&](const Event& e) {
        auto key = std::get_if<event::Key>(&e);
        // Releases and other events stay in the list for later readers.
        if (!key || key->key != k || !key->pressed) {
            return false;
        }
        // Shift may be held for a shortcut that does not name it only when the key is typed anyway.
        bool match =
            key->modifiers.ctrl == mods.ctrl && key->modifiers.alt == mods.alt && key->modifiers.shift == mods.shift;
        // Ctrl, alt and shift must equal the request exactly, so Ctrl+Shift+A does not satisfy
        // Ctrl+A. `command` is not compared.
        if (match) {
            ++n;
        }
        return match;
    });
    return n;
}

bool InputState::any_down() const {
    for (bool d : pointer.down) {
        if (d) {
            return true;
        }
    }
    return false;
}
bool InputState::any_pressed() const {
    for (bool d : pointer.pressed) {
        if (d) {
            return true;
        }
    }
    return false;
}
bool InputState::any_released() const {
    for (bool d : pointer.released) {
        if (d) {
            return true;
        }
    }
    return false;
}
bool InputState::any_click() const {
    for (bool d : pointer.clicked) {
        if (d) {
            return true;
        }
    }
    return false;
}
bool InputState::is_decidedly_dragging() const {
    // Needs a button still held, so it is false in the frame that releases the last one.
    return any_down() && pointer.has_moved_too_much_for_a_click;
}

}  // namespace gui
