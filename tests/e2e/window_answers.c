/* Asks a window whether its event loop still runs: sends it the desktop's ping and waits for the pong, which a
 * window sends only from its event loop. Ends with 0 when the answer came within the time given, 1 when it did
 * not, 2 on a usage or display error.
 *
 *   window_answers WINDOW_ID SECONDS
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: window_answers WINDOW_ID SECONDS\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window_answers: no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    /* The pong goes to the root window with the substructure masks, as to a window manager. */
    XSelectInput(display, root, SubstructureNotifyMask);

    /* A serial of our own in the time field tells our pong from any other. */
    long serial = (long)(now_seconds() * 1000.0) & 0x7fffffff;
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)ping;
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = (long)window;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    double deadline = now_seconds() + seconds;
    int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                (Atom)reply.xclient.data.l[0] == ping && reply.xclient.data.l[1] == serial) {
                XCloseDisplay(display);
                return 0;
            }
        }
        double left = deadline - now_seconds();
        if (left <= 0)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval wait = {(time_t)left, (suseconds_t)((left - (double)(time_t)left) * 1e6)};
        select(fd + 1, &fds, NULL, NULL, &wait);
    }
    XCloseDisplay(display);
    return 1;
}
