// Backslash escapes inside a double-quoted carrier value.
#pragma once

#include <string>
#include <string_view>

namespace orvik_core::escape {

/// Removes the escapes of a double-quoted value: a backslash and a double quote give the quote, two backslashes give
/// one; any other backslash is kept with the character after it.
[[nodiscard]] std::string unescape_quoted(std::string_view text);

}  // namespace orvik_core::escape
