/*
 * Formats a byte count in steps of 1024: 1023 stays in bytes, 1536 reads "1 KB" because kilobytes
 * truncate, and 1572864 reads "1.5 MB".
 */
#include "quova/app/wiring/state_size.h"

#include <cstdio>

namespace quova_app_wiring {

std::string state_size(quova_app_support::i18n::Lang lang, std::uint64_t bytes) {
    if (bytes < kKiB) {
        return quova_app_support::i18n::tr_fmt_in(lang, "{} bytes", {std::to_string(bytes)});
    }
    if (bytes < kMiB) {
        return std::to_string(bytes / kKiB) + " KB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
    return text;
}

}  // namespace quova_app_wiring
