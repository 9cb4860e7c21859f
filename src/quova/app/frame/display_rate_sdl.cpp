// The refresh rate of a window's display, asked of SDL: the desktop layer names its windows by SDL's ids.
#include <SDL.h>

#include "platform/window.h"
#include "quova/app/frame/frame_pacer.h"

namespace quova_app_frame {

std::optional<double> display_rate(const platform::Window& window) {
    SDL_Window* w = SDL_GetWindowFromID(window.id());
    if (!w) {
        return std::nullopt;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(w, &mode) != 0 || mode.refresh_rate <= 0) {
        int display = SDL_GetWindowDisplayIndex(w);
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
            return std::nullopt;
        }
    }
    return double(mode.refresh_rate);
}

}  // namespace quova_app_frame
