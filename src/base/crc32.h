// CRC-32 (the polynomial of zip, PNG and gzip), computed by the system's compression library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

/// An incremental CRC-32; `value` may be read at any point and the checksum continued afterwards.
class Crc32 {
  public:
    Crc32& update(std::span<const std::uint8_t> bytes);
    Crc32& update(std::string_view text);
    [[nodiscard]] std::uint32_t value() const { return value_; }

  private:
    std::uint32_t value_ = 0;
};

[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace base
