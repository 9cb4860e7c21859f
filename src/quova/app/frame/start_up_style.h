// The playback style the window starts in.
#pragma once

#include <optional>
#include <string_view>

#include "quova/performer/style.h"

namespace quova_app_frame {

/// The style QUOVA_STYLE names; without one that names a style, the AI pianist when its model is installed, else
/// the default style.
[[nodiscard]] quova_performer::style::PlaybackStyle start_up_style(std::optional<std::string_view> requested,
                                                                   bool pianist_installed);

}  // namespace quova_app_frame
