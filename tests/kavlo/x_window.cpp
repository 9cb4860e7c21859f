/*
 * Opens a private connection and one mapped window on it, and reads single pixels back from the
 * server. Each XWindow owns both, so tests can hold several independently.
 */
#include "kavlo/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavlo::testing {

std::unique_ptr<XWindow> XWindow::open(int width, int height, std::uint32_t background) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<XWindow> w(new XWindow());
    w->display_ = display;
    w->background_ = background;
    w->window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, background);
    XMapWindow(display, w->window_);
    // Xlib queues requests; this waits until the server has processed the creation and mapping, so
    // the ID is usable from other connections.
    XSync(display, False);
    return w;
}

XWindow::~XWindow() {
    auto* display = static_cast<Display*>(display_);
    // The window goes first, since destroying it needs the connection.
    XDestroyWindow(display, window_);
    XCloseDisplay(display);
}

void XWindow::sync() {
    XSync(static_cast<Display*>(display_), False);
}

std::uint32_t XWindow::pixel(int x, int y) {
    XImage* image = XGetImage(static_cast<Display*>(display_), window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return background_;
    }
    auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return value;
}

}  // namespace kavlo::testing
