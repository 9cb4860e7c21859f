#pragma once

#include <string_view>

namespace quova_app_support {

/// Whether an address may be handed to the desktop's opener: only http, https and mailto, so that a link from a
/// model reply or a web citation cannot open local files or programs.
[[nodiscard]] bool openable_link(std::string_view url);

}  // namespace quova_app_support
