/*
 * Creates and tracks top-level X11 windows over one shared display connection, and turns the
 * events for them into the flags and sizes kept for their owners. An EditorWindow owns a
 * heap-allocated State, and the shared App lists raw pointers to the same States, so that an
 * event's window id leads back to the object whose getters callers read. Creating a window
 * registers its State; releasing it unregisters the State before the X window is destroyed. The
 * getters ask nothing of the X server: user actions show up only after drain_app_events or
 * pump_app has passed the queued events to send_event. No lock guards the shared App, so callers
 * must stay on one thread.
 */
#include "kavlo/isolation/editor_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.h"
#include "kavlo/vst3/hostside/run_loop.h"

namespace kavlo_isolation::edwindow {

// Its address is registered in App::windows, so it must stay put while the EditorWindow that owns
// it moves; moving the unique_ptr leaves the State where it is.
struct EditorWindow::State {
    Window window = 0;
    std::uint32_t style = 0;
    std::optional<std::uint64_t> host_window;
    // The size as last requested, unclamped, until a ConfigureNotify replaces it with what the
    // window really has.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Set by create and order_front ahead of the MapNotify, then kept up to date by send_event.
    bool visible = false;
    bool miniaturized = false;
};

namespace {

/// The most events one drain dispatches, so that an event storm cannot hold a run-loop turn.
constexpr std::size_t kDrainBound = 64;
/// X11 sizes are 16-bit; the largest a window may ask for.
constexpr std::int32_t kLargestSide = 32'767;

// The motif window-manager hints: which functions and decorations a window offers.
constexpr long kMotifFunctions = 1L << 0;
// This and kMotifFunctions go into word 0 of the property and say that words 1 and 2 are filled
// in. The function bits go into word 1 and the decoration bits into word 2, so equal values in the
// two groups do not clash.
constexpr long kMotifDecorations = 1L << 1;
constexpr long kMotifFunctionResize = 1L << 1;
constexpr long kMotifFunctionMove = 1L << 2;
constexpr long kMotifFunctionMinimize = 1L << 3;
constexpr long kMotifFunctionMaximize = 1L << 4;
constexpr long kMotifFunctionClose = 1L << 5;
constexpr long kMotifDecorBorder = 1L << 1;
constexpr long kMotifDecorResizeHandle = 1L << 2;
constexpr long kMotifDecorTitle = 1L << 3;
constexpr long kMotifDecorMenu = 1L << 4;
constexpr long kMotifDecorMinimize = 1L << 5;
constexpr long kMotifDecorMaximize = 1L << 6;
/// The WM_STATE of a minimised window.
constexpr long kIconicState = 3;

/// The worker's one connection to the display and the windows it shows there.
struct App {
    // Null before bootstrap_app_kit and still null after it when no display could be opened, so
    // code that can run without a window checks it first.
    Display* display = nullptr;
    bool bootstrapped = false;
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom wm_state = 0;
    Atom net_wm_name = 0;
    Atom utf8_string = 0;
    Atom motif_wm_hints = 0;
    // Borrowed pointers: the EditorWindow objects own the States, and release erases the entry
    // before its State is freed.
    std::vector<EditorWindow::State*> windows;
};

App& app() {
    static App shared;
    return shared;
}

/// A plug-in or a host window can vanish under us; the default handler would end the worker for it.
// The window's own requests are synchronous (XSync), so that when an operation returns the display has done it:
// the window is mapped, sized and stacked before the plug-in embeds into it or the host looks at it.
int ignore_x_error(Display*, XErrorEvent*) {
    // Returning at all is what keeps the worker alive; Xlib ignores the value. A failed request is
    // therefore not reported to the code that made it.
    return 0;
}

// X rejects a window side of zero, so 0 and negative sizes become 1, and 40000 becomes 32767.
std::uint32_t side_of(std::int32_t value) {
    return static_cast<std::uint32_t>(std::clamp(value, 1, kLargestSide));
}

bool has_style(std::uint32_t style, WindowStyle bit) {
    return (style & static_cast<std::uint32_t>(bit)) != 0;
}

// A window that is not resizable gets equal minimum and maximum sizes. The hints must therefore be
// renewed before each resize by the program, or the window manager may hold the window to its old
// size.
void set_size_hints(Display* display, const EditorWindow::State& state) {
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = kWindowOrigin;
    hints.y = kWindowOrigin;
    hints.width = static_cast<int>(side_of(state.width));
    hints.height = static_cast<int>(side_of(state.height));
    if (!has_style(state.style, WindowStyle::Resizable)) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = hints.width;
        hints.min_height = hints.max_height = hints.height;
    }
    XSetWMNormalHints(display, state.window, &hints);
}

// A closable window of fixed size gets functions 4 + 8 + 32 = 44 (move, minimise, close) and
// decorations 2 + 8 + 16 + 32 = 58 (border, title, menu, minimise). Resizing and maximising are
// added or left out together.
void set_motif_hints(const App& a, const EditorWindow::State& state) {
    const bool resizable = has_style(state.style, WindowStyle::Resizable);
    const bool closable = has_style(state.style, WindowStyle::Closable);
    // Xlib takes property data of format 32 as an array of C long, even where long has 64 bits, so
    // the element type must not become a 32-bit integer. The last two words stay zero.
    std::array<long, 5> hints{};
    hints[0] = kMotifFunctions | kMotifDecorations;
    hints[1] = kMotifFunctionMove | kMotifFunctionMinimize |
               (resizable ? kMotifFunctionResize | kMotifFunctionMaximize : 0) | (closable ? kMotifFunctionClose : 0);
    hints[2] = kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu | kMotifDecorMinimize |
               (resizable ? kMotifDecorResizeHandle | kMotifDecorMaximize : 0);
    XChangeProperty(a.display, state.window, a.motif_wm_hints, a.motif_wm_hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints.data()), static_cast<int>(hints.size()));
}

