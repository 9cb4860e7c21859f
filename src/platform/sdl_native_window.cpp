// The X11 id of an SDL window. The window-system header that tells it defines short macro names (None, Bool,
// Status), so it stays in this file alone.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

namespace platform::detail {

std::uint64_t x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return std::uint64_t(info.info.x11.window);
}

}  // namespace platform::detail
