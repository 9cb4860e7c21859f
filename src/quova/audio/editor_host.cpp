#include "quova/audio/editor_host.h"

#include <mutex>
#include <shared_mutex>

namespace quova_audio::editor_host {

namespace {

// One writer (the UI thread when its window appears) and readers wherever a worker is prepared.
std::shared_mutex& host_window_lock() {
    static std::shared_mutex lock;
    return lock;
}
HostWindow& stored_window() {
    static HostWindow window;
    return window;
}

}  // namespace

HostWindow x11_host_window(std::uint64_t window_id) {
    if (window_id == 0 || window_id > UINT32_MAX) {
        return {};
    }
    return {HostWindowKind::X11, static_cast<std::int64_t>(window_id)};
}

void set_host_window(HostWindow window) {
    std::unique_lock lock(host_window_lock());
    stored_window() = window;
}

HostWindow host_window() {
    std::shared_lock lock(host_window_lock());
    return stored_window();
}

}  // namespace quova_audio::editor_host
