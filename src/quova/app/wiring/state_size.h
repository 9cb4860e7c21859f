// How the bank views write a plug-in state's size: bytes, whole kilobytes, or megabytes with one decimal.
#pragma once

#include <cstdint>
#include <string>

#include "quova/app/support/i18n.h"

namespace quova_app_wiring {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

[[nodiscard]] std::string state_size(quova_app_support::i18n::Lang lang, std::uint64_t bytes);

}  // namespace quova_app_wiring
