// The bound on the JSON values of one text of a session file.
#pragma once

#include <cstdint>

namespace quova_app_session_file {

/// Far above what the largest session the limits admit holds (4,096 racks with all their routes, freeze outputs
/// and bank slots stay under a million values), so that a hostile row of tens of millions of values is refused
/// before its document takes gigabytes.
inline constexpr std::uint32_t kMaxSessionJsonValues = 4'194'304;

}  // namespace quova_app_session_file
