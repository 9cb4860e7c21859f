// The desktop over SDL2: one OpenGL 3.3 core context per window, events translated into the toolkit's input
// queue of the window they belong to, and a user event that wakes the loop from other threads.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "platform/desktop.h"

namespace platform {

namespace detail {
std::uint64_t x11_window_of(SDL_Window* window);
}

namespace {

// One notch of the wheel moves the content by about three rows of text.
constexpr float kPointsPerNotch = 40;
// With Ctrl, the wheel zooms by a factor of e for each such many points it would have scrolled.
constexpr float kZoomPointsPerE = 200;

struct KeyMapping {
    SDL_Keycode sdl;
    gui::Key key;
};
// Keys outside the letter and digit ranges, which translate_key computes directly. Return and the
// keypad's Enter both become Enter.
constexpr KeyMapping kKeys[] = {
    {SDLK_LEFT, gui::Key::ArrowLeft},
    {SDLK_RIGHT, gui::Key::ArrowRight},
    {SDLK_UP, gui::Key::ArrowUp},
    {SDLK_DOWN, gui::Key::ArrowDown},
    {SDLK_ESCAPE, gui::Key::Escape},
    {SDLK_TAB, gui::Key::Tab},
    {SDLK_BACKSPACE, gui::Key::Backspace},
    {SDLK_RETURN, gui::Key::Enter},
    {SDLK_KP_ENTER, gui::Key::Enter},
    {SDLK_SPACE, gui::Key::Space},
    {SDLK_INSERT, gui::Key::Insert},
    {SDLK_DELETE, gui::Key::Delete},
    {SDLK_HOME, gui::Key::Home},
    {SDLK_END, gui::Key::End},
    {SDLK_PAGEUP, gui::Key::PageUp},
    {SDLK_PAGEDOWN, gui::Key::PageDown},
    {SDLK_MINUS, gui::Key::Minus},
    {SDLK_PLUS, gui::Key::Plus},
    {SDLK_EQUALS, gui::Key::Equals},
    {SDLK_COMMA, gui::Key::Comma},
    {SDLK_PERIOD, gui::Key::Period},
    {SDLK_SLASH, gui::Key::Slash},
    {SDLK_BACKSLASH, gui::Key::Backslash},
    {SDLK_SEMICOLON, gui::Key::Semicolon},
    {SDLK_QUOTE, gui::Key::Quote},
    {SDLK_LEFTBRACKET, gui::Key::OpenBracket},
    {SDLK_RIGHTBRACKET, gui::Key::CloseBracket},
    {SDLK_BACKQUOTE, gui::Key::Backtick},
    {SDLK_F1, gui::Key::F1},
    {SDLK_F2, gui::Key::F2},
    {SDLK_F3, gui::Key::F3},
    {SDLK_F4, gui::Key::F4},
    {SDLK_F5, gui::Key::F5},
    {SDLK_F6, gui::Key::F6},
    {SDLK_F7, gui::Key::F7},
    {SDLK_F8, gui::Key::F8},
    {SDLK_F9, gui::Key::F9},
    {SDLK_F10, gui::Key::F10},
    {SDLK_F11, gui::Key::F11},
    {SDLK_F12, gui::Key::F12},
};

// Letters and digits are mapped by offset, so gui::Key must list A to Z and Num0 to Num9 without
// gaps: SDLK_c is 2 past SDLK_a and gives A + 2. A key found nowhere becomes Unknown, which
// push_key drops.
gui::Key translate_key(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) {
        return gui::Key(int(gui::Key::A) + (k - SDLK_a));
    }
    if (k >= SDLK_0 && k <= SDLK_9) {
        return gui::Key(int(gui::Key::Num0) + (k - SDLK_0));
    }
    for (const auto& m : kKeys) {
        if (m.sdl == k) {
            return m.key;
        }
    }
    return gui::Key::Unknown;
}

// The KMOD masks cover the left and the right key of each kind, so either one sets the flag.
gui::Modifiers translate_mods(Uint16 m) {
    gui::Modifiers out;
    out.alt = (m & KMOD_ALT) != 0;
    out.ctrl = (m & KMOD_CTRL) != 0;
    out.shift = (m & KMOD_SHIFT) != 0;
    // The shortcut modifier of this system is Ctrl.
    out.command = out.ctrl;
    return out;
}

struct CursorMapping {
    gui::CursorIcon icon;
    SDL_SystemCursor sdl;
};
// Several icons may share one system cursor. An icon without a row leaves the pointer as it is.
constexpr CursorMapping kCursors[] = {
    {gui::CursorIcon::Default, SDL_SYSTEM_CURSOR_ARROW},
    {gui::CursorIcon::PointingHand, SDL_SYSTEM_CURSOR_HAND},
    {gui::CursorIcon::Text, SDL_SYSTEM_CURSOR_IBEAM},
    {gui::CursorIcon::Grab, SDL_SYSTEM_CURSOR_HAND},
    {gui::CursorIcon::Grabbing, SDL_SYSTEM_CURSOR_SIZEALL},
    {gui::CursorIcon::ResizeHorizontal, SDL_SYSTEM_CURSOR_SIZEWE},
    {gui::CursorIcon::ResizeVertical, SDL_SYSTEM_CURSOR_SIZENS},
    {gui::CursorIcon::ResizeNwSe, SDL_SYSTEM_CURSOR_SIZENWSE},
    {gui::CursorIcon::ResizeNeSw, SDL_SYSTEM_CURSOR_SIZENESW},
    {gui::CursorIcon::Move, SDL_SYSTEM_CURSOR_SIZEALL},
    {gui::CursorIcon::NotAllowed, SDL_SYSTEM_CURSOR_NO},
    {gui::CursorIcon::Wait, SDL_SYSTEM_CURSOR_WAIT},
    {gui::CursorIcon::Crosshair, SDL_SYSTEM_CURSOR_CROSSHAIR},
};

class SdlClipboard final : public Clipboard {
  public:
    // SDL allocates the returned text, so it is copied and then released with SDL_free.
    std::optional<std::string> text() override {
        if (!SDL_HasClipboardText()) {
            return std::nullopt;
        }
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }
    // SDL needs a terminated string, which a string_view does not promise, hence the copy.
    void set_text(std::string_view text) override { SDL_SetClipboardText(std::string(text).c_str()); }
};

// Owns the SDL window and its OpenGL context. SDL works in pixels here and the toolkit in points,
// with ppp_ as the factor between them.
class SdlWindow final : public Window {
  public:
    SdlWindow(SDL_Window* w, SDL_GLContext gl, float ppp) : window_(w), gl_(gl), ppp_(ppp) {}
    ~SdlWindow() override {
        // The context goes before the window it was created for.
        SDL_GL_DeleteContext(gl_);
        SDL_DestroyWindow(window_);
    }
    WindowId id() const override { return SDL_GetWindowID(window_); }
    std::uint64_t native_id() const override { return detail::x11_window_of(window_); }
    gui::Vec2 size_points() const override {
        auto px = size_pixels();
        return {float(px[0]) / ppp_, float(px[1]) / ppp_};
    }
    std::array<int, 2> size_pixels() const override {
        int w = 0, h = 0;
        // Asks for the drawable size, because with high-DPI support it can differ from the window
        // size SDL reports.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {w, h};
    }
    float pixels_per_point() const override { return ppp_; }
    void set_pixels_per_point(float ppp) override {
        // The factor is a divisor in size_points() and in the desktop's to_points(), so zero,
        // negative and NaN values are ignored.
        if (ppp > 0) {
            ppp_ = ppp;
        }
    }
    void set_title(std::string_view title) override { SDL_SetWindowTitle(window_, std::string(title).c_str()); }
    void set_cursor(gui::CursorIcon icon) override {
        if (icon == current_) {
            return;
        }
        // Recorded before the search, so an icon that has no row is not looked up again every
        // frame.
        current_ = icon;
        for (const auto& m : kCursors) {
            if (m.icon != icon) {
                continue;
            }
            // System cursors are created on first use and kept, so switching back to an icon costs
            // no new cursor. If creation fails, the old pointer stays and a later change to this
            // icon tries again.
            auto& c = cursors_[std::size_t(icon)];
            if (!c) {
                c = SDL_CreateSystemCursor(m.sdl);
            }
            if (c) {
                SDL_SetCursor(c);
            }
        }
    }
    // Tells the input method where the text cursor is, so that it can place its candidate list.
    // Without a rectangle the last one stays. Sizes are at least 1: a caret 0.5 points wide at a
    // factor of 1.5 would otherwise truncate to 0.
    void set_ime_rect(std::optional<gui::Rect> rect) override {
        if (!rect) {
            return;
        }
        SDL_Rect r{int(rect->left() * ppp_), int(rect->top() * ppp_), std::max(1, int(rect->width() * ppp_)),
                   std::max(1, int(rect->height() * ppp_))};
        SDL_SetTextInputRect(&r);
    }
    // Position and size are in SDL's window units, not points, and set_placement() takes them back
    // unchanged.
    WindowPlacement placement() const override {
        WindowPlacement p;
        SDL_GetWindowPosition(window_, &p.x, &p.y);
        SDL_GetWindowSize(window_, &p.width, &p.height);
        return p;
    }
    void set_placement(const WindowPlacement& p) override {
        SDL_SetWindowPosition(window_, p.x, p.y);
        SDL_SetWindowSize(window_, p.width, p.height);
    }
    void raise() override { SDL_RaiseWindow(window_); }
    void make_current() override { SDL_GL_MakeCurrent(window_, gl_); }
    void swap_buffers() override { SDL_GL_SwapWindow(window_); }

