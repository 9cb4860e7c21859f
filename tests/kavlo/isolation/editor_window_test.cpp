/*
 * Checks the worker's editor window from two sides: through its own calls, and through a second X
 * connection that sees what other programs on the display see. A test creates a window, acts on it
 * directly or sends it a message over the second connection, and compares the window's own answers
 * with what the display reports. Messages sent by the observer have to be synced to the display
 * first and then dispatched by pumping or draining on the worker's side, or they have no effect
 * yet. Without a DISPLAY variable the tests are skipped.
 */
#include "kavlo/isolation/editor_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros clash with the test framework's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavlo_isolation::edwindow {
namespace {

using namespace std::chrono_literals;

/// A second client of the display: what a window manager or the host sees of the worker's windows.
class Observer {
  public:
    Observer() : display_(XOpenDisplay(nullptr)) {}
    ~Observer() {
        // The fixture builds its observer even when the test is going to be skipped, so there may
        // be no connection to close.
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    [[nodiscard]] Display* display() const { return display_; }

    std::string property_text(Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so at most 4096 bytes are read. A missing
        // property leaves no text and gives an empty string.
        XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        std::string text = data ? std::string(reinterpret_cast<char*>(data), count) : std::string();
        if (data) {
            XFree(data);
        }
        return text;
    }
    XSizeHints size_hints(Window window) {
        // Zeroed first, so a window without hints reads as having no flags set.
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display_, window, &hints, &supplied);
        return hints;
    }
    void send_message(Window window, const char* type, long first) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = first;
        // With no event mask the event goes to the client that created the window, here the
        // worker's own connection.
        XSendEvent(display_, window, False, NoEventMask, &event);
    }
    // Pushes out the observer's requests and waits until the display has processed them. It does
    // not dispatch anything on the worker's side.
    void sync() { XSync(display_, False); }

  private:
    Display* display_;
};

class EditorWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns before the application is set up, and the test body is then not run.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        bootstrap_app_kit();
        ASSERT_NE(observer.display(), nullptr);
    }
    /// Lets the worker's events arrive and dispatches them.
    static void settle() {
        std::this_thread::sleep_for(20ms);
        pump_app(30ms);
    }
    /// Dispatches events until `done` holds, for at most a few seconds: the machine may be busy.
    template <class Done>
    static bool settle_until(Done done) {
        // At most 100 pumps of 30 ms, about three seconds, ending early once the condition holds.
        for (int i = 0; i < 100 && !done(); ++i) {
            pump_app(30ms);
        }
        // Asked once more, so that a condition met by the last pump counts. `done` must therefore
        // bear being called again after it has held.
        return done();
    }
    Observer observer;
};

TEST_F(EditorWindowTest, StyleFollowsTheResizableAndCloseFlags) {
    struct Case {
        bool resizable, closable;
        std::uint32_t style;
    };
    // The base style is 5, closable adds 2 and resizable adds 8: a window with both has 5 + 2 + 8
    // = 15.
    for (const Case c : {Case{false, false, 5}, Case{false, true, 7}, Case{true, false, 13}, Case{true, true, 15}}) {
        auto window = EditorWindow::create("kavlo editor", 320, 200, c.resizable, c.closable, std::nullopt);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->style(), c.style);
        observer.sync();
        const XSizeHints hints = observer.size_hints(static_cast<Window>(window->content_view()));
        // A window that may not be resized pins its size for the window manager.
        EXPECT_EQ((hints.flags & PMaxSize) != 0, !c.resizable);
        // One value from the maximum and one from the minimum size, compared with the 320 by 200
        // asked for above.
        if (!c.resizable) {
            EXPECT_EQ(hints.max_width, 320);
            EXPECT_EQ(hints.min_height, 200);
        }
    }
}

TEST_F(EditorWindowTest, TitleStopsAtItsFirstNul) {
    using namespace std::string_literals;
    // The s suffix keeps all 12 characters, the NUL included. A plain literal would already be cut
    // at "kavlo" before it reached the window.
    auto window = EditorWindow::create("kavlo\0hidden"s, 100, 100, false, true, std::nullopt);
    ASSERT_TRUE(window);
    observer.sync();
    EXPECT_EQ(observer.property_text(static_cast<Window>(window->content_view()), "_NET_WM_NAME"), "kavlo");
    EXPECT_EQ(cf_string("caf\xC3\xA9"), "caf\xC3\xA9");
    // The byte 0xFF occurs in no valid UTF-8 text, so there is no string to give back.
    EXPECT_EQ(cf_string("\xFF"), std::nullopt);
}

