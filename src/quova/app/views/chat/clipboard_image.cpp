/*
 * Reads an image from the X11 CLIPBOARD selection over a display connection that lasts for one
 * call. A small window that is never shown asks the selection's owner to convert its data to one
 * format after another, and the answer arrives as a property on that window, whole or in INCR
 * pieces. Image formats are tried first, then texts that may hold a file URL, whose first line is
 * decoded to a path and read from disk. The calling thread blocks while it waits for the owner.
 */
#include "quova/app/views/chat/clipboard_image.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/hex.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/assistant/image_prepare.h"

namespace quova_app_views_chat {

namespace {

namespace images = quova_app_assistant::images;

// Limits each wait for an event, not the whole transfer: every INCR piece gets a fresh deadline.
// An owner that never answers costs this time for each of the five targets, about two seconds in
// all.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(400);
constexpr std::string_view kImageTargets[] = {"image/png", "image/tiff", "image/jpeg"};

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

/// One conversation with the clipboard's owner through a window of our own.
class Selection {
  public:
    explicit Selection(Display* d)
        : d_(d),
          window_(XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)),
          clipboard_(XInternAtom(d, "CLIPBOARD", False)),
          property_(XInternAtom(d, "QUOVA_CLIPBOARD", False)),
          incr_(XInternAtom(d, "INCR", False)) {
        // The server reports property changes only to clients that selected them, and the INCR
        // pieces are announced that way; SelectionNotify needs no mask.
        XSelectInput(d, window_, PropertyChangeMask);
    }
    ~Selection() { XDestroyWindow(d_, window_); }
    // A copy would destroy the same window a second time.
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    /// The clipboard's data in `target`, at most `limit` bytes; none when it is not offered.
    std::optional<std::string> fetch(std::string_view target, std::size_t limit) {
        const Atom wanted = XInternAtom(d_, std::string(target).c_str(), False);
        XConvertSelection(d_, clipboard_, wanted, property_, window_, CurrentTime);
        XEvent e;
        // An owner that cannot supply the target answers with property None, so a refusal ends
        // here without using up the timeout.
        if (!wait_for(SelectionNotify, e) || e.xselection.property == None) {
            return std::nullopt;
        }
        Atom type = None;
        auto data = take_property(type);
        if (!data) {
            return std::nullopt;
        }
        if (type != incr_) {
            return data->size() <= limit ? data : std::nullopt;
        }
        // A large answer comes in pieces, each announced by a new value of the property.
        std::string whole;
        while (true) {
            if (!wait_for(PropertyNotify, e)) {
                return std::nullopt;
            }
            // Our own deletion of the property raises this event too. Reading then would find no
            // property, give an empty piece and end the transfer too early.
            if (e.xproperty.state != PropertyNewValue) {
                continue;
            }
            auto piece = take_property(type);
            if (!piece) {
                return std::nullopt;
            }
            // A piece of length zero is the INCR protocol's end mark.
            if (piece->empty()) {
                return whole;
            }
            if (whole.size() + piece->size() > limit) {
                return std::nullopt;
            }
            whole += *piece;
        }
    }

  private:
    bool wait_for(int type, XEvent& out) {
        const auto deadline = Clock::now() + kAnswerTimeout;
        while (true) {
            // XPending sends the buffered requests and collects events Xlib has already read.
            // Polling the socket first could sleep while the answer sits in that queue.
            while (XPending(d_)) {
                XNextEvent(d_, &out);
                // Other events are dropped. This also discards the notice of the owner's first
                // property write, which precedes SelectionNotify and would otherwise pass for an
                // INCR piece.
                if (out.type == type && out.xany.window == window_) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{ConnectionNumber(d_), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
        }
    }

    std::optional<std::string> take_property(Atom& type) {
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* bytes = nullptr;
        // The length counts 32-bit units, hence the division by 4, with one more for the
        // remainder. Delete is True because removing the property, once read to its end, tells an
        // INCR owner to send the next piece.
        if (XGetWindowProperty(d_, window_, property_, 0, long(images::kMaxImageBytes / 4 + 1), True, AnyPropertyType,
                               &type, &format, &items, &after, &bytes) != Success) {
            return std::nullopt;
        }
        std::string out;
        if (bytes) {
            out.assign(reinterpret_cast<const char*>(bytes), items * std::size_t(format / 8));
            XFree(bytes);
        }
        if (after > 0) {
            return std::nullopt;  // larger than any image we accept
        }
        return out;
    }

    Display* d_;
    Window window_;
    Atom clipboard_, property_, incr_;
};

std::optional<std::vector<std::uint8_t>> file_bytes(const std::string& path) {
    if (!images::check_file(path)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
    url = base::trim(url);
    if (!url.starts_with("file://")) {
        return std::nullopt;
    }
    url.remove_prefix(7);
    if (url.starts_with("localhost")) {
        url.remove_prefix(9);
    }
    if (!url.starts_with('/')) {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        const bool complete = i + 2 < url.size();
        const auto hi = complete ? base::hex_digit_value(url[i + 1]) : std::nullopt;
        const auto lo = complete ? base::hex_digit_value(url[i + 2]) : std::nullopt;
        if (!hi || !lo) {
            return std::nullopt;
        }
        path += char(*hi * 16 + *lo);
        i += 2;
    }
    // Checked after decoding, because one character may span several escapes: "%C3%A9" gives the
    // two bytes of "é". A decoded NUL would cut the path short in C file calls.
    if (!base::is_valid_utf8(path) || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::vector<std::uint8_t>> clipboard_image() {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return std::nullopt;
    }
    // Declared after display, so its window is destroyed before the connection closes.
    Selection selection(display.get());
    for (const auto target : kImageTargets) {
        if (auto data = selection.fetch(target, images::kMaxImageBytes); data && !data->empty()) {
            return std::vector<std::uint8_t>(data->begin(), data->end());
        }
    }
    // A file copied in a file manager arrives as its URL, one a line.
    for (const auto target : {std::string_view("text/uri-list"), std::string_view("UTF8_STRING")}) {
        const auto list = selection.fetch(target, 1 << 16);
        if (!list) {
            continue;
        }
        const auto first = std::string_view(*list).substr(0, list->find_first_of("\r\n"));
        if (const auto path = file_url_path(first)) {
            // The first target that yields a path decides: when its file is refused, the next
            // target is not tried.
            return file_bytes(*path);
        }
    }
    return std::nullopt;
}

}  // namespace quova_app_views_chat
