/*
 * Holds the process-wide host window behind a reader-writer lock and copies it into worker
 * options. Setting the window affects only later calls to apply(); options already filled keep
 * their values.
 */
#include "quova/audio/editor_host.h"

#include <mutex>
#include <shared_mutex>

#include "quova/audio/combined_editor_host.h"

namespace quova_audio::editor_host {

namespace {

// One writer (the UI thread when its window appears) and readers wherever a worker is prepared.
std::shared_mutex& host_window_lock() {
    // Built on first use, so it is ready even for calls made during static initialization.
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
    // The copy is made while the lock is held, so kind and identity come from the same write.
    std::shared_lock lock(host_window_lock());
    return stored_window();
}

void apply(kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeOptions& options) {
    const HostWindow window = host_window();
    if (window.kind == HostWindowKind::X11 && window.identity > 0) {
        options.host_window_kind = kavlo_isolation::editor::HostWindow::Kind::X11;
        options.host_window_identity = window.identity;
    } else {
        // Both fields are cleared so that reused options do not keep an earlier window.
        options.host_window_kind.reset();
        options.host_window_identity = 0;
    }
    options.editor_window_class = std::string(kEditorWindowClass);
}

}  // namespace quova_audio::editor_host
