// Text a plug-in hands over in fixed-size fields: 8-bit fields read up to their first zero byte as UTF-8, and
// 128-unit UTF-16 fields read up to their first zero unit; invalid sequences and unpaired surrogates become
// U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavlo::text {

[[nodiscard]] std::string from_fixed_utf8(const char* field, std::size_t size);
[[nodiscard]] std::string from_utf16(std::u16string_view units);
/// A String128: up to the first zero unit, or all 128.
[[nodiscard]] std::string from_string128(const char16_t* units);
[[nodiscard]] std::u16string to_utf16(std::string_view utf8);

}  // namespace kavlo::text
