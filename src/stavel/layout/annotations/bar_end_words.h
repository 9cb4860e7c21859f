// Tells the words that close a bar from those that open the next: a jump or the end of the music written at a bar's
// end is read before its barline.
#pragma once

#include <algorithm>
#include <variant>

#include "stavel/model/navigation.h"

namespace stavel_layout::annotations {

/// Whether the music stops or the player is sent elsewhere where these stand (da capo, dal segno, to coda, fine):
/// words written with them at the end of a bar close that bar.
[[nodiscard]] inline bool ends_the_passage(const stavel_model::score::NavigationPlayback& navigation) {
    namespace nav = stavel_model::score::navigation;
    return std::ranges::any_of(navigation.actions, [](const stavel_model::score::NavigationAction& action) {
        return std::holds_alternative<nav::DaCapo>(action) || std::holds_alternative<nav::DalSegno>(action) ||
               std::holds_alternative<nav::ToCoda>(action) || std::holds_alternative<nav::Fine>(action);
    });
}

}  // namespace stavel_layout::annotations