TEST_F(EditorWindowTest, ContentSizeMustBePositive) {
    auto window = EditorWindow::create("kavlo editor", 300, 200, true, true, std::nullopt);
    ASSERT_TRUE(window);
    const auto view = static_cast<Window>(window->content_view());
    // A zero or negative side is refused as a whole: the valid side is not applied either, and the
    // width read below is still 300.
    EXPECT_FALSE(window->set_content_size(0, 200));
    EXPECT_FALSE(window->set_content_size(300, -4));
    observer.sync();
    XWindowAttributes attributes{};
    XGetWindowAttributes(observer.display(), view, &attributes);
    EXPECT_EQ(attributes.width, 300);
    EXPECT_TRUE(window->set_content_size(410, 220));
    observer.sync();
    XGetWindowAttributes(observer.display(), view, &attributes);
    EXPECT_EQ(attributes.width, 410);
    EXPECT_EQ(attributes.height, 220);
}

TEST_F(EditorWindowTest, DrainDispatchesAtMost64PendingEvents) {
    auto window = EditorWindow::create("kavlo editor", 100, 100, false, true, std::nullopt);
    ASSERT_TRUE(window);
    // The window's own events are dispatched first, however slowly, so that only the hundred below are pending.
    ASSERT_TRUE(settle_until([] { return drain_app_events() == 0; }));
    for (int i = 0; i < 100; ++i) {
        observer.send_message(static_cast<Window>(window->content_view()), "QUOVA_TEST_NOISE", i);
    }
    observer.sync();
    std::this_thread::sleep_for(200ms);  // the display has handed all hundred to the worker's connection by then
    // The first call stops at its limit of 64 and the second finds the remaining 100 - 64 = 36, so
    // none is lost between calls.
    EXPECT_EQ(drain_app_events(), 64u);
    EXPECT_EQ(drain_app_events(), 36u);
}

TEST_F(EditorWindowTest, AUserCloseHidesOnlyAClosableWindow) {
    auto closable = EditorWindow::create("kavlo editor", 100, 100, false, true, std::nullopt);
    auto fixed = EditorWindow::create("kavlo editor", 100, 100, false, false, std::nullopt);
    ASSERT_TRUE(closable && fixed);
    // Both must be seen visible first, or the later check for a hidden window could hold before
    // any close was asked for.
    ASSERT_TRUE(settle_until([&] { return closable->visible() && fixed->visible(); }));
    for (auto* window : {&*closable, &*fixed}) {
        const auto view = static_cast<Window>(window->content_view());
        // The message a window manager sends when the user clicks the close button.
        observer.send_message(view, "WM_PROTOCOLS",
                              static_cast<long>(XInternAtom(observer.display(), "WM_DELETE_WINDOW", False)));
    }
    observer.sync();
    EXPECT_TRUE(settle_until([&] { return !closable->visible(); }));
    EXPECT_FALSE(closable->miniaturized());
    // Nothing is expected to change on the fixed window, so there is no condition to wait for: it
    // gets a set time in which it could wrongly disappear.
    settle();
    EXPECT_TRUE(fixed->visible());
    // Raising shows it again.
    closable->order_front();
    EXPECT_TRUE(settle_until([&] { return closable->visible(); }));
}

TEST_F(EditorWindowTest, OrderFrontLeavesTheWindowRightAboveTheHost) {
    Display* d = observer.display();
    const Window root = DefaultRootWindow(d);
    const Window host = XCreateSimpleWindow(d, root, 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(d, host);
    const Window other = XCreateSimpleWindow(d, root, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(d, other);
    observer.sync();
    auto window = EditorWindow::create("kavlo editor", 100, 100, false, true, std::uint64_t{host});
    ASSERT_TRUE(window);
    XRaiseWindow(d, host);
    // With the host raised and then the other window, the editor lies below both, and order_front
    // really has to move it.
    XRaiseWindow(d, other);
    observer.sync();
    window->order_front();
    observer.sync();
    Window parent = 0, root_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(d, root, &root_return, &parent, &children, &count);
    std::vector<Window> order(children, children + count);  // bottom to top
    XFree(children);
    const auto at = std::find(order.begin(), order.end(), host);
    ASSERT_NE(at, order.end());
    // Checked before the next element is read, since the host could be the topmost window.
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(*(at + 1), static_cast<Window>(window->content_view()));
    Window transient_for = 0;
    XGetTransientForHint(d, static_cast<Window>(window->content_view()), &transient_for);
    EXPECT_EQ(transient_for, host);
    XDestroyWindow(d, other);
    XDestroyWindow(d, host);
    observer.sync();
}

TEST_F(EditorWindowTest, ClosingTwiceReleasesOnce) {
    auto window = EditorWindow::create("kavlo editor", 100, 100, false, true, std::nullopt);
    ASSERT_TRUE(window);
    const auto view = static_cast<Window>(window->content_view());
    // Moving an optional leaves the source engaged, so the moved-from EditorWindow in `window` is
    // still destroyed at the end of the test.
    std::optional<EditorWindow> held = std::move(window);
    EditorWindow::close(std::move(*held));
    EXPECT_FALSE(held->has_native_window());
    held.reset();  // the moved-from window has nothing left to close
    observer.sync();
    XWindowAttributes attributes{};
    // Zero means the display no longer knows this window.
    EXPECT_EQ(XGetWindowAttributes(observer.display(), view, &attributes), 0);
}

}  // namespace
}  // namespace kavlo_isolation::edwindow