void set_title(const App& a, Window window, std::string_view title) {
    const std::optional<std::string> text = cf_string(title);
    if (!text) {
        return;  // a title that cannot be shown leaves the window untitled
    }
    // XStoreName sets the older WM_NAME; the _NET_WM_NAME below carries the same text marked as
    // UTF-8. cf_string has cut the text at its first NUL, so c_str() here and the byte count there
    // describe the same title.
    XStoreName(a.display, window, text->c_str());
    XChangeProperty(a.display, window, a.net_wm_name, a.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
}

/// Puts the window right above the host's, and asks the window manager to keep it there.
void stack_above_host(const App& a, const EditorWindow::State& state) {
    if (!state.host_window) {
        return;
    }
    const auto host = static_cast<Window>(*state.host_window);
    XSetTransientForHint(a.display, state.window, host);
    XWindowChanges changes{};
    // Naming a sibling makes Above relative to the host's window instead of to the whole stack. X
    // refuses a sibling with a different parent; ignore_x_error drops that error and the transient
    // hint set before still stands.
    changes.sibling = host;
    changes.stack_mode = Above;
    XConfigureWindow(a.display, state.window, CWSibling | CWStackMode, &changes);
}

bool window_is_iconic(const App& a, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A window without WM_STATE still yields Success but no data, which counts as not minimised.
    // The format and count are checked below before the first long is read.
    if (XGetWindowProperty(a.display, window, a.wm_state, 0, 2, False, a.wm_state, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return false;
    }
    const bool iconic = format == 32 && count >= 1 && reinterpret_cast<const long*>(data)[0] == kIconicState;
    XFree(data);
    return iconic;
}

// Null is an ordinary result: events for a released window can still be in the queue, and
// send_event drops them.
EditorWindow::State* state_of(const App& a, Window window) {
    auto found = std::find_if(a.windows.begin(), a.windows.end(), [&](auto* s) { return s->window == window; });
    return found == a.windows.end() ? nullptr : *found;
}

/// What one event means to the window it is for: the user closing it, minimising it or showing it again.
void send_event(const App& a, const XEvent& event) {
    EditorWindow::State* state = state_of(a, event.xany.window);
    if (state == nullptr) {
        return;
    }
    switch (event.type) {
        case ClientMessage:
            if (event.xclient.message_type == a.wm_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == a.wm_delete_window &&
                has_style(state->style, WindowStyle::Closable)) {
                // Closing hides the window; the editor service notices and closes the editor.
                XWithdrawWindow(a.display, state->window, DefaultScreen(a.display));
                // The flags change at once, without waiting for the UnmapNotify. The State stays
                // registered and the X window still exists, so order_front can show it again.
                state->visible = false;
                state->miniaturized = false;
            }
            break;
        case MapNotify:
            state->visible = true;
            state->miniaturized = false;
            break;
        // Minimising and withdrawing both unmap the window; WM_STATE tells the two apart.
        case UnmapNotify:
            state->visible = false;
            state->miniaturized = window_is_iconic(a, state->window);
            break;
        case PropertyNotify:
            // The window manager may write WM_STATE after the unmap, when UnmapNotify has already
            // read the old value, so the property is read again on its change. While the window is
            // visible the change is ignored.
            if (event.xproperty.atom == a.wm_state && !state->visible) {
                state->miniaturized = window_is_iconic(a, state->window);
            }
            break;
        case ConfigureNotify:
            state->width = event.xconfigure.width;
            state->height = event.xconfigure.height;
            break;
        default:
            break;
    }
}

}  // namespace

void bootstrap_app_kit() {
    App& a = app();
    if (a.bootstrapped) {
        return;
    }
    // Set before the attempt, so a worker that found no display does not try again for each
    // window.
    a.bootstrapped = true;
    // Before the first connection: plug-ins may draw from threads of their own through connections of theirs.
    XInitThreads();
    a.display = XOpenDisplay(nullptr);
    if (a.display == nullptr) {
        return;
    }
    // The handler is process-wide, so it also covers connections that plug-ins open through the
    // same Xlib.
    XSetErrorHandler(ignore_x_error);
    a.wm_protocols = XInternAtom(a.display, "WM_PROTOCOLS", False);
    a.wm_delete_window = XInternAtom(a.display, "WM_DELETE_WINDOW", False);
    a.wm_state = XInternAtom(a.display, "WM_STATE", False);
    a.net_wm_name = XInternAtom(a.display, "_NET_WM_NAME", False);
    a.utf8_string = XInternAtom(a.display, "UTF8_STRING", False);
    a.motif_wm_hints = XInternAtom(a.display, "_MOTIF_WM_HINTS", False);
}

EditorWindow::EditorWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

EditorWindow::EditorWindow(EditorWindow&& other) noexcept : state_(std::move(other.state_)) {}

EditorWindow& EditorWindow::operator=(EditorWindow&& other) noexcept {
    if (this != &other) {
        // The window held so far is destroyed before the other one is taken over. Without the
        // self-check, assigning an object to itself would destroy its own window.
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

EditorWindow::~EditorWindow() {
    release();
}

std::optional<EditorWindow> EditorWindow::create(std::string_view title, std::int32_t width, std::int32_t height,
                                                 bool resizable, bool closable,
                                                 std::optional<std::uint64_t> host_window) {
    bootstrap_app_kit();
    App& a = app();
    if (a.display == nullptr) {
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->style = style_mask(resizable, closable);
    state->host_window = host_window;
    state->width = width;
    state->height = height;
    Display* display = a.display;
    const int screen = DefaultScreen(display);
    state->window =
        XCreateSimpleWindow(display, RootWindow(display, screen), kWindowOrigin, kWindowOrigin, side_of(width),
                            side_of(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    if (state->window == 0) {
        return std::nullopt;
    }
    set_title(a, state->window, title);
    // A window manager's close goes to us as a message, never as the end of our connection.
    Atom protocols[] = {a.wm_delete_window};
    XSetWMProtocols(display, state->window, protocols, 1);
    set_size_hints(display, *state);
    set_motif_hints(a, *state);
    // Selected before mapping, so that the first MapNotify is not missed. The structure mask
    // brings map, unmap and size events, the property mask the WM_STATE changes. The hints above
    // are also set first because a window manager reads them when the window is mapped.
    XSelectInput(display, state->window, StructureNotifyMask | PropertyChangeMask);
    XMapRaised(display, state->window);
    state->visible = true;
    stack_above_host(a, *state);
    XSync(display, False);
    // Registering after XSync loses nothing: with False it keeps the events it reads in the queue,
    // and they are dispatched only by a later drain or pump.
    a.windows.push_back(state.get());
    return EditorWindow(std::move(state));
}

bool EditorWindow::set_content_size(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || !has_native_window()) {
        return false;
    }
    const App& a = app();
    state_->width = width;
    state_->height = height;
    // Hints before the resize: for a fixed-size window the old minimum and maximum would
    // contradict the new size.
    set_size_hints(a.display, *state_);
    XResizeWindow(a.display, state_->window, side_of(width), side_of(height));
    XSync(a.display, False);
    return true;
}

void EditorWindow::order_front() {
    if (!has_native_window()) {
        return;
    }
    const App& a = app();
    // Also brings back a window that the user closed or minimised. It raises the window to the top
    // of the stack; stack_above_host then places it relative to the host.
    XMapRaised(a.display, state_->window);
    state_->visible = true;
    state_->miniaturized = false;
    stack_above_host(a, *state_);
    XSync(a.display, False);
}

void EditorWindow::close(EditorWindow window) {
    // The caller's object was moved into the parameter and is left empty. The parameter's
    // destructor calls release again, which finds no State and returns.
    window.release();
}

void EditorWindow::release() {
    if (!state_) {
        return;
    }
    // Emptying state_ first makes a second release do nothing, and keeps the State alive until the
    // end of this function.
    std::unique_ptr<State> state = std::move(state_);
    App& a = app();
    // Unregistered before the destroy, so later events for this window find no State instead of a
    // dangling pointer.
    std::erase(a.windows, state.get());
    if (state->window != 0 && a.display != nullptr) {
        XDestroyWindow(a.display, state->window);
        XSync(a.display, False);
    }
}

std::uint64_t EditorWindow::content_view() const {
    return state_ ? state_->window : 0;
}

bool EditorWindow::has_native_window() const {
    return state_ && state_->window != 0;
}

bool EditorWindow::visible() const {
    return state_ && state_->visible;
}

bool EditorWindow::miniaturized() const {
    return state_ && state_->miniaturized;
}

std::uint32_t EditorWindow::style() const {
    return state_ ? state_->style : 0;
}

std::optional<std::uint64_t> EditorWindow::host_window() const {
    return state_ ? state_->host_window : std::nullopt;
}

std::size_t drain_app_events() {
    const App& a = app();
    if (a.display == nullptr) {
        return 0;
    }
    std::size_t dispatched = 0;
    // XPending is asked first because XNextEvent blocks on an empty queue. Events beyond the bound
    // stay queued for the next drain.
    while (dispatched < kDrainBound && XPending(a.display) > 0) {
        XEvent event;
        XNextEvent(a.display, &event);
        send_event(a, event);
        ++dispatched;
    }
    if (dispatched > 0) {
        // Sends what the handlers queued, such as the withdrawal after a close.
        XFlush(a.display);
    }
    return dispatched;
}

void pump_app(std::chrono::nanoseconds duration) {
    const App& a = app();
    auto& loop = kavlo::hostside::run_loop::RunLoop::shared();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Measured afresh on each pass, events included, so a stream of events cannot stretch the
        // pump beyond its duration by more than one step. A zero or negative duration returns
        // without turning the loop. The wait below is rounded up: 0.4 ms left becomes 1 ms, not 0.
        const auto remaining = duration - (std::chrono::steady_clock::now() - start);
        if (remaining <= std::chrono::nanoseconds::zero()) {
            break;
        }
        // Queued events go before the wait: Xlib may already have read them from the socket, and
        // then the descriptor alone would not wake the loop.
        if (a.display != nullptr && XPending(a.display) > 0) {
            XEvent event;
            XNextEvent(a.display, &event);
            send_event(a, event);
            continue;
        }
        // The plug-ins' descriptors and timers, until one is due or the display has an event for us.
        loop.turn(std::chrono::ceil<std::chrono::milliseconds>(remaining),
                  a.display != nullptr ? ConnectionNumber(a.display) : -1);
    }
    if (a.display != nullptr) {
        XFlush(a.display);
    }
}

std::optional<std::string> cf_string(std::string_view text) {
    // Without a NUL, find gives npos and the whole text is kept. Bytes after the first NUL are
    // dropped before the check, so they cannot make a title invalid.
    const std::string_view shown = text.substr(0, text.find('\0'));
    if (!base::is_valid_utf8(shown)) {
        return std::nullopt;
    }
    return std::string(shown);
}

}  // namespace kavlo_isolation::edwindow
