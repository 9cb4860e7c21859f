// The application's main window as plug-in editors in worker processes see it: kept in one process-wide place,
// because the window exists only long after the audio code that opens workers was set up, so that every opener of
// an editor worker fills in the same host window and editor window class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quova_audio::editor_host {

/// How a worker finds the host window; on this platform an editor sits above an X11 window.
enum class HostWindowKind : std::uint32_t {
    None = 0,
    NativeHandle = 1,
    X11 = 2,
    MacWindowNumber = 3,
};

struct HostWindow {
    HostWindowKind kind = HostWindowKind::None;
    std::int64_t identity = 0;
    friend bool operator==(const HostWindow&, const HostWindow&) = default;
};

/// The class every editor window of ours carries.
inline constexpr const char* kEditorWindowClass = "quova";

/// The host window of an X11 window id: none for 0 or an id wider than an XID (32 bits).
[[nodiscard]] HostWindow x11_host_window(std::uint64_t window_id);

/// Replaces the stored window; kind `None` when the main window has no usable identity.
void set_host_window(HostWindow window);
[[nodiscard]] HostWindow host_window();

/// Fills an editor worker's options with the stored window and our window class, replacing any class set before.
template <class Options>
void apply(Options& options) {
    HostWindow window = host_window();
    options.host_window_kind = window.kind;
    options.host_window_identity = window.identity;
    options.editor_window_class = std::string(kEditorWindowClass);
}

}  // namespace quova_audio::editor_host