  private:
    SDL_Window* window_;
    SDL_GLContext gl_;
    float ppp_;
    gui::CursorIcon current_ = gui::CursorIcon::Default;
    // Indexed by the icon's numeric value, so each icon listed in kCursors needs a value below 16.
    std::array<SDL_Cursor*, 16> cursors_{};
};

class SdlDesktop final : public Desktop {
  public:
    // SDL must be initialised already, as open_sdl_desktop does. Text input is switched on so that
    // typed characters arrive as SDL_TEXTINPUT events beside the key events.
    SdlDesktop() {
        wake_event_ = SDL_RegisterEvents(1);
        start_ = SDL_GetPerformanceCounter();
        SDL_StartTextInput();
    }
    // Shuts SDL down as a whole, so the windows have to be destroyed before the desktop.
    ~SdlDesktop() override { SDL_Quit(); }

    // The OpenGL attributes apply to windows and contexts created afterwards, so they are set
    // first. The new context is current when the call returns.
    base::Result<std::unique_ptr<Window>, DesktopError> open_window(const WindowOptions& o) override {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Contexts share nothing, so textures and buffers made for one window cannot be used in
        // another.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        // A scale given in the options wins over the one measured from the display.
        float ppp = o.pixels_per_point.value_or(display_scale());
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
        if (o.resizable) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        if (!o.visible) {
            flags |= SDL_WINDOW_HIDDEN;
        }
        int x = o.position ? (*o.position)[0] : int(SDL_WINDOWPOS_UNDEFINED);
        int y = o.position ? (*o.position)[1] : int(SDL_WINDOWPOS_UNDEFINED);
        // The requested size is in points unless the options say pixels: a width of 800 at a
        // factor of 1.5 opens 1200 wide, or 800 with size_in_pixels. The minimum size below is
        // scaled in both cases.
        const float size_scale = o.size_in_pixels ? 1.0f : ppp;
        SDL_Window* w = SDL_CreateWindow(o.title.c_str(), x, y, int(std::lround(float(o.width) * size_scale)),
                                         int(std::lround(float(o.height) * size_scale)), flags);
        if (!w) {
            return base::fail(DesktopError{std::string("could not open a window: ") + SDL_GetError()});
        }
        SDL_SetWindowMinimumSize(w, int(float(o.min_width) * ppp), int(float(o.min_height) * ppp));
        SDL_GLContext gl = SDL_GL_CreateContext(w);
        if (!gl) {
            // The message is copied first, because destroying the window may change SDL's error
            // text.
            std::string err = SDL_GetError();
            SDL_DestroyWindow(w);
            return base::fail(DesktopError{"could not create an OpenGL 3.3 context: " + err});
        }
        SDL_GL_MakeCurrent(w, gl);
        // Asks for swaps that wait for the display's refresh, which also paces the frame loop.
        SDL_GL_SetSwapInterval(1);
        auto window = std::make_unique<SdlWindow>(w, gl, ppp);
        windows_[window->id()] = window.get();
        return std::unique_ptr<Window>(std::move(window));
    }

