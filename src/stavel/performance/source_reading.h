// What more than one stage reads off the score's directions in the same way: the score instrument a playback
// action addresses, and the written text of a dynamics mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stavel/model/direction.h"
#include "stavel/model/playback.h"

namespace stavel_performance {

/// The score instrument a playback action names, if it names one.
[[nodiscard]] std::optional<std::string_view> action_instrument(const stavel_model::playback::PlaybackAction& action);

/// The marks of a dynamics direction run together: each standard mark by its name, each other mark by its text.
[[nodiscard]] std::string dynamics_text(const stavel_model::score::direction::Dynamics& dynamics);

}  // namespace stavel_performance
