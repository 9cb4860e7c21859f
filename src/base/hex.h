// Bytes as lowercase hexadecimal text, as digests and identities are shown.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace base {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace base
