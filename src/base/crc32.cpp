#include "base/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace base {

Crc32& Crc32::update(std::span<const std::uint8_t> bytes) {
    // The library takes lengths as unsigned int on some builds; feed it in pieces that always fit.
    constexpr std::size_t piece = std::numeric_limits<unsigned int>::max();
    while (!bytes.empty()) {
        std::size_t length = std::min(bytes.size(), piece);
        value_ = static_cast<std::uint32_t>(::crc32(value_, bytes.data(), static_cast<unsigned int>(length)));
        bytes = bytes.subspan(length);
    }
    return *this;
}

Crc32& Crc32::update(std::string_view text) {
    return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return Crc32().update(bytes).value();
}

}  // namespace base
