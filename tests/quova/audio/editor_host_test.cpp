/*
 * Checks how a stored host window reaches an editor's options: one call stores it, and a later one
 * writes it with the window class into the options it is given. The stored window outlives both
 * calls, so the first test clears it before and after.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quova/audio/editor_host.h"

namespace {

using namespace quova_audio::editor_host;

struct EditorOptions {
    HostWindowKind host_window_kind = HostWindowKind::MacWindowNumber;
    std::int64_t host_window_identity = 9;
    std::optional<std::string> editor_window_class = "other";
};

TEST(EditorHost, OptionsCarryTheStoredWindowAndOneClass) {
    set_host_window({});
    EditorOptions before;
    apply(before);
    EXPECT_EQ(before.host_window_kind, HostWindowKind::None);
    EXPECT_EQ(before.host_window_identity, 0);

    set_host_window(x11_host_window(0x4a00007));
    EditorOptions options;
    apply(options);
    // Applying twice must give the same options as applying once.
    apply(options);
    EXPECT_EQ(options.host_window_kind, HostWindowKind::X11);
    EXPECT_EQ(options.host_window_identity, 0x4a00007);
    EXPECT_EQ(options.editor_window_class, "quova");
    set_host_window({});
}

TEST(EditorHost, AnX11IdWiderThanAnXidIsNoHostWindow) {
    EXPECT_EQ(x11_host_window(0), HostWindow{});
    // This is 2^32, the first value that no longer fits the 32 bits of an X11 identifier.
    EXPECT_EQ(x11_host_window(0x1'0000'0000ULL), HostWindow{});
}

}  // namespace