    // Only waits: the event that ends the wait stays in SDL's queue for poll() to handle.
    void wait(double timeout) override {
        // An event that is already queued ends the wait before it starts.
        if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            return;
        }
        // 0.25 seconds become 250 ms, and a negative timeout becomes 0. The cap of 1e7 ms keeps
        // the value within an int. A timeout that is not finite becomes -1, which selects the wait
        // without a limit.
        int ms = std::isfinite(timeout) ? int(std::clamp(timeout * 1000.0, 0.0, 1e7)) : -1;
        if (ms < 0) {
            // With a null pointer SDL leaves the event in the queue instead of removing it.
            SDL_WaitEvent(nullptr);
        } else {
            SDL_WaitEventTimeout(nullptr, ms);
        }
    }

    // Drains SDL's queue completely. Toolkit input goes to the queues_ entry of its window and the
    // rest into the answer; the wake event matches no case in handle() and simply disappears.
    std::vector<WindowEvent> poll() override {
        std::vector<WindowEvent> out;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            handle(e, out);
        }
        return out;
    }

    // Moves the events out in order of arrival and leaves the queue empty. An id seen for the
    // first time gets an empty queue.
    std::vector<gui::Event> take_input(WindowId window) override {
        auto& q = queues_[window];
        std::vector<gui::Event> out(std::make_move_iterator(q.begin()), std::make_move_iterator(q.end()));
        q.clear();
        return out;
    }

    void return_input(WindowId window, std::vector<gui::Event> events) override {
        auto& q = queues_[window];
        // Goes backwards because each push lands at the front: returning [a, b] to a queue holding
        // [c] pushes b, then a, and gives [a, b, c].
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            q.push_front(std::move(*it));
        }
    }

    gui::Modifiers modifiers() const override { return translate_mods(Uint16(SDL_GetModState())); }
    double now() const override {
        return double(SDL_GetPerformanceCounter() - start_) / double(SDL_GetPerformanceFrequency());
    }
    // SDL_PushEvent may be called from any thread. The event carries no data; its arrival alone
    // ends wait().
    void wake() override {
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);
    }
    Clipboard& clipboard() override { return clipboard_; }

  private:
    // Takes the first display's diagonal DPI relative to 96, rounded to quarters: 144 gives 1.5,
    // and 110 gives 1.146, rounded to 1.25. The result is held between 1 and 4, so 72 DPI still
    // gives 1. An unknown or non-positive DPI also gives 1.
    static float display_scale() {
        float ddpi = 0;
        if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0)) {
            return 1;
        }
        float s = std::round(ddpi / 96.0f * 4) / 4;
        return std::clamp(s, 1.0f, 4.0f);
    }
    // An id that is not in the map counts as unscaled, so its coordinates pass through unchanged.
    float ppp_of(WindowId id) const {
        auto it = windows_.find(id);
        return it == windows_.end() ? 1.0f : it->second->pixels_per_point();
    }
    gui::Vec2 to_points(WindowId id, int x, int y) const {
        float ppp = ppp_of(id);
        return {float(x) / ppp, float(y) / ppp};
    }

    // Sorts one SDL event: input is queued for its window, while events the application must act
    // on go into the answer.
    void handle(const SDL_Event& e, std::vector<WindowEvent>& out) {
        switch (e.type) {
            case SDL_WINDOWEVENT:
                handle_window_event(e.window, out);
                break;
            case SDL_QUIT:
                // Quitting concerns the whole application, so each window in the map gets a close
                // request and nothing is closed here.
                for (auto& [id, _] : windows_) {
                    out.push_back({id, WindowEvent::Kind::CloseRequested});
                }
                break;
            case SDL_MOUSEMOTION:
                queues_[e.motion.windowID].push_back(
                    gui::event::PointerMoved{to_points(e.motion.windowID, e.motion.x, e.motion.y)});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                push_pointer_button(e.button, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEWHEEL:
                push_wheel(e.wheel);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                push_key(e.key, e.type == SDL_KEYDOWN);
                break;
            case SDL_TEXTINPUT:
                push_text(e.text);
                break;
            case SDL_TEXTEDITING:
                // Non-empty editing text means that a composition is running, and empty text that
                // it has ended. push_text() reads this flag to tell a commit from ordinary typing.
                composing_[e.edit.windowID] = e.edit.text[0] != 0;
                queues_[e.edit.windowID].push_back(gui::event::ImePreedit{e.edit.text});
                break;
            case SDL_DROPFILE: {
                // SDL allocates the path, so it is copied before being freed. Each SDL event names
                // one file, so several files dropped together arrive as several events.
                std::string path = e.drop.file ? e.drop.file : "";
                SDL_free(e.drop.file);
                queues_[e.drop.windowID].push_back(gui::event::FilesDropped{{path}});
                break;
            }
            default:
                break;
        }
    }

    void handle_window_event(const SDL_WindowEvent& window, std::vector<WindowEvent>& out) {
        const WindowId id = window.windowID;
        switch (window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out.push_back({id, WindowEvent::Kind::CloseRequested});
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.push_back({id, WindowEvent::Kind::Resized});
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                out.push_back({id, WindowEvent::Kind::Exposed});
                break;
            case SDL_WINDOWEVENT_MOVED:
                out.push_back({id, WindowEvent::Kind::Moved});
                break;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                // Another display may have another scale and refresh rate.
                out.push_back({id, WindowEvent::Kind::ScaleChanged});
                break;
            case SDL_WINDOWEVENT_LEAVE:
                // Tells the toolkit that the pointer has left, as no further motion events would
                // show it.
                queues_[id].push_back(gui::event::PointerGone{});
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST: {
                const bool gained = window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                // Focus is reported twice: to the toolkit through the input queue and to the
                // application through the answer.
                queues_[id].push_back(gui::event::WindowFocused{gained});
                out.push_back({id, WindowEvent::Kind::FocusChanged, gained});
                break;
            }
            default:
                break;
        }
    }

    void push_pointer_button(const SDL_MouseButtonEvent& button, bool pressed) {
        const gui::PointerButton b = button.button == SDL_BUTTON_RIGHT    ? gui::PointerButton::Secondary
                                     : button.button == SDL_BUTTON_MIDDLE ? gui::PointerButton::Middle
                                                                          : gui::PointerButton::Primary;
        // SDL's button event carries no modifiers, so the keyboard state at the time of
        // translation is used.
        queues_[button.windowID].push_back(
            gui::event::PointerButton{to_points(button.windowID, button.x, button.y), b, pressed, modifiers()});
    }

    /// The wheel scrolls; with Ctrl it zooms, and with Shift a vertical turn scrolls sideways.
    void push_wheel(const SDL_MouseWheelEvent& wheel) {
        // The precise values keep fractions of a notch from smooth wheels and touchpads: half a
        // notch scrolls 20 points.
        gui::Vec2 d{wheel.preciseX * kPointsPerNotch, wheel.preciseY * kPointsPerNotch};
        // A flipped direction means that SDL reports the values with the opposite sign, so they
        // are turned back.
        if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            d = -d;
        }
        const gui::Modifiers m = modifiers();
        if (m.ctrl) {
            // The exponential makes equal turns cancel out: one notch up is exp(40 / 200), about
            // 1.22, one notch down about 0.82, and their product is 1.
            queues_[wheel.windowID].push_back(gui::event::Zoom{std::exp(d.y / kZoomPointsPerE)});
            return;
        }
        // A wheel that already reports sideways movement is left alone.
        if (m.shift && d.x == 0) {
            d = {d.y, 0};
        }
        queues_[wheel.windowID].push_back(gui::event::Scroll{d, m});
    }

    /// Ctrl+C, Ctrl+X and Ctrl+V alone are the clipboard's commands; every other key goes through as itself.
    void push_key(const SDL_KeyboardEvent& key, bool pressed) {
        // Uses the modifiers stored in the event, which belong to the moment of the key press,
        // rather than the current state.
        const gui::Modifiers m = translate_mods(key.keysym.mod);
        const gui::Key k = translate_key(key.keysym.sym);
        auto& q = queues_[key.windowID];
        // Only the press becomes a command; the release of the same key still goes through as an
        // ordinary key event. Ctrl+Shift+C and Ctrl+Alt+C also stay plain keys.
        const bool command = pressed && m.ctrl && !m.alt && !m.shift;
        if (command && k == gui::Key::C) {
            q.push_back(gui::event::Copy{});
        } else if (command && k == gui::Key::X) {
            q.push_back(gui::event::Cut{});
        } else if (command && k == gui::Key::V) {
            // An empty paste when the clipboard holds no text, so that a pasted image is still noticed.
            q.push_back(gui::event::Paste{clipboard_.text().value_or("")});
        } else if (k != gui::Key::Unknown) {
            q.push_back(gui::event::Key{k, pressed, key.repeat != 0, m});
        }
    }

    /// Text that ends a composition replaces the composed text; other text is typed.
    void push_text(const SDL_TextInputEvent& text) {
        // The flag is cleared after the commit, so the next text counts as typed unless a new
        // composition starts.
        if (composing_[text.windowID]) {
            queues_[text.windowID].push_back(gui::event::ImeCommit{text.text});
            composing_[text.windowID] = false;
        } else {
            queues_[text.windowID].push_back(gui::event::Text{text.text});
        }
    }

    Uint32 wake_event_ = 0;
    Uint64 start_ = 0;
    std::map<WindowId, SdlWindow*> windows_;
    // Input waiting per window, oldest first: handle() appends, take_input() empties and
    // return_input() prepends.
    std::map<WindowId, std::deque<gui::Event>> queues_;
    std::map<WindowId, bool> composing_;
    SdlClipboard clipboard_;
};

}  // namespace

base::Result<std::unique_ptr<Desktop>, DesktopError> open_sdl_desktop() {
    // The first hint keeps SDL from asking the window manager to bypass the compositor. The second
    // lets the click that focuses a window also reach it as a mouse event.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Must succeed before the SdlDesktop is built, because its constructor already registers
    // events and starts text input.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return base::fail(DesktopError{std::string("could not open the desktop: ") + SDL_GetError()});
    }
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver is unloaded when the last window closes; the leak checker at exit then counts the blocks that
    // only the driver's own globals held as lost, with no module left to name. Under the address sanitizer the
    // driver, once loaded, stays mapped.
    for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        (void)::dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
    }
#endif
    return std::unique_ptr<Desktop>(std::make_unique<SdlDesktop>());
}

}  // namespace platform
